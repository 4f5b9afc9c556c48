// Both passes over meter.csv, row by row through the shared reader.
#include "log_scan.h"

#include "consumption_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Paths are compared by pointer, so only an entry of options.log_paths itself marks its file as
// unopened.
void mark_unopened(LogReport *report, const char *path)
{
    report->unopened_files++;
    for (int i = 0; i < report->options.log_count; i++)
        if (report->options.log_paths[i] == path)
            report->unopened[i] = 1;
}

void name_damage(const char *path, long line_number, const char *why, void *context)
{
    LogReport *report = static_cast<LogReport *>(context);
    // A line number of 0 means the whole file is at fault, not one of its lines.
    if (line_number == 0) {
        mark_unopened(report, path);
        std::fprintf(stderr, "meter-report: %s: %s\n", path, why);
    } else {
        report->damaged_lines++;
        std::fprintf(stderr, "meter-report: %s:%ld: %s\n", path, line_number, why);
    }
}

// Logs given newest first would show every total falling where they meet.
void warn_order(const ReportOptions *o, int previous_file, const LogRow *row)
{
    std::fprintf(stderr,
                 "meter-report: %s:%ld goes back in time from the end of %s (logs are read in "
                 "the order given: oldest first)\n",
                 o->log_paths[row->file_index], row->line_number, o->log_paths[previous_file]);
}

// A multiplicative hash into twice as many slots as there can be identifiers. Since meter_count
// never exceeds MAX_METERS, at most half the slots are ever filled, and probing always reaches an
// empty one.
unsigned slot_of(int32_t id)
{
    return ((uint32_t)id * 2654435761u) % (2 * MAX_METERS);
}

// The identifier's summary, added when new; null when the table is full.
MeterSummary *meter_of(LogReport *report, const LogRow *row)
{
    unsigned slot = slot_of(row->meter_id_value);
    // Linear probing. Slots hold an index plus one, so a zero marks an empty slot.
    while (report->meter_slots[slot] != 0) {
        MeterSummary *m = &report->meters[report->meter_slots[slot] - 1];
        if (m->id_value == row->meter_id_value)
            return m;
        slot = (slot + 1) % (2 * MAX_METERS);
    }
    if (report->meter_count == MAX_METERS)
        return nullptr;
    MeterSummary *m = &report->meters[report->meter_count];
    std::memset(m, 0, sizeof *m);
    m->id_value = row->meter_id_value;
    std::snprintf(m->id, sizeof m->id, "%s", row->meter_id);
    std::snprintf(m->units, sizeof m->units, "%s", row->units);
    const ReportOptions *o = &report->options;
    // An identifier is selected when no filter is given, or when its value appears in the filter.
    // Unselected identifiers still take a place in the table.
    m->selected = o->meter_filter_count == 0;
    for (int i = 0; i < o->meter_filter_count; i++)
        if (o->meter_filter[i] == m->id_value)
            m->selected = 1;
    report->meter_count++;
    // Stores the new count, which is the new identifier's index plus one.
    report->meter_slots[slot] = report->meter_count;
    return m;
}

// A row's moment; false for a row stamped in a minute that has none, named
// on standard error when name is set.
bool moment_of(RowMoment *clock, LogReport *report, const LogRow *row, bool name, int64_t *utc)
{
    RowMomentResult result = row_moment_of(clock, row, utc);
    if (result == ROW_MOMENT_OK)
        return true;
    // Only the first pass sets name, so each row without a moment is counted and reported once.
    if (name) {
        report->rows_without_moment++;
        char minute[LOG_MINUTE_TEXT_SIZE];
        std::fprintf(stderr, "meter-report: %s:%ld: %s %s; row skipped\n",
                     report->options.log_paths[row->file_index], row->line_number,
                     log_minute_text(minute, sizeof minute, &row->time),
                     result == ROW_MOMENT_SKIPPED_BY_CLOCKS
                         ? "did not exist in the local time zone (the clocks went forward over it)"
                         : "is not a date and time of the calendar");
    }
    return false;
}

int64_t axis_of(int64_t utc)
{
    // Floor division toward minus infinity: -1 and -60 both give -1, while -61 gives -2.
    return utc >= 0 ? utc / 60 : -((-utc + 59) / 60);
}

// Notes where the clocks were set back: the local minute falls behind the
// UTC minute by more than before.
void note_clock_change(ClockChanges *changes, const LogRow *row, int64_t axis, int64_t *offset,
                       int *has_offset)
{
    // Compares the local minute with the UTC minute across all identifiers, in file order. If the
    // offset drops from 120 to 60, a setback of 60 minutes is recorded at this axis. Changes
    // beyond MAX_CLOCK_CHANGES are not recorded.
    int64_t now = local_minutes(&row->time) - axis;
    if (*has_offset && now < *offset && changes->count < MAX_CLOCK_CHANGES) {
        changes->axis[changes->count] = axis;
        changes->minutes[changes->count] = *offset - now;
        changes->count++;
    }
    *offset = now;
    *has_offset = 1;
}

