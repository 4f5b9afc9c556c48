// The meter-reading service: reads sites.txt, then polls every device at
// each period boundary of the local time of day, for as long as it runs.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "service/polling_cycle.h"
#include "service/schedule.h"
#include "sites/meter_record.h"
#include "sites/site_list.h"

#include <cstdint>
#include <cstdio>

namespace
{

enum {
    PASS_PAUSE_MS = 1000,
    DEVICE_WAITS_S = 10, // the connect and the reply wait a device may cost
    NOTE_SIZE = 128,
};

const char SITE_LIST_PATH[] = "sites.txt";
const char READING_LOG_PATH[] = "meter.csv";

MeterTable table; // the meter table ms and N, for the whole run

// The watchdog is pinged between devices, and at most every quarter of its
// interval: a device whose name no server answers must fit in half of it,
// or the service is killed in every cycle while the name servers are down.
// When it may not, says so on the console and fills note for the status
// line; note is empty otherwise.
void check_watchdog_against_lookups(char *note, int size)
{
    note[0] = '\0';
    int64_t interval_ms = service_watchdog_interval_ms();
    int lookup_s = net_resolver_worst_case_s();
    int64_t device_ms = (int64_t)(lookup_s + DEVICE_WAITS_S) * 1000;
    if (interval_ms == 0 || 2 * device_ms <= interval_ms)
        return;
    int needed_s = 2 * (lookup_s + DEVICE_WAITS_S);
    console_printf("\r\nWarning: a name lookup can take %d s when no name server answers, more "
                   "than the watchdog interval of %d s allows; set WatchdogSec=%d or more\r\n",
                   lookup_s, (int)(interval_ms / 1000), needed_s);
    std::snprintf(note, (size_t)size, "; lookups can take %d s: set WatchdogSec=%d or more",
                  lookup_s, needed_s);
    service_status("name lookups can take %d s: set WatchdogSec=%d or more", lookup_s, needed_s);
}

// Start-up, then the schedule loop until a stop.
int run_service(void)
{
    int32_t sample_period = 0;
    int32_t message_count = 0;

    stop_handlers_install();

    if (!load_site_list(SITE_LIST_PATH, &table, &sample_period))
        process_exit(1);
    reset_measurements(&table);

    console_printf("\nInitializing Winsock...");
    int error = net_startup();
    if (error != 0) {
        console_printf("WSAStartup() Failed. Error Code : %d\r\n", error);
        process_exit(1);
    }
    console_printf("Initialized.\r\n\n");
    service_ready();
    char status_note[NOTE_SIZE];
    check_watchdog_against_lookups(status_note, sizeof status_note);

    while (!stop_requested()) {
        LocalTime cycle_time;
        clock_local_time(clock_now(), &cycle_time);
        int64_t seconds = seconds_of_day(&cycle_time);
        if (dot_due(seconds))
            console_printf(".");
        if (cycle_due(seconds, sample_period))
            run_polling_cycle(&table, &message_count, sample_period, &cycle_time, READING_LOG_PATH,
                              status_note);
        service_watchdog();
        pause_unless_stopped(PASS_PAUSE_MS);
    }
    service_stopping();
    process_exit(0);
}

} // namespace

int main()
{
    process_startup(); // before anything opens a file or a socket
    return service_run(run_service);
}
