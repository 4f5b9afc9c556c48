// The words and texts of meter.csv.
#include "meter_log/log_format.h"

#include <cstdio>
#include <cstring>

const char *const LOG_COLUMN_NAMES[LOG_COLUMN_COUNT] = {
    "Date",        "Time",          "Meter_ID", "Network_Fault",
    "Meter_Fault", "Meter_Reading", "Units",    "Rate_of_Flow"};

namespace
{

// Indexed by unit code and parallel to UNIT_NAMES; the entry at OTHER_UNITS, "UNITS", also serves
// every code outside 0-7.
const char *const UNIT_WORDS[] = {"GAL , ",       "LITERS , ",    "CUBIC_FEET , ",
                                  "CUBIC_METERS , ", "LBS , ",     "KILOGRAMS , ",
                                  "ACRE_FEET , ",  "UNITS , "};
const char *const UNIT_NAMES[] = {"GAL", "LITERS",    "CUBIC_FEET", "CUBIC_METERS",
                                  "LBS", "KILOGRAMS", "ACRE_FEET",  "UNITS"};
// UNIT_WORD_COUNT must equal the length of both tables, because the lookups below index them only
// below it.
enum { UNIT_WORD_COUNT = 8, OTHER_UNITS = 7 };

} // namespace

const char *log_header(void)
{
    static char header[160];
    // The static buffer starts zeroed, so the header is joined only on the first call and reused
    // after.
    if (header[0] == '\0') {
        int used = 0;
        for (int i = 0; i < LOG_COLUMN_COUNT; i++)
            used += std::snprintf(header + used, sizeof header - (size_t)used, "%s%s",
                                  i == 0 ? "" : " , ", LOG_COLUMN_NAMES[i]);
    }
    return header;
}

const char *unit_word(int32_t units)
{
    return UNIT_WORDS[units >= 0 && units < UNIT_WORD_COUNT ? units : OTHER_UNITS];
}

const char *unit_name(int32_t units)
{
    return UNIT_NAMES[units >= 0 && units < UNIT_WORD_COUNT ? units : OTHER_UNITS];
}

int32_t unit_code_of_name(const char *text, int length)
{
    // Lengths are compared first, so a prefix such as "GA" matches no word.
    for (int32_t code = 0; code < UNIT_WORD_COUNT; code++)
        if ((int)std::strlen(UNIT_NAMES[code]) == length &&
            std::memcmp(UNIT_NAMES[code], text, (size_t)length) == 0)
            return code;
    return -1;
}

const char *log_minute_text(char *out, int size, const LocalTime *t)
{
    std::snprintf(out, (size_t)size, "%04d/%02d/%02d %02d:%02d", t->year, t->month, t->day,
                  t->hour, t->minute);
    return out;
}

const char *log_id_text(char *out, int32_t id)
{
    std::snprintf(out, LOG_ID_TEXT_SIZE, "%04d", (int)id);
    return out;
}

int64_t log_days_since_1970(int64_t year, int64_t month, int64_t day)
{
    // Years counted from March, so that the leap day ends a year.
    year -= month <= 2;
    // Floors the division for negative years: year -1 gives era -1, not 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    // Days since March 1, with March as month 0; for January, (153*10+2)/5 = 306.
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the day count of 1970-01-01 on this scale, so that date gives 0, and 1970-03-01
    // gives 59.
    return era * 146097 + day_of_era - 719468;
}
