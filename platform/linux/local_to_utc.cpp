// Local date and time to UTC on Linux, through the C library's zone rules.
#include "platform/clock.h"

#include "platform/linux/time_zone.h"

#include <ctime>

namespace
{

bool shows(time_t t, const LocalTime *local)
{
    struct tm broken = {};
    if (localtime_r(&t, &broken) == nullptr)
        return false;
    return broken.tm_year + 1900 == local->year && broken.tm_mon + 1 == local->month &&
           broken.tm_mday == local->day && broken.tm_hour == local->hour &&
           broken.tm_min == local->minute;
}

// Seconds east of UTC that the local clocks showed at t.
long offset_at(time_t t)
{
    struct tm broken = {};
    if (localtime_r(&t, &broken) == nullptr)
        return 0;
    return broken.tm_gmtoff;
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
    // The fields read as if in UTC; timegm rolls over a day or month out
    // of range, which then no longer matches what was asked for.
    time_t as_if_utc = timegm(&fields);
    if (fields.tm_year != local->year - 1900 || fields.tm_mon != local->month - 1 ||
        fields.tm_mday != local->day || fields.tm_hour != local->hour ||
        fields.tm_min != local->minute)
        return -1;
    // The zone's offsets a day before, at and a day after: a moment that
    // shows these fields has one of them, as no zone changes twice a day.
    const time_t probes[3] = {as_if_utc - 86400, as_if_utc, as_if_utc + 86400};
    int64_t found[3];
    int count = 0;
    for (time_t probe : probes) {
        time_t t = as_if_utc - offset_at(probe);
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
