// Calendar time, local time and pauses.
#pragma once

#include <cstdint>

struct LocalTime {
    int year;   // full year, e.g. 2026
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute; // 0-59
    int second; // 0-60 (60 on a leap second)
};

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t clock_now(void);

// Local broken-down time of t, daylight saving included. The time zone is
// taken from TZ when it is set and not empty, else (TZ unset or empty) from
// the system's settings; it is read at the first call and kept for the rest
// of the run.
void clock_local_time(int64_t t, LocalTime *out);

// Sets the zone that clock_local_time and clock_utc_of_local use, in place
// of TZ and the system's: a name of the zone database ("Europe/Berlin") or,
// where the C library takes them, a rule such as "EST5EDT" (the only form
// the Windows C runtime knows). Must come before the first clock call.
// Returns false, changing nothing, for a name the system does not know.
bool clock_set_zone(const char *name);

// The name of the zone in use, for telling the operator which one was
// taken: TZ (or the zone set) when set and not empty, else the system's
// own zone by its name, or "the system's zone" where it has none to give.
const char *clock_zone_name(void);

// Microseconds on a clock that only runs forward, for measuring spans.
int64_t clock_monotonic_us(void);

// Pauses the calling thread for at least us microseconds, resuming after a
// signal until the whole pause has passed.
void sleep_us(int64_t us);

// The moments in UTC that a local date and time names, in the zone that
// clock_local_time uses. Returns 2 for a time that the clocks showed twice
// (the repeated hour when they go back), with the earlier moment, daylight
// time, in *earlier and the later in *later; 1 for an ordinary time (both
// set to it); 0 for a time the clocks skipped (when they go forward); -1
// for a date or time that is not on the calendar. The second is ignored.
int clock_utc_of_local(const LocalTime *local, int64_t *earlier, int64_t *later);
