// meter-report: a page of charts and a health summary from meter.csv.
#include "log_scan.h"
#include "page_writer.h"
#include "report_options.h"

#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Large: the list of files and the identifiers' table.
    LogReport *report = static_cast<LogReport *>(std::calloc(1, sizeof(LogReport)));
    if (report == nullptr) {
        std::fprintf(stderr, "meter-report: out of memory\n");
        return 1;
    }
    int status = parse_report_options(argc, argv, &report->options);
    if (status != 0) {
        std::free(report);
        return status < 0 ? 0 : status;
    }
    std::fprintf(stderr, "meter-report: local times read in the zone %s\n", clock_zone_name());
    status = 1;
    if (!scan_summary(report) || !scan_columns(report)) {
        std::fprintf(stderr, "meter-report: out of memory\n");
    } else if (report->unopened_files == report->options.log_count) {
        std::fprintf(stderr, "meter-report: no log could be read; no page written\n");
    } else {
        sort_worst_first(report);
        if (!write_page(report, report->options.out_path)) {
            std::fprintf(stderr, "meter-report: cannot write '%s'\n", report->options.out_path);
        } else {
            int shown = 0;
            for (int i = 0; i < report->meter_count; i++)
                shown += report->meters[i].selected && report->meters[i].rows > 0;
            std::printf("meter-report: wrote %s: %d identifiers, %ld rows",
                        report->options.out_path, shown, report->rows_kept);
            if (report->damaged_lines > 0)
                std::printf(", %ld damaged lines skipped", report->damaged_lines);
            std::printf("\n");
            if (report->rows_kept == 0)
                std::fprintf(stderr, "meter-report: no rows within the dates and identifiers "
                                     "asked for\n");
            status = 0;
        }
    }
    free_report(report);
    std::free(report);
    return status;
}
