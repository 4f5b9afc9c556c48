// One forward-running time axis from the log's local times.
#include "report_model.h"

namespace
{

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Moves January and February to the end of the year before, so each shifted year starts in
    // March and ends with the leap day; era is the block of 400 years, rounded down for years
    // below zero.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days before the date within the shifted year: March is month 0, and (153 × months since
    // March + 2) / 5 gives 306 for January. For 1970-01-01 the function returns 0.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

int64_t local_minutes(const LocalTime *t)
{
    return days_from_civil(t->year, t->month, t->day) * 1440 + t->hour * 60 + t->minute;
}

void local_time_of(int64_t minutes, LocalTime *t)
{
    // Floor division, so rest stays within 0 to 1439 for minutes before 1970.
    int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
    int64_t rest = minutes - days * 1440;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    t->year = (int)(yoe + era * 400 + (m <= 2));
    t->month = (int)m;
    t->day = (int)d;
    t->hour = (int)(rest / 60);
    t->minute = (int)(rest % 60);
    t->second = 0;
}

void axis_clock_start(AxisClock *clock, int repeat_starts_cycle)
{
    clock->cycle_local = 0;
    clock->offset = 0;
    clock->cycle = 0;
    clock->started = 0;
    clock->repeat_starts_cycle = repeat_starts_cycle;
    clock->change_count = 0;
}

int64_t axis_clock_place(AxisClock *clock, int64_t local, long *last_cycle)
{
    // A new cycle starts on a new local minute or, with repeat_starts_cycle set, on the same
    // minute when *last_cycle already holds the current cycle.
    if (!clock->started) {
        clock->started = 1;
        clock->cycle = 1;
        clock->cycle_local = local;
    } else if (local != clock->cycle_local ||
               (clock->repeat_starts_cycle && *last_cycle == clock->cycle)) {
        // A new cycle. One that starts up to an hour before the last one,
        // in the small hours, is the clock set back for the winter.
        int64_t back = clock->cycle_local - local;
        int64_t time_of_day = ((local % 1440) + 1440) % 1440;
        // Worked: a cycle at 02:05 after one at 02:50 gives back 45 and time_of_day 125, so the
        // offset grows by 60 and 02:05 lands 15 minutes after 02:50 on the axis. Once
        // MAX_CLOCK_CHANGES are recorded, no further offset is added.
        if (back >= 0 && back < 60 && time_of_day < 4 * 60 &&
            clock->change_count < MAX_CLOCK_CHANGES) {
            clock->offset += 60;
            clock->change_axis[clock->change_count] = local + clock->offset;
            clock->change_offset[clock->change_count] = clock->offset;
            clock->change_count++;
        }
        clock->cycle++;
        clock->cycle_local = local;
    }
    *last_cycle = clock->cycle;
    return local + clock->offset;
}

int64_t axis_clock_offset_at(const AxisClock *clock, int64_t axis)
{
    int64_t offset = 0;
    // The scan stops at the first change past axis, keeping the offset of the last one at or
    // before it; before any change the offset is 0.
    for (int i = 0; i < clock->change_count && clock->change_axis[i] <= axis; i++)
        offset = clock->change_offset[i];
    return offset;
}

double column_position(const LogReport *report, double axis)
{
    int64_t span = report->axis_end - report->axis_first;
    // A span of zero puts everything mid-chart instead of dividing by it.
    if (span <= 0)
        return CHART_COLUMNS / 2;
    return (axis - (double)report->axis_first) * (CHART_COLUMNS - 1) / (double)span;
}

int32_t period_of_steps(const StepCount *steps, int most_in_a_minute)
{
    int64_t usual = 0;
    long usual_count = 0;
    long same_minute = 0;
    for (int i = 0; i < GAP_KINDS && steps[i].count > 0; i++) {
        if (steps[i].minutes == 0)
            same_minute = steps[i].count;
        else if (steps[i].count > usual_count) {
            usual = steps[i].minutes;
            usual_count = steps[i].count;
        }
    }
    // Rows that share their minute as a rule, not once (a repeated hour).
    if (same_minute > usual_count && most_in_a_minute > 1)
        return 60 / most_in_a_minute;
    return (int32_t)(usual * 60);
}
