// Fuzz target: any bytes as meter.csv, read row by row and each row given
// its moment, in a zone with daylight saving.
//
// The reader must never crash or step outside its buffers, whatever the
// bytes (Ctrl-Z, NUL, lines of any length); it must take a row only from a
// line that a line feed ends, in file order with rising line numbers, with
// its identifier in the canonical form and a unit word the service writes.
// Damage is named on lines that exist. Every row's moment lies within a day
// of its local date and minute read as UTC.
#include "fuzz/scratch.h"
#include "meter_log/log_reader.h"
#include "meter_log/row_moment.h"

#include <cstring>

namespace
{

struct Seen {
    long last_damage_line;
    long damage_count;
};

void on_damage(const char *, long line_number, const char *why, void *context)
{
    Seen *seen = static_cast<Seen *>(context);
    FUZZ_CHECK(why != nullptr && why[0] != '\0');
    FUZZ_CHECK(line_number >= seen->last_damage_line);
    seen->last_damage_line = line_number;
    seen->damage_count++;
}

RowMoment moment;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool zone_set = clock_set_zone("America/New_York");
    FUZZ_CHECK(zone_set);
    scratch_begin();
    char path[SCRATCH_PATH_SIZE];
    scratch_path("meter.csv", path, sizeof path);
    FUZZ_CHECK(scratch_write(path, data, size));

    long line_feeds = 0;
    for (size_t i = 0; i < size; i++)
        line_feeds += data[i] == '\n';

    const char *const paths[] = {path};
    Seen seen = {0, 0};
    LogReader reader;
    log_reader_open(&reader, paths, 1, on_damage, &seen);
    // Half the inputs with a known period under a minute.
    row_moment_start(&moment, size % 2 == 0 ? 0 : 20);
    LogRow row;
    long rows = 0;
    long last_line = 0;
    while (log_reader_next(&reader, &row)) {
        rows++;
        FUZZ_CHECK(row.file_index == 0);
        FUZZ_CHECK(row.line_number > last_line && row.line_number <= line_feeds);
        last_line = row.line_number;
        char canonical[LOG_ID_TEXT_SIZE];
        FUZZ_CHECK(std::memchr(row.meter_id, '\0', sizeof row.meter_id) != nullptr);
        FUZZ_CHECK(std::strcmp(row.meter_id, log_id_text(canonical, row.meter_id_value)) == 0);
        FUZZ_CHECK(unit_code_of_name(row.units, (int)std::strlen(row.units)) >= 0);
        FUZZ_CHECK(row.network_fault == 0 || row.network_fault == 1);
        FUZZ_CHECK(row.meter_fault == 0 || row.meter_fault == 1);
        int64_t utc = 0;
        RowMomentResult result = row_moment_of(&moment, &row, &utc);
        FUZZ_CHECK(result == ROW_MOMENT_OK || result == ROW_MOMENT_SKIPPED_BY_CLOCKS ||
                   result == ROW_MOMENT_NOT_ON_CALENDAR);
        if (result == ROW_MOMENT_OK) {
            int64_t as_utc = log_days_since_1970(row.time.year, row.time.month, row.time.day) * 86400 +
                             row.time.hour * 3600 + row.time.minute * 60;
            FUZZ_CHECK(utc >= as_utc - 86400 && utc <= as_utc + 86400);
        }
    }
    log_reader_close(&reader);
    FUZZ_CHECK(rows <= line_feeds);
    FUZZ_CHECK(seen.last_damage_line <= line_feeds + 1);
    return 0;
}