bool within_dates(const ReportOptions *o, int64_t local)
{
    return local >= o->from_minute && local <= o->to_minute;
}

// Keeps up to GAP_KINDS distinct steps with their counts. A new step takes the first empty slot, a
// step that arrives when every slot is taken is dropped, and negative steps are ignored.
void note_step(StepCount *steps, int64_t step, long count)
{
    if (step < 0)
        return;
    for (int i = 0; i < GAP_KINDS; i++) {
        if (steps[i].count == 0)
            steps[i].minutes = step;
        if (steps[i].minutes == step) {
            steps[i].count += count;
            return;
        }
    }
}

void add_value(double v, double *lo, double *hi, int first)
{
    if (first || v < *lo)
        *lo = v;
    if (first || v > *hi)
        *hi = v;
}

void summarise_row(MeterSummary *m, const LogRow *row, int64_t axis)
{
    if (m->rows == 0) {
        m->first = row->time;
    } else {
        // The step is the number of minutes between this row and the identifier's previous row.
        note_step(m->steps, axis - m->last_axis, 1);
    }
    // Counts the identifier's rows that fall in the same minute. The largest such run later helps
    // choose the period.
    m->rows_this_minute = m->rows > 0 && axis == m->last_axis ? m->rows_this_minute + 1 : 1;
    if (m->rows_this_minute > m->most_in_a_minute)
        m->most_in_a_minute = m->rows_this_minute;
    m->last = row->time;
    m->last_axis = axis;
    m->rows++;
    // Compared against the units of the identifier's first row, which meter_of copied.
    if (std::strcmp(m->units, row->units) != 0)
        m->units_changed = 1;
    // Tracks runs of consecutive network-fault rows and where the longest run began. A fresh row
    // ends the current run.
    if (row->network_fault) {
        if (m->fault_run == 0)
            m->fault_run_start = row->time;
        m->fault_run++;
        if (m->fault_run > m->longest_fault_run) {
            m->longest_fault_run = m->fault_run;
            m->longest_fault_start = m->fault_run_start;
        }
    } else {
        m->fresh_rows++;
        m->fault_run = 0;
    }
    if (row->meter_fault)
        m->meter_fault_rows++;
    // Rows whose values are not finite are counted as unreadable, and they leave the total's
    // history untouched.
    bool finite = std::isfinite(row->reading) && std::isfinite(row->rate_of_flow);
    if (!finite) {
        m->unreadable++;
        return;
    }
    if (m->has_total && row->reading < m->last_total) {
        m->decreases++;
        if (m->last_total - row->reading > m->biggest_fall)
            m->biggest_fall = m->last_total - row->reading;
    }
    m->last_total = row->reading;
    m->has_total = 1;
    add_value(row->reading, &m->total_min, &m->total_max, !m->has_values);
    add_value(row->rate_of_flow, &m->rate_min, &m->rate_max, !m->has_values);
    m->has_values = 1;
}

int column_of(const LogReport *report, double axis)
{
    double c = column_position(report, axis);
    // Clamps the position into the chart's columns, 0 to CHART_COLUMNS - 1.
    return c < 0 ? 0 : c >= CHART_COLUMNS - 1 ? CHART_COLUMNS - 1 : (int)c;
}

