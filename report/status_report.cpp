/*
 * Prints one device's status block on the console: the network fault, the device's place in the
 * table, then total, rate and fault for channel A, then for channel B, and a closing blank line.
 */
#include "report/status_report.h"

#include "platform/console.h"
#include "meter_log/reading_text.h"

// position counts from 1; run_polling_cycle passes i + 1 for table entry i.
void print_meter_status(const MeterRecord *r, int position)
{
    ReadingText text;
    console_printf(r->network_fault != 0 ? "Network Fault : YES\r\n" : "Network Fault : NO\r\n");
    console_printf("Quorvane %d\r\n", position);
    console_printf("Total Ch.A: %s\r\n", total_text(&text, r->total_a));
    console_printf("Rate Ch.A: %s\r\n", rate_text(&text, r->rate_a));
    console_printf(r->fault_a != 0 ? "Fault Ch.A: YES\r\n" : "Fault Ch.A: NO\r\n");
    console_printf("Total Ch.B: %s\r\n", total_text(&text, r->total_b));
    console_printf("Rate Ch.B: %s\r\n", rate_text(&text, r->rate_b));
    console_printf(r->fault_b != 0 ? "Fault Ch.B: YES\r\n" : "Fault Ch.B: NO\r\n");
    console_printf("\n");
}
