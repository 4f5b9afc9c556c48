// UTC moments to and from text, by the proleptic Gregorian calendar.
#include "tools/meter_export/utc_text.h"

#include "meter_log/log_format.h"

#include <cinttypes>
#include <cstdio>

namespace
{

// The date (month 1-12) of a number of days from 1970-01-01.
void date_of_days(int64_t days, int64_t *year, int64_t *month, int64_t *day)
{
    // Counts on a calendar whose years start on 1 March, so the leap day falls last in each year;
    // era is a block of 146097 days (400 Gregorian years). Worked: days 0 gives era 4, day_of_era
    // 135080, year_of_era 369, day_of_year 306 and shifted_month 10, hence day 1, month 1 and year
    // 369 + 1600 + 1 = 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t shifted_month = (5 * day_of_year + 2) / 153;
    *day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    *month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    *year = year_of_era + era * 400 + (*month <= 2);
}

// Exactly `digits` decimal digits at *text, moved past.
bool digits_at(const char **text, int digits, int64_t *value)
{
    // A terminating NUL, like any other non-digit, fails the run at that character, so nothing
    // beyond the string's end is read; on failure *text stays where it was.
    int64_t v = 0;
    for (int i = 0; i < digits; i++) {
        char c = (*text)[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *text += digits;
    *value = v;
    return true;
}

bool char_at(const char **text, char c)
{
    if (**text != c)
        return false;
    (*text)++;
    return true;
}

} // namespace

bool utc_of_text(const char *text, int64_t *utc)
{
    int64_t year, month, day, hour, minute, second = 0;
    const char *p = text;
    if (!digits_at(&p, 4, &year) || !char_at(&p, '-') || !digits_at(&p, 2, &month) ||
        !char_at(&p, '-') || !digits_at(&p, 2, &day) || !char_at(&p, 'T') ||
        !digits_at(&p, 2, &hour) || !char_at(&p, ':') || !digits_at(&p, 2, &minute))
        return false;
    // Seconds are optional: only a colon after the minutes makes two more digits required, and the
    // comma operator steps past that colon first.
    if (*p == ':' && (p++, !digits_at(&p, 2, &second)))
        return false;
    // Anything after the Z, even a trailing space, makes the text no moment.
    if (!char_at(&p, 'Z') || *p != '\0')
        return false;
    // Four digits already cap the year at 9999 and keep every part non-negative, so only these
    // bounds remain to check.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    // A day past the month's end comes back as another date.
    int64_t days = log_days_since_1970(year, month, day);
    int64_t y, m, d;
    date_of_days(days, &y, &m, &d);
    if (y != year || m != month || d != day)
        return false;
    *utc = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

void utc_text(int64_t utc, char text[UTC_TEXT_SIZE])
{
    // Beyond any calendar a state file may name: the number itself.
    if (utc < -(int64_t)1e15 || utc > (int64_t)1e15) {
        std::snprintf(text, UTC_TEXT_SIZE, "%" PRId64 " s after 1970", utc);
        return;
    }
    // Floor division, so moments before 1970 fall on the day before: -1 gives days -1 and of_day
    // 86399, printed as 1969-12-31T23:59:59Z.
    int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
    int64_t of_day = utc - days * 86400;
    int64_t year, month, day;
    date_of_days(days, &year, &month, &day);
    int64_t second = of_day % 60;
    if (second == 0)
        std::snprintf(text, UTC_TEXT_SIZE,
                      "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 "Z",
                      year, month, day, of_day / 3600, of_day / 60 % 60);
    else
        std::snprintf(text, UTC_TEXT_SIZE,
                      "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
                      ":%02" PRId64 "Z",
                      year, month, day, of_day / 3600, of_day / 60 % 60, second);
}