void bin_row(LogReport *report, MeterSummary *m, const LogRow *row, int64_t axis, int64_t utc)
{
    int had_row = m->binned;
    int64_t before = m->binned_axis;
    // Rows several to a minute share its time stamp: spread them over it.
    m->binned_in_minute = had_row && axis == before ? m->binned_in_minute + 1 : 0;
    double position = (double)axis;
    // For example, with a 15 s period, the third row in a minute (binned_in_minute 2) is placed at
    // axis + 0.5.
    if (m->period_seconds > 0 && m->period_seconds < 60)
        position += m->binned_in_minute * m->period_seconds / 60.0;
    int here = column_of(report, position);
    ChartColumn *col = &m->columns[here];
    if (had_row) {
        // Missed windows are counted between the previous binned row and this one. The columns
        // from one period after the previous row to one period before this row are marked as
        // missed.
        long missed = windows_between(m->period_seconds, m->binned_utc, utc);
        if (missed > 0) {
            m->missed_windows += missed;
            int64_t period_minutes = m->period_seconds >= 60 ? m->period_seconds / 60 : 1;
            int a = column_of(report, (double)(before + period_minutes));
            int b = column_of(report, (double)(axis - period_minutes));
            for (int c = a; c <= b; c++)
                m->columns[c].flags |= COLUMN_MISSED;
        }
    }
    // The columns between the last row and this one stand for the time
    // this row reports on: a fault in it covers them too, so that a run of
    // faults shows unbroken however sparse the rows.
    int from = had_row ? std::min(column_of(report, (double)before) + 1, here) : here;
    if (row->meter_fault) {
        col->meter_fault++;
        for (int c = from; c < here; c++)
            m->columns[c].flags |= COLUMN_METER_FAULT;
    }
    if (!std::isfinite(row->reading) || !std::isfinite(row->rate_of_flow))
        return;
    // has_total and last_total restart from zero in scan_columns, so decreases are marked from
    // this pass's own rows.
    if (m->has_total && row->reading < m->last_total)
        col->flags |= COLUMN_DECREASE;
    m->has_total = 1;
    m->last_total = row->reading;
    // A row with no reply marks every column it covers and carries its values as stale. It returns
    // early, so it never touches the fresh minimum and maximum.
    if (row->network_fault) {
        col->stale++;
        for (int c = from; c <= here; c++) {
            m->columns[c].flags |= COLUMN_NO_REPLY;
            m->columns[c].stale_total = row->reading;
            m->columns[c].stale_rate = row->rate_of_flow;
        }
        return;
    }
    // The first fresh row in a column sets the column's first, minimum and maximum values; later
    // rows only widen them.
    if (col->fresh == 0) {
        col->total_first = col->total_min = col->total_max = row->reading;
        col->rate_first = col->rate_min = col->rate_max = row->rate_of_flow;
    }
    col->fresh++;
    add_value(row->reading, &col->total_min, &col->total_max, 0);
    add_value(row->rate_of_flow, &col->rate_min, &col->rate_max, 0);
    col->total_last = row->reading;
    col->rate_last = row->rate_of_flow;
}

int worse(const MeterSummary *a, const MeterSummary *b)
{
    // Lower availability, then more missed windows, falls of the total and
    // meter faults; the identifier breaks ties.
    double av_a = a->rows ? (double)a->fresh_rows / (double)a->rows : 1;
    double av_b = b->rows ? (double)b->fresh_rows / (double)b->rows : 1;
    if (av_a != av_b)
        return av_a < av_b ? -1 : 1;
    if (a->missed_windows != b->missed_windows)
        return a->missed_windows > b->missed_windows ? -1 : 1;
    if (a->decreases != b->decreases)
        return a->decreases > b->decreases ? -1 : 1;
    if (a->meter_fault_rows != b->meter_fault_rows)
        return a->meter_fault_rows > b->meter_fault_rows ? -1 : 1;
    // Returns -1, 0 or 1, so equal identifiers compare as 0.
    return a->id_value < b->id_value ? -1 : a->id_value > b->id_value;
}

int compare_meters(const void *a, const void *b)
{
    return worse(static_cast<const MeterSummary *>(a), static_cast<const MeterSummary *>(b));
}

} // namespace

void measure_logs(LogReport *report)
{
    log_sizes(report->options.log_paths, report->options.log_count, report->log_sizes);
}

