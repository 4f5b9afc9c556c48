// Use per interval from running totals: registers at the boundaries read or
// interpolated, falls of the total told apart as counter wraps or resets.
#include "consumption.h"

#include <cmath>
#include <cstring>

namespace
{

// The device's total register: a 32-bit count times ten to its scale.
constexpr double RAW_COUNT_END = 4294967295.0;
constexpr double RAW_COUNT_RANGE = 4294967296.0;
constexpr int HIGHEST_SCALE = 308; // beyond it every non-zero total is inf

enum StepKind { STEP_RISE, STEP_WRAP, STEP_RESET };

// A fall from a to b is a wrap when a lay within one interval's plausible
// use of the register's end and b within as much of zero; *range is then
// what the register holds, which the use across the wrap adds.
StepKind step_kind(double a, double b, double largest_use, double *range)
{
    if (b >= a)
        return STEP_RISE;
    int scale = 0;
    while (scale < HIGHEST_SCALE && a > RAW_COUNT_END * std::pow(10.0, scale))
        scale++;
    double end = RAW_COUNT_END * std::pow(10.0, scale);
    *range = RAW_COUNT_RANGE * std::pow(10.0, scale);
    // A total past what any register holds, or one below zero, is no
    // counter that wrapped.
    if (!std::isfinite(*range) || b < 0)
        return STEP_RESET;
    // At least a thousandth of the range, so that a counter that wraps
    // before any interval has closed is still known as one; at most half
    // of it, so that one interval of wild use cannot make every later fall
    // a wrap.
    double plausible = std::fmin(std::fmax(2 * largest_use, *range / 1000), *range / 2);
    return end - a <= plausible && b <= plausible ? STEP_WRAP : STEP_RESET;
}

bool same_units(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

// Unit words are held as the log reader keeps them, in 16 bytes.
void copy_units(char *to, const char *from)
{
    std::memcpy(to, from, 16);
}

int days_in_month(int year, int month)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// The next register of the running part: a rise adds to it, a wrap adds
// the register's range, any other fall ends the part.
void step_to(MeterConsumption *m, double value)
{
    if (!m->has_segment) {
        m->segment_start = value;
        m->step_from = value;
        m->has_segment = 1;
        return;
    }
    double range = 0;
    StepKind kind = step_kind(m->step_from, value, m->largest_use, &range);
    if (kind == STEP_WRAP) {
        m->completed += value + range - m->segment_start;
        m->segment_start = value;
        m->flags |= FIGURE_WRAPPED;
    } else if (kind == STEP_RESET) {
        m->completed += m->step_from - m->segment_start;
        m->segment_start = value;
        m->flags |= FIGURE_RESET;
    }
    m->step_from = value;
}

// The register at the boundary ending the open interval, from the last
// reading before it and the row at or after it.
BoundaryRegister register_at_end(const MeterConsumption *m, const ConsumptionRules *rules,
                                 const LogRow *row, int64_t utc)
{
    BoundaryRegister b;
    std::memset(&b, 0, sizeof b);
    b.flags = row->meter_fault ? FIGURE_METER_FAULT : 0;
    if (utc == m->end_utc) {
        b.has_value = 1;
        b.value = row->reading;
        b.quality = FIGURE_ACTUAL;
        return b;
    }
    b.flags |= m->last_flags;
    int64_t gap = utc - m->last_utc;
    b.gap_seconds = gap;
    if (gap > rules->max_gap_seconds) {
        b.quality = FIGURE_MISSING;
        return b;
    }
    if (!same_units(m->last_units, row->units)) {
        b.quality = FIGURE_MIXED_UNITS;
        return b;
    }
    b.quality = m->end_utc - m->last_utc <= rules->period_seconds &&
                        utc - m->end_utc <= rules->period_seconds
                    ? FIGURE_ACTUAL
                    : FIGURE_ESTIMATED;
    double range = 0;
    StepKind kind = step_kind(m->last_value, row->reading, m->largest_use, &range);
    if (kind == STEP_RESET) {
        b.reset = 1;
        return b;
    }
    double next = kind == STEP_WRAP ? row->reading + range : row->reading;
    double share = (double)(m->end_utc - m->last_utc) / (double)gap;
    // Kept to the log's thousandths, as a reading would be, where a double
    // still holds them: the figures that meet at a boundary then add up as
    // they are printed.
    double value = m->last_value + (next - m->last_value) * share;
    if (std::fabs(value) < 1e15)
        value = std::round(value * 1000) / 1000;
    if (kind == STEP_WRAP && value >= range)
        value -= range;
    // Readings at the edge of what a double holds can interpolate past it.
    if (!std::isfinite(value)) {
        b.quality = FIGURE_MISSING;
        return b;
    }
    b.value = value;
    b.has_value = 1;
    return b;
}

void open_interval(MeterConsumption *m, const BoundaryRegister *start, const char *units)
{
    m->start = *start;
    m->completed = 0;
    m->has_segment = 0;
    m->flags = 0;
    if (start->has_value)
        step_to(m, start->value);
    copy_units(m->units, units);
    m->mixed_units = start->quality == FIGURE_MIXED_UNITS;
    m->fresh_readings = 0;
    m->has_night_flow = 0;
    m->has_max_flow = 0;
}

void close_interval(MeterConsumption *m, const BoundaryRegister *end, const char *end_units,
                    FigureHandler handler, void *context)
{
    ConsumptionFigure f;
    std::memset(&f, 0, sizeof f);
    if (end->has_value) {
        step_to(m, end->value);
    } else if (end->reset && m->has_segment) {
        m->completed += m->step_from - m->segment_start;
        m->has_segment = 0;
    }
    if (end->has_value && !same_units(m->units, end_units))
        m->mixed_units = 1;
    f.meter_id = m->meter_id;
    f.meter_id_value = m->meter_id_value;
    f.units = m->units;
    f.start_local = m->start_local;
    f.end_local = m->end_local;
    f.start_utc = m->start_utc;
    f.end_utc = m->end_utc;
    f.has_start_register = m->start.has_value;
    f.start_register = m->start.value;
    f.has_end_register = end->has_value;
    f.end_register = end->value;
    f.quality = m->start.quality > end->quality ? m->start.quality : end->quality;
    if (m->mixed_units && f.quality < FIGURE_MIXED_UNITS)
        f.quality = FIGURE_MIXED_UNITS;
    f.flags = m->flags | m->start.flags | end->flags;
    if (m->start.reset || end->reset)
        f.flags |= FIGURE_RESET;
    if (m->start.quality != FIGURE_ACTUAL)
        f.gap_seconds = m->start.gap_seconds;
    if (end->quality != FIGURE_ACTUAL && end->gap_seconds > f.gap_seconds)
        f.gap_seconds = end->gap_seconds;
    f.has_use = f.quality <= FIGURE_ESTIMATED;
    if (f.has_use) {
        f.use = m->completed + (m->has_segment ? m->step_from - m->segment_start : 0);
        // Totals at the edge of what a double holds can add up past it: no
        // figure then, rather than an infinite one.
        if (!std::isfinite(f.use)) {
            f.has_use = 0;
            f.quality = FIGURE_MISSING;
        } else if (f.use > m->largest_use) {
            m->largest_use = f.use;
        }
    }
    f.fresh_readings = m->fresh_readings;
    f.has_night_flow = m->has_night_flow;
    f.night_flow = m->night_flow;
    f.has_max_flow = m->has_max_flow;
    f.max_flow = m->max_flow;
    handler(&f, context);
}

void next_interval(MeterConsumption *m, ConsumptionKind kind)
{
    m->start_local = m->end_local;
    m->start_utc = m->end_utc;
    interval_after(kind, &m->start_local, &m->end_local);
    m->end_utc = boundary_utc(&m->end_local);
}

void take_reading(MeterConsumption *m, const LogRow *row, int64_t utc)
{
    step_to(m, row->reading);
    if (!same_units(m->units, row->units))
        m->mixed_units = 1;
    m->fresh_readings++;
    if (row->meter_fault)
        m->flags |= FIGURE_METER_FAULT;
    double rate = row->rate_of_flow;
    if (std::isfinite(rate)) {
        if (!m->has_max_flow || rate > m->max_flow)
            m->max_flow = rate;
        m->has_max_flow = 1;
        // Night flow, which a leak keeps above zero: from 02:00 up to 04:00.
        if (row->time.hour >= 2 && row->time.hour < 4 &&
            (!m->has_night_flow || rate < m->night_flow)) {
            m->night_flow = rate;
            m->has_night_flow = 1;
        }
    }
    m->last_utc = utc;
    m->last_value = row->reading;
    copy_units(m->last_units, row->units);
    m->last_flags = row->meter_fault ? FIGURE_METER_FAULT : 0;
}

} // namespace

void interval_start_of(ConsumptionKind kind, const LocalTime *t, LocalTime *start)
{
    *start = {t->year, t->month, kind == CONSUMPTION_MONTH ? 1 : t->day, 0, 0, 0};
}

void interval_after(ConsumptionKind kind, const LocalTime *start, LocalTime *next)
{
    *next = {start->year, start->month, 1, 0, 0, 0};
    if (kind != CONSUMPTION_MONTH && start->day < days_in_month(start->year, start->month)) {
        next->day = start->day + 1;
        return;
    }
    if (++next->month > 12) {
        next->month = 1;
        next->year++;
    }
}

int64_t boundary_utc(LocalTime *local)
{
    int64_t earlier = 0;
    int64_t later = 0;
    LocalTime t = *local;
    for (int minute = 0; minute < 24 * 60; minute++) {
        t.hour = minute / 60;
        t.minute = minute % 60;
        if (clock_utc_of_local(&t, &earlier, &later) > 0) {
            *local = t;
            return earlier;
        }
    }
    return earlier; // a day with no local time at all: not on this calendar
}

void meter_consumption_start(MeterConsumption *meter)
{
    std::memset(meter, 0, sizeof *meter);
}

void meter_consumption_row(MeterConsumption *m, const ConsumptionRules *rules, const LogRow *row,
                           int64_t utc, FigureHandler handler, void *context)
{
    // A row with the network fault repeats the last reading the service had.
    if (row->network_fault || !std::isfinite(row->reading))
        return;
    if (m->started && utc < m->last_utc)
        return;
    if (!m->started) {
        std::memcpy(m->meter_id, row->meter_id, sizeof m->meter_id);
        m->meter_id_value = row->meter_id_value;
        interval_start_of(rules->kind, &row->time, &m->start_local);
        m->start_utc = boundary_utc(&m->start_local);
        interval_after(rules->kind, &m->start_local, &m->end_local);
        m->end_utc = boundary_utc(&m->end_local);
        BoundaryRegister start;
        std::memset(&start, 0, sizeof start);
        start.quality = FIGURE_MISSING; // nothing read before it
        if (utc == m->start_utc) {
            start.quality = FIGURE_ACTUAL;
            start.has_value = 1;
            start.value = row->reading;
        }
        open_interval(m, &start, row->units);
        m->started = 1;
    }
    while (utc >= m->end_utc) {
        BoundaryRegister boundary = register_at_end(m, rules, row, utc);
        close_interval(m, &boundary, row->units, handler, context);
        next_interval(m, rules->kind);
        open_interval(m, &boundary, row->units);
    }
    take_reading(m, row, utc);
}

void meter_consumption_finish(MeterConsumption *m, FigureHandler handler, void *context)
{
    if (!m->started)
        return;
    BoundaryRegister end;
    std::memset(&end, 0, sizeof end);
    end.quality = FIGURE_MISSING; // nothing read after it
    close_interval(m, &end, m->units, handler, context);
    m->started = 0;
}
