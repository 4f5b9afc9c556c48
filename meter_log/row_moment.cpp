// Local cycle minutes to UTC moments, the passes of a repeated minute and
// the cycles of one minute told apart by order.
#include "meter_log/row_moment.h"

#include <cstring>

namespace
{

enum { MAX_PROBES = 64 };

bool same_local(const LocalTime *a, const LocalTime *b)
{
    return a->minute == b->minute && a->hour == b->hour && a->day == b->day &&
           a->month == b->month && a->year == b->year;
}

void start_group(RowMoment *m)
{
    m->minute_mark++;
    if (m->minute_mark == 0) {
        std::memset(m->slots, 0, sizeof m->slots);
        m->minute_mark = 1;
    }
}

// How many rows of the identifier came before this one in the pass of the
// minute in hand; counts this one.
int32_t rows_before(RowMoment *m, int32_t id)
{
    uint32_t slot = ((uint32_t)id * 2654435761u) % ROW_MOMENT_SLOTS;
    for (int probe = 0; probe < MAX_PROBES; probe++) {
        RowMomentSlot *s = &m->slots[(slot + (uint32_t)probe) % ROW_MOMENT_SLOTS];
        if (s->minute_mark != m->minute_mark) {
            s->minute_mark = m->minute_mark;
            s->id = id;
            s->rows = 1;
            return 0;
        }
        if (s->id == id)
            return s->rows++;
    }
    return 0; // a crowded minute: counted as the identifier's first
}

// Second of the local day at which the minute in hand starts.
int32_t minute_start(const RowMoment *m)
{
    return m->local.hour * 3600 + m->local.minute * 60;
}

// Seconds after the minute in hand that the known period's first window
// in it opens: the schedule aligns windows to multiples of the period from
// local midnight.
int32_t first_window_offset(const RowMoment *m)
{
    int32_t period = m->period_seconds;
    int32_t start = minute_start(m);
    return (start + period - 1) / period * period - start;
}

// Whether an identifier met again at the minute in hand, in its first
// pass, starts the second pass. Both passes of a minute follow each other
// with nothing between only when the period is as long as the repeated
// stretch (an hourly log on a night the clocks go back an hour): a shorter
// period writes other minutes between them, and the repeat is then a
// further cycle of the same pass (a period under a minute, or a clock set
// back a few seconds just after a window). Without the period, the step
// from the minute before tells the log's.
bool repeat_starts_second_pass(const RowMoment *m)
{
    int64_t stretch = m->later - m->earlier;
    if (m->period_seconds > 0)
        return m->period_seconds >= stretch;
    return !m->has_previous || m->earlier - m->previous_utc >= stretch;
}

// Seconds after its minute that cycle k of the minute started.
int64_t cycle_offset(const RowMoment *m, int32_t k)
{
    int64_t offset = k;
    if (m->period_seconds > 0 && m->period_seconds < 60) {
        offset = first_window_offset(m) + (int64_t)k * m->period_seconds;
    }
    return offset < 59 ? offset : 59;
}

} // namespace

void row_moment_start(RowMoment *m, int32_t period_seconds)
{
    std::memset(m, 0, sizeof *m);
    m->period_seconds = period_seconds > 0 ? period_seconds : 0;
}

RowMomentResult row_moment_of(RowMoment *m, const LogRow *row, int64_t *utc)
{
    if (!m->has_minute || !same_local(&m->local, &row->time)) {
        if (m->has_minute && m->kind > 0) {
            m->previous_utc = m->minute_utc;
            m->has_previous = 1;
        }
        m->has_minute = 1;
        m->local = row->time;
        m->kind = clock_utc_of_local(&row->time, &m->earlier, &m->later);
        start_group(m);
        // The earlier moment would go back from the minute before: the
        // repeated stretch's second pass has begun.
        m->second_pass = m->kind == 2 && m->has_previous && m->earlier < m->previous_utc;
        m->minute_utc = m->second_pass ? m->later : m->earlier;
    }
    if (m->kind < 0)
        return ROW_MOMENT_NOT_ON_CALENDAR;
    if (m->kind == 0)
        return ROW_MOMENT_SKIPPED_BY_CLOCKS;
    int32_t k = rows_before(m, row->meter_id_value);
    if (m->kind == 2 && !m->second_pass && k > 0 && repeat_starts_second_pass(m)) {
        // An identifier again at this minute: the clocks went back, and
        // this is the second pass.
        m->second_pass = 1;
        m->minute_utc = m->later;
        start_group(m);
        k = rows_before(m, row->meter_id_value);
    }
    *utc = m->minute_utc + cycle_offset(m, k);
    return ROW_MOMENT_OK;
}