// First pass: registers the identifiers and fills each summary. It also derives the period and the
// axis range that scan_columns and the consumption scan rely on.
bool scan_summary(LogReport *report)
{
    report->meters = static_cast<MeterSummary *>(std::calloc(MAX_METERS, sizeof(MeterSummary)));
    RowMoment *clock = static_cast<RowMoment *>(std::malloc(sizeof(RowMoment)));
    if (report->meters == nullptr || clock == nullptr) {
        std::free(clock);
        return false;
    }
    const ReportOptions *o = &report->options;
    row_moment_start(clock, o->period_seconds);
    StepCount steps[GAP_KINDS] = {};
    LogReader reader;
    log_reader_open(&reader, o->log_paths, o->log_count, name_damage, report);
    log_reader_limit(&reader, report->log_sizes);
    LogRow row;
    int previous_file = -1;
    int64_t previous_utc = 0;
    int64_t offset = 0;
    int has_offset = 0;
    while (log_reader_next(&reader, &row)) {
        report->rows_read++;
        int64_t utc;
        if (!moment_of(clock, report, &row, true, &utc))
            continue;
        if (o->list_moments)
            std::printf("%s:%ld %s %lld\n", o->log_paths[row.file_index], row.line_number,
                        row.meter_id, (long long)utc);
        // Warns when a new file begins more than an hour before the previous file's last moment.
        if (row.file_index != previous_file && previous_file >= 0 && utc < previous_utc - 3600)
            warn_order(o, previous_file, &row);
        previous_file = row.file_index;
        previous_utc = utc;
        int64_t axis = axis_of(utc);
        // Clock changes are noted before the identifier and date filters, so the rows of every
        // identifier count.
        note_clock_change(&report->clock, &row, axis, &offset, &has_offset);
        MeterSummary *m = meter_of(report, &row);
        // A full table drops the row but records that some identifiers are left out.
        if (m == nullptr) {
            report->meters_left_out = 1;
            continue;
        }
        if (!m->selected || !within_dates(o, local_minutes(&row.time)))
            continue;
        // The axis range covers only kept rows: selected identifiers within the report's dates.
        if (!report->has_rows || axis < report->axis_first)
            report->axis_first = axis;
        if (!report->has_rows || axis > report->axis_last)
            report->axis_last = axis;
        report->has_rows = 1;
        report->rows_kept++;
        summarise_row(m, &row, axis);
    }
    log_reader_close(&reader);
    std::free(clock);

    // The period: given, else the one seen in the rows of all identifiers.
    for (int i = 0; i < report->meter_count; i++)
        for (int k = 0; k < GAP_KINDS; k++)
            if (report->meters[i].steps[k].count > 0)
                note_step(steps, report->meters[i].steps[k].minutes,
                          report->meters[i].steps[k].count);
    int most_in_a_minute = 0;
    for (int i = 0; i < report->meter_count; i++)
        most_in_a_minute = std::max(most_in_a_minute, report->meters[i].most_in_a_minute);
    report->period_seconds = o->period_seconds;
    // A period of 0 means none was given, so it is derived from the step counts.
    if (report->period_seconds == 0)
        report->period_seconds = period_of_steps(steps, most_in_a_minute);
    // With a sub-minute period, the axis ends one minute later, which leaves room for the rows
    // spread within the last minute.
    report->axis_end = report->axis_last + (report->period_seconds < 60 ? 1 : 0);
    // One period for all: an identifier that misses every other window
    // must not look like one polled half as often.
    for (int i = 0; i < report->meter_count; i++)
        report->meters[i].period_seconds = report->period_seconds;
    return true;
}

bool scan_columns(LogReport *report)
{
    for (int i = 0; i < report->meter_count; i++) {
        MeterSummary *m = &report->meters[i];
        // bin_row reuses has_total and last_total for its own decrease marks, so the values left
        // by the first pass are cleared here.
        m->has_total = 0;
        if (!m->selected || m->rows == 0)
            continue;
        m->columns = static_cast<ChartColumn *>(std::calloc(CHART_COLUMNS, sizeof(ChartColumn)));
        if (m->columns == nullptr)
            return false;
    }
    RowMoment *clock = static_cast<RowMoment *>(std::malloc(sizeof(RowMoment)));
    if (clock == nullptr)
        return false;
    const ReportOptions *o = &report->options;
    row_moment_start(clock, o->period_seconds);
    LogReader reader;
    // No damage callback is given, so damaged lines are not counted a second time.
    log_reader_open(&reader, o->log_paths, o->log_count, nullptr, nullptr);
    log_reader_limit(&reader, report->log_sizes);
    LogRow row;
    while (log_reader_next(&reader, &row)) {
        int64_t utc;
        if (!moment_of(clock, report, &row, false, &utc))
            continue;
        MeterSummary *m = meter_of(report, &row);
        // Every row with a moment is passed on, even one outside the dates or from an unselected
        // identifier. consumption_row and take_figure apply their own checks.
        consumption_row(report, m, &row, utc);
        // An identifier the first pass did not see (a log that grew in
        // between) has no columns to draw in.
        if (m == nullptr || m->columns == nullptr || !m->selected ||
            !within_dates(o, local_minutes(&row.time)))
            continue;
        int64_t axis = axis_of(utc);
        bin_row(report, m, &row, axis, utc);
        // Set only after bin_row, because bin_row reads these fields as the previous row's state.
        m->binned = 1;
        m->binned_axis = axis;
        m->binned_utc = utc;
    }
    log_reader_close(&reader);
    std::free(clock);
    return true;
}

void sort_worst_first(LogReport *report)
{
    // Reorders the summaries so that the worst comes first, as ranked by worse.
    std::qsort(report->meters, (size_t)report->meter_count, sizeof(MeterSummary), compare_meters);
}

void free_report(LogReport *report)
{
    // Releases only the columns and the summaries. The bars are released by consumption_free.
    for (int i = 0; i < report->meter_count; i++)
        std::free(report->meters[i].columns);
    std::free(report->meters);
    report->meters = nullptr;
}
