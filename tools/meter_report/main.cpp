// meter-report: a page of charts and a health summary from meter.csv.
#include "consumption_scan.h"
#include "log_scan.h"
#include "page_writer.h"
#include "report_options.h"

#include "platform/clock.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

// The page was written, but without some of the logs asked for.
constexpr int STATUS_LOGS_UNREAD = 3;

int main(int argc, char **argv)
{
    // The steps run in a fixed order: measure the logs, run the summary pass, set up consumption,
    // run the column pass, call consumption_end, sort, and only then write the page.
    process_startup(); // before anything opens a file
    // Large: the list of files and the identifiers' table.
    LogReport *report = static_cast<LogReport *>(std::calloc(1, sizeof(LogReport)));
    // calloc zeroes every counter, flag and pointer of the report, so any field that has not been
    // filled yet starts at zero.
    if (report == nullptr) {
        std::fprintf(stderr, "meter-report: out of memory\n");
        return 1;
    }
    // A negative result from option parsing ends the run with exit status 0 and no page. A
    // positive result is returned as the exit status. Only 0 lets the run go on.
    int status = parse_report_options(argc, argv, &report->options);
    if (status != 0) {
        std::free(report);
        return status < 0 ? 0 : status;
    }
    std::fprintf(stderr, "meter-report: local times read in the zone %s\n", clock_zone_name());
    // Each failure below leaves the status at 1. Only a page that was written changes it.
    status = 1;
    const char *csv_path = report->options.csv_path;
    // It starts as STARTED so that, if consumption_begin succeeded but scan_columns then failed,
    // the message below is the out-of-memory one and not the CSV one.
    ConsumptionStart started = CONSUMPTION_STARTED;
    measure_logs(report);
    if (!scan_summary(report)) {
        std::fprintf(stderr, "meter-report: out of memory\n");
    } else if (report->unopened_files == report->options.log_count) {
        std::fprintf(stderr, "meter-report: no log could be read; no page written\n");
    } else if ((started = consumption_begin(report)) != CONSUMPTION_STARTED ||
               !scan_columns(report)) {
        if (started == CONSUMPTION_CSV_UNWRITABLE)
            std::fprintf(stderr, "meter-report: cannot write '%s'\n", csv_path);
        else
            std::fprintf(stderr, "meter-report: out of memory\n");
    } else if (!consumption_end(report)) {
        std::fprintf(stderr, "meter-report: cannot write '%s'\n", csv_path);
    } else {
        // The consumption line is printed only when a CSV path was given.
        if (csv_path != nullptr)
            std::printf("meter-report: wrote %s: use per %s\n", csv_path,
                        report->options.consumption_kind == CONSUMPTION_MONTH ? "month" : "day");
        // Sorting happens after both passes and before the page, because write_page lays out
        // identifiers in the array's order.
        sort_worst_first(report);
        if (!write_page(report, report->options.out_path)) {
            std::fprintf(stderr, "meter-report: cannot write '%s'\n", report->options.out_path);
        } else {
            // Counts identifiers with the same filter write_page uses for its table rows and
            // charts: selected, and with at least one row.
            int shown = 0;
            for (int i = 0; i < report->meter_count; i++)
                shown += report->meters[i].selected && report->meters[i].rows > 0;
            std::printf("meter-report: wrote %s: %d identifiers, %ld rows",
                        report->options.out_path, shown, report->rows_kept);
            if (report->damaged_lines > 0)
                std::printf(", %ld damaged lines skipped", report->damaged_lines);
            std::printf("\n");
            if (report->unopened_files > 0)
                std::fprintf(stderr,
                             "meter-report: %d of %d logs could not be read; the page shows "
                             "the others\n",
                             report->unopened_files, report->options.log_count);
            if (report->rows_kept == 0)
                std::fprintf(stderr, "meter-report: no rows within the dates and identifiers "
                                     "asked for\n");
            // A page written from only some of the logs still ends with status 3.
            status = report->unopened_files > 0 ? STATUS_LOGS_UNREAD : 0;
        }
    }
    // Both cleanups run on every path after the options were parsed, whichever step failed.
    consumption_free(report);
    free_report(report);
    std::free(report);
    return status;
}
