#include "service/polling_cycle.h"

#include "meter_link/meter_poll.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "platform/text_file.h"
#include "meter_log/log_writer.h"
#include "report/status_report.h"
#include "service/schedule.h"

namespace
{

// The message for rows that could not be written, shown once per cycle.
void print_log_write_error(void)
{
    console_printf("\r\nError: Unable to write file 'meter.csv'\r\n");
}

// Opens the log for the cycle, with the console message when it cannot be
// had.
void open_cycle_log(TextFile *log, const char *path)
{
    LogOpenResult opened = open_reading_log(log, path);
    if (opened == LOG_NOT_OPENED)
        console_printf("\r\nError: Unable to open file 'meter.csv'\r\n");
    else if (opened == LOG_HEADER_NOT_WRITTEN)
        print_log_write_error();
}

} // namespace

void run_polling_cycle(MeterTable *table, int32_t *message_count, int32_t sample_period,
                       const LocalTime *cycle_time, const char *log_path, const char *status_note)
{
    TextFile log;
    console_printf("\r\n\nStart Polling Cycle...\r\n");
    open_cycle_log(&log, log_path);
    int answered = 0;
    int network_faults = 0;
    bool write_error_shown = false; // once per cycle, after the first device it hit
    for (int i = 0; i < table->count; i++) {
        MeterRecord *record = &table->ms[i];
        poll_meter(record, *message_count);
        print_meter_status(record, i + 1);
        if (!write_reading_rows(&log, record, cycle_time) && !write_error_shown) {
            print_log_write_error();
            write_error_shown = true;
        }
        if (record->network_fault != 0)
            network_faults++;
        else
            answered++;
        service_watchdog();
        // Stop between devices, never inside a row.
        if (stop_requested())
            break;
    }
    // Counts wrap like the 32-bit counter they are; only the low 16 bits
    // reach the wire.
    *message_count = (int32_t)((uint32_t)*message_count + 1u);
    if (!close_reading_log(&log) && !write_error_shown)
        print_log_write_error();
    // The next window the loop can catch once the pause below has passed.
    LocalTime now;
    clock_local_time(clock_now(), &now);
    int64_t next = next_window(seconds_of_day(&now) + CYCLE_PAUSE_MS / 1000, sample_period);
    service_status("cycle %02d:%02d: %d answered, %d network faults, next window %02d:%02d%s",
                   cycle_time->hour, cycle_time->minute, answered, network_faults,
                   (int)(next / 3600), (int)(next / 60 % 60), status_note);
    pause_unless_stopped(CYCLE_PAUSE_MS);
}
