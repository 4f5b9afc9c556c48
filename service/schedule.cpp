/*
 * Turns the local second of the day into the loop's decisions: when to print a dot, when a cycle
 * is due, and where the next window opens.
 */
#include "service/schedule.h"

int64_t seconds_of_day(const LocalTime *t)
{
    return (int64_t)(t->hour * 3600 + t->minute * 60 + t->second);
}

bool dot_due(int64_t seconds)
{
    return seconds % 10 == 0;
}

bool cycle_due(int64_t seconds, int32_t sample_period)
{
    int64_t cycle_phase = seconds % (int64_t)sample_period;
    return cycle_phase < 2;
}

int64_t next_window(int64_t seconds, int32_t sample_period)
{
    const int64_t SECONDS_PER_DAY = 86400;
    int64_t period = period_length(sample_period);
    // A window that opened one second earlier is still open.
    int64_t earliest = (seconds - 1) % SECONDS_PER_DAY;
    if (earliest <= 0)
        return 0;
    // Rounds up to a multiple of the period: with period 900 and seconds 3600, earliest is 3599,
    // which gives 3600.
    int64_t window = (earliest + period - 1) / period * period;
    return window < SECONDS_PER_DAY ? window : 0;
}
