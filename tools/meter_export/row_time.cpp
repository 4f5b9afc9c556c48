// Local cycle times to UTC, with the repeated hour told apart by order.
#include "tools/meter_export/row_time.h"

#include <cstring>

namespace
{

bool same_local(const LocalTime *a, const LocalTime *b)
{
    return a->year == b->year && a->month == b->month && a->day == b->day && a->hour == b->hour &&
           a->minute == b->minute;
}

// Which pass of a repeated hour the row is in: the daylight one unless
// that would go back in time, or the cycle at this minute already wrote
// this identifier (cycles a minute or more apart, as a period of 60 s or
// more gives, never share a minute).
int64_t pick_pass(const RowTime *clock, const LogRow *row, int64_t earlier, int64_t later)
{
    if (!clock->has_previous)
        return earlier;
    if (earlier < clock->previous_utc)
        return later;
    if (earlier == clock->previous_utc && !clock->cycles_share_minutes &&
        std::strcmp(row->meter_id, clock->first_id_at_previous) == 0)
        return later;
    return earlier;
}

} // namespace

void row_time_start(RowTime *clock)
{
    std::memset(clock, 0, sizeof *clock);
    clock->cached_count = -2; // nothing cached yet
}

RowTimeResult row_time_of(RowTime *clock, const LogRow *row, int64_t *utc)
{
    if (clock->cached_count == -2 || !same_local(&clock->cached_local, &row->time)) {
        clock->cached_local = row->time;
        clock->cached_count =
            clock_utc_of_local(&row->time, &clock->cached_earlier, &clock->cached_later);
    }
    if (clock->cached_count < 0)
        return ROW_TIME_NOT_ON_CALENDAR;
    if (clock->cached_count == 0)
        return ROW_TIME_SKIPPED_BY_CLOCKS;
    int64_t t = clock->cached_earlier;
    if (clock->cached_count == 2) {
        t = pick_pass(clock, row, clock->cached_earlier, clock->cached_later);
    } else if (clock->has_previous && t == clock->previous_utc &&
               std::strcmp(row->meter_id, clock->first_id_at_previous) == 0) {
        // An ordinary minute holding the same identifier twice: the period
        // is under a minute, so a repeat at one minute is the next cycle.
        clock->cycles_share_minutes = 1;
    }
    if (!clock->has_previous || t != clock->previous_utc) {
        static_assert(sizeof clock->first_id_at_previous == sizeof row->meter_id);
        std::memcpy(clock->first_id_at_previous, row->meter_id, sizeof row->meter_id);
    }
    clock->previous_utc = t;
    clock->has_previous = 1;
    *utc = t;
    return ROW_TIME_OK;
}
