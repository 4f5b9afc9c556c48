// Local date and time to UTC on Windows: with TZ set and not empty,
// through the C runtime's rules for it; else through the system's zone with
// the rules of each moment's own year, as Windows keeps them (the C
// runtime would give every year the current year's rules, and old rows of
// a zone whose rules changed since would be an hour out).
#include "platform/clock.h"

#include "platform/windows/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <windows.h>

namespace
{

bool tz_is_set(void)
{
    size_t length = 0;
    getenv_s(&length, nullptr, 0, "TZ");
    return length > 1; // the terminator alone: empty
}

// The local fields the system's zone showed at t, by the rules of t's year.
// False when Windows cannot tell them, and the C runtime is asked instead.
bool system_local_time(__time64_t t, struct tm *broken)
{
    static const bool tz_set = tz_is_set();
    static DYNAMIC_TIME_ZONE_INFORMATION zone;
    static const bool have_zone =
        !tz_set && GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    struct tm utc = {};
    if (!have_zone || _gmtime64_s(&utc, &t) != 0)
        return false;
    TIME_ZONE_INFORMATION rules;
    if (!GetTimeZoneInformationForYear((USHORT)(utc.tm_year + 1900), &zone, &rules))
        return false;
    SYSTEMTIME at = {};
    at.wYear = (WORD)(utc.tm_year + 1900);
    at.wMonth = (WORD)(utc.tm_mon + 1);
    at.wDay = (WORD)utc.tm_mday;
    at.wHour = (WORD)utc.tm_hour;
    at.wMinute = (WORD)utc.tm_min;
    at.wSecond = (WORD)utc.tm_sec;
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(&rules, &at, &local))
        return false;
    *broken = {};
    broken->tm_year = local.wYear - 1900;
    broken->tm_mon = local.wMonth - 1;
    broken->tm_mday = local.wDay;
    broken->tm_hour = local.wHour;
    broken->tm_min = local.wMinute;
    broken->tm_sec = local.wSecond;
    return true;
}

bool local_fields(__time64_t t, struct tm *broken)
{
    if (system_local_time(t, broken))
        return true;
    *broken = {};
    return _localtime64_s(broken, &t) == 0;
}

bool shows(__time64_t t, const LocalTime *local)
{
    struct tm broken = {};
    if (!local_fields(t, &broken))
        return false;
    return broken.tm_year + 1900 == local->year && broken.tm_mon + 1 == local->month &&
           broken.tm_mday == local->day && broken.tm_hour == local->hour &&
           broken.tm_min == local->minute;
}

// Seconds east of UTC that the local clocks showed at t.
__time64_t offset_at(__time64_t t)
{
    struct tm broken = {};
    if (!local_fields(t, &broken))
        return 0;
    return _mkgmtime64(&broken) - t;
}

} // namespace

int clock_utc_of_local(const LocalTime *local, int64_t *earlier, int64_t *later)
{
    time_zone_read_once();
    struct tm fields = {};
    fields.tm_year = local->year - 1900;
    fields.tm_mon = local->month - 1;
    fields.tm_mday = local->day;
    fields.tm_hour = local->hour;
    fields.tm_min = local->minute;
    // The fields read as if in UTC; a day or month out of range rolls
    // over and then no longer matches what was asked for.
    __time64_t as_if_utc = _mkgmtime64(&fields);
    if (as_if_utc == -1 || fields.tm_year != local->year - 1900 ||
        fields.tm_mon != local->month - 1 || fields.tm_mday != local->day ||
        fields.tm_hour != local->hour || fields.tm_min != local->minute)
        return -1;
    // The zone's offsets a day before, at and a day after: a moment that
    // shows these fields has one of them, as no zone changes twice a day.
    const __time64_t probes[3] = {as_if_utc - 86400, as_if_utc, as_if_utc + 86400};
    int64_t found[3];
    int count = 0;
    for (__time64_t probe : probes) {
        __time64_t t = as_if_utc - offset_at(probe);
        if (!shows(t, local))
            continue;
        bool known = false;
        for (int i = 0; i < count; i++)
            known = known || found[i] == (int64_t)t;
        if (!known)
            found[count++] = (int64_t)t;
    }
    if (count == 0)
        return 0;
    *earlier = found[0];
    *later = found[0];
    for (int i = 1; i < count; i++) {
        if (found[i] < *earlier)
            *earlier = found[i];
        if (found[i] > *later)
            *later = found[i];
    }
    return *earlier == *later ? 1 : 2;
}
