// Fuzz target: any totals and rates through meter-report, from the log's
// text to the page.
//
// The bytes become the rows of a small log: byte 0 picks the period (none,
// so that it is seen in the rows, or one from the site list), then every 19
// bytes one row: the identifier, the fault flags and the minutes since the
// row before, the unit, and the total and the rate as any double (infinite,
// not-a-number, huge, nearly equal...). The log is written as the service
// writes it, read back and drawn. The page must be written whole, and its
// size must be bounded by the number of identifiers whatever the values.
#include "fuzz/scratch.h"
#include "meter_log/log_format.h"
#include "tools/meter_report/log_scan.h"
#include "tools/meter_report/page_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

enum { ROW_BYTES = 19, MAX_ROWS = 512, METER_KINDS = 6 };

// Far above what one identifier's summary row and two charts of 800 columns
// take, however their values print; far below what a loop would write.
constexpr long PAGE_BASE = 64 * 1024;
constexpr long PAGE_PER_METER = 1024 * 1024;

double double_at(const uint8_t *p)
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes the rows the bytes describe; returns how many.
int write_log(const char *path, const uint8_t *data, size_t size)
{
    std::FILE *log = std::fopen(path, "wb");
    FUZZ_CHECK(log != nullptr);
    std::fprintf(log, "%s\r\r\n", log_header());
    int minute = 0; // since 2026/03/02 00:00: at most 22 days, all in March
    int rows = 0;
    for (size_t at = 1; at + ROW_BYTES <= size && rows < MAX_ROWS; at += ROW_BYTES, rows++) {
        const uint8_t *r = data + at;
        minute += r[1] >> 2;
        int id = r[0] % METER_KINDS - 1; // -1 to 4: 0 and a negative one too
        char units[32];
        std::snprintf(units, sizeof units, "%s", unit_word((int32_t)(r[2] % 8)));
        std::fprintf(log, "%04d/%02d/%02d , %02d:%02d , %04d , %d , %d , %15.3f , %s%12.3f\r\r\n",
                     2026, 3, 2 + minute / 1440, minute / 60 % 24, minute % 60, id, r[1] & 1, r[1] >> 1 & 1,
                     double_at(r + 3), units, double_at(r + 11));
    }
    FUZZ_CHECK(std::fclose(log) == 0);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    scratch_begin();
    char log_path[SCRATCH_PATH_SIZE];
    char page_path[SCRATCH_PATH_SIZE];
    scratch_path("meter.csv", log_path, sizeof log_path);
    scratch_path("page.html", page_path, sizeof page_path);
    write_log(log_path, data, size);

    LogReport *report = static_cast<LogReport *>(std::calloc(1, sizeof(LogReport)));
    FUZZ_CHECK(report != nullptr);
    ReportOptions *o = &report->options;
    o->log_paths[0] = log_path;
    o->log_count = 1;
    o->out_path = page_path;
    o->from_minute = INT64_MIN;
    o->to_minute = INT64_MAX;
    o->period_seconds = size > 0 && data[0] >= 128 ? (data[0] - 127) * 30 : 0;
    measure_logs(report);
    FUZZ_CHECK(scan_summary(report) && scan_columns(report));
    sort_worst_first(report);
    FUZZ_CHECK(write_page(report, page_path));

    char tail[16];
    long length = scratch_read(page_path, tail, 1); // its length only
    FUZZ_CHECK(length > 0);
    FUZZ_CHECK(length <= PAGE_BASE + PAGE_PER_METER * report->meter_count);
    free_report(report);
    std::free(report);
    return 0;
}
