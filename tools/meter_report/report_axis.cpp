// The time axis: UTC minutes, local minutes for labels and dates, and the
// windows between two rows.
#include "report_model.h"

namespace
{

constexpr int64_t DAY = 86400;

int64_t floor_div(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Seconds east of UTC that the local clocks showed at t.
int64_t offset_at(int64_t t)
{
    LocalTime local;
    clock_local_time(t, &local);
    return local_minutes(&local) * 60 + local.second - t;
}

// Windows of the local day's grid (multiples of period from midnight)
// before local second s, counted from the epoch's day.
int64_t windows_before(int64_t period, int64_t s)
{
    int64_t per_day = (DAY + period - 1) / period;
    int64_t day = floor_div(s, DAY);
    int64_t in_day = s - day * DAY;
    int64_t today = (in_day + period - 1) / period;
    return day * per_day + (today < per_day ? today : per_day);
}

// Windows in the local span [from, to).
int64_t windows_in(int64_t period, int64_t from, int64_t to)
{
    return to > from ? windows_before(period, to) - windows_before(period, from) : 0;
}

} // namespace

int64_t local_minutes(const LocalTime *t)
{
    return log_days_since_1970(t->year, t->month, t->day) * 1440 + t->hour * 60 + t->minute;
}

void local_time_of(int64_t minutes, LocalTime *t)
{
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

double column_position(const LogReport *report, double axis)
{
    int64_t span = report->axis_end - report->axis_first;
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

long windows_between(int32_t period_seconds, int64_t a, int64_t b)
{
    if (period_seconds <= 0)
        return 0;
    int64_t period = period_seconds;
    // The UTC span [from, to) whose windows count as missed.
    int64_t from = a + 1;
    int64_t to = b;
    if (period < 60) {
        from = (floor_div(a, 60) + 1) * 60;
        to = floor_div(b, 60) * 60;
    }
    if (to - from <= 0 || (period >= 60 && b - a <= period))
        return 0;
    int64_t before = offset_at(from);
    int64_t after = offset_at(to - 1);
    // The grid runs through the row before, as the service's own rows lie
    // on it; a log that is off the grid is counted by its own phase.
    int64_t phase = 0;
    if (period >= 60) {
        int64_t local_a = a + before;
        phase = (local_a - floor_div(local_a, DAY) * DAY) % period;
    }
    from -= phase;
    to -= phase;
    if (before == after)
        return (long)windows_in(period, from + before, to + before);
    // The clocks changed in between: find the moment, then count the
    // local windows shown before it and those shown after it.
    int64_t lo = from;   // shows the offset before
    int64_t hi = to - 1; // shows the offset after
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        if (offset_at(mid + phase) == before)
            lo = mid;
        else
            hi = mid;
    }
    return (long)(windows_in(period, from + before, hi + before) +
                  windows_in(period, hi + after, to + after));
}
