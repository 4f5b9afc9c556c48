// Figures per identifier, to the page's bars and the CSV table as each
// interval closes.
#include "consumption_scan.h"

#include "platform/text_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// State shared by consumption_begin, consumption_row and consumption_end. The page and the CSV
// table each run their own interval accounting over the same rows, so each has its own rules and
// its own per-identifier array. Entry i of either array belongs to report->meters[i].
struct ConsumptionScan {
    ConsumptionRules page_rules;
    ConsumptionRules csv_rules;
    MeterConsumption *page_meters; // one per identifier of the summary pass
    MeterConsumption *csv_meters;  // null without a CSV file
    int meter_count;
    TextFile csv;
};

namespace
{

// The column order here has to match the order in which write_csv_row writes its fields.
const char CSV_HEADER[] = "Meter_ID,Units,Start,End,Register_Start,Register_End,Use,Quality,"
                          "Gap_Hours,Flags,Fresh_Readings,Night_Min_Flow,Max_Flow\n";

// Indexed by the figure's quality value in write_csv_row, so the position of each word is the enum
// value it names.
const char *const QUALITY_WORDS[] = {"actual", "estimated", "mixed units", "missing"};

// Passed as the opaque context through meter_consumption_row and meter_consumption_finish to
// take_figure. Whether bars is set decides whether a figure goes to the page or to the CSV table.
struct FigureTarget {
    const LogReport *report;
    ConsumptionBars *bars; // null for the CSV table
    TextFile *csv;
};

// Keeps a figure whose interval overlaps the report's dates. An interval that ends exactly at
// from_minute is left out, and one that starts at to_minute is kept.
bool within_report(const ReportOptions *o, const ConsumptionFigure *f)
{
    return local_minutes(&f->start_local) <= o->to_minute &&
           local_minutes(&f->end_local) > o->from_minute;
}

// A plain decimal with a point, never "-0.000".
void write_number(TextFile *csv, int has, double value)
{
    // When has is false, the field stays empty between its commas. A value such as -0.0001 is
    // printed as 0.000 instead of -0.000.
    if (has)
        text_printf(csv, "%.3f", std::fabs(value) < 0.0005 ? 0.0 : value);
}

// Local time with its offset from UTC: 2026-03-29 00:00+01:00.
void write_moment(TextFile *csv, const LocalTime *t, int64_t utc)
{
    // The offset in minutes is local minutes minus UTC minutes. For example, local 00:00 on a day
    // whose UTC moment is 23:00 the day before gives 60, which prints as +01:00. size holds the
    // absolute value, so the hours and minutes print without a sign and the sign comes from the
    // separate character.
    int64_t offset = local_minutes(t) - utc / 60;
    int64_t size = offset < 0 ? -offset : offset;
    text_printf(csv, "%04d-%02d-%02d %02d:%02d%c%02d:%02d", t->year, t->month, t->day, t->hour,
                t->minute, offset < 0 ? '-' : '+', (int)(size / 60), (int)(size % 60));
}

// Each call writes one complete line. Fields go out in CSV_HEADER order, and flags are joined with
// "; ".
void write_csv_row(TextFile *csv, const ConsumptionFigure *f)
{
    text_printf(csv, "%s,%s,", f->meter_id, f->units);
    write_moment(csv, &f->start_local, f->start_utc);
    text_printf(csv, ",");
    write_moment(csv, &f->end_local, f->end_utc);
    text_printf(csv, ",");
    write_number(csv, f->has_start_register, f->start_register);
    text_printf(csv, ",");
    write_number(csv, f->has_end_register, f->end_register);
    text_printf(csv, ",");
    write_number(csv, f->has_use, f->use);
    text_printf(csv, ",%s,", QUALITY_WORDS[f->quality]);
    // Gap_Hours stays empty when there was no gap. A gap of 5400 seconds prints as 1.50.
    if (f->gap_seconds > 0)
        text_printf(csv, "%.2f", (double)f->gap_seconds / 3600);
    const char *separator = "";
    text_printf(csv, ",");
    if (f->flags & FIGURE_WRAPPED) {
        text_printf(csv, "wrapped");
        separator = "; ";
    }
    if (f->flags & FIGURE_RESET) {
        text_printf(csv, "%sreset: lower bound", separator);
        separator = "; ";
    }
    if (f->flags & FIGURE_METER_FAULT)
        text_printf(csv, "%smeter fault", separator);
    text_printf(csv, ",%ld,", f->fresh_readings);
    write_number(csv, f->has_night_flow, f->night_flow);
    text_printf(csv, ",");
    write_number(csv, f->has_max_flow, f->max_flow);
    text_printf(csv, "\n");
}

// For months, the count runs across years. With first at 2025-11 and a figure starting in 2026-01,
// the result is 12 + 1 - 11 = 2. For days, the result is the difference between whole-day numbers
// of local minutes.
int bar_index(const ConsumptionBars *bars, const LocalTime *start)
{
    if (bars->kind == CONSUMPTION_MONTH)
        return (start->year - bars->first.year) * 12 + start->month - bars->first.month;
    // Whole days apart: a midnight the clocks skip starts its day later.
    return (int)(local_minutes(start) / 1440 - local_minutes(&bars->first) / 1440);
}

// Figures outside the chart's range are dropped. A second figure for the same bar replaces that
// bar's fields, but it still adds to the totals. Mixed units rule out a total even when the figure
// has no use.
void add_bar(ConsumptionBars *bars, const ConsumptionFigure *f)
{
    int i = bar_index(bars, &f->start_local);
    if (i < 0 || i >= bars->count)
        return;
    ConsumptionBar *b = &bars->bar[i];
    b->has_figure = 1;
    b->has_use = f->has_use;
    b->use = f->use;
    b->quality = f->quality;
    b->flags = f->flags;
    b->gap_seconds = f->gap_seconds;
    if (f->quality == FIGURE_MIXED_UNITS)
        bars->no_sum = 1;
    if (!f->has_use)
        return;
    bars->used++;
    bars->total_use += f->use;
    if (f->quality == FIGURE_ESTIMATED)
        bars->estimated_use += f->use;
    if (f->flags & FIGURE_RESET)
        bars->lower_bound = 1;
}

// Filters each finished figure by the report's dates, then sends it to the target chosen by
// FigureTarget.
void take_figure(const ConsumptionFigure *f, void *context)
{
    FigureTarget *target = static_cast<FigureTarget *>(context);
    if (!within_report(&target->report->options, f))
        return;
    if (target->bars != nullptr)
        add_bar(target->bars, f);
    else
        write_csv_row(target->csv, f);
}

// Bars for the span of the report: a day each up to MAX_DAY_BARS days.
bool start_bars(const LogReport *report, ConsumptionScan *scan)
{
    // Takes the earliest first row and the latest last row over the selected identifiers that have
    // rows, so every chart shares the same span.
    LocalTime first = {0, 0, 0, 0, 0, 0};
    LocalTime last = first;
    bool any = false;
    for (int i = 0; i < report->meter_count; i++) {
        const MeterSummary *m = &report->meters[i];
        if (!m->selected || m->rows == 0)
            continue;
        if (!any || local_minutes(&m->first) < local_minutes(&first))
            first = m->first;
        if (!any || local_minutes(&m->last) > local_minutes(&last))
            last = m->last;
        any = true;
    }
    // Counts days inclusively: a span from 2026-03-01 to 2026-03-03 gives 3.
    int64_t days = (local_minutes(&last) / 1440 - local_minutes(&first) / 1440) + 1;
    ConsumptionKind kind = days <= MAX_DAY_BARS ? CONSUMPTION_DAY : CONSUMPTION_MONTH;
    // This replaces the day kind that consumption_begin set earlier, so the page's intervals match
    // the bars.
    scan->page_rules.kind = kind;
    LocalTime start;
    interval_start_of(kind, &first, &start);
    // For months, the span from a start in 2025-12 to a last row in 2026-02 gives 12 + 2 - 12 + 1
    // = 3 bars.
    int count = kind == CONSUMPTION_DAY
                    ? (int)days
                    : (last.year - start.year) * 12 + last.month - start.month + 1;
    if (count > MAX_BARS)
        count = MAX_BARS;
    for (int i = 0; i < report->meter_count; i++) {
        MeterSummary *m = &report->meters[i];
        if (!m->selected || m->rows == 0)
            continue;
        // When an allocation fails, the function returns false at once. Any bars already allocated
        // stay on their summaries for consumption_free to release.
        m->bars = static_cast<ConsumptionBars *>(std::calloc(1, sizeof(ConsumptionBars)));
        if (m->bars == nullptr)
            return false;
        m->bars->kind = kind;
        m->bars->first = start;
        m->bars->count = count;
        m->bars->bar =
            static_cast<ConsumptionBar *>(std::calloc((size_t)count, sizeof(ConsumptionBar)));
        if (m->bars->bar == nullptr)
            return false;
    }
    return true;
}

} // namespace

ConsumptionStart consumption_begin(LogReport *report)
{
    ConsumptionScan *scan = static_cast<ConsumptionScan *>(std::calloc(1, sizeof(ConsumptionScan)));
    // The pointer is stored before the null check, so consumption_free can find and free whatever
    // part of the setup succeeded.
    report->consumption = scan;
    if (scan == nullptr)
        return CONSUMPTION_NO_MEMORY;
    const ReportOptions *o = &report->options;
    // Rows carry minutes: rows a minute apart are as close as they get.
    int64_t period =
        report->period_seconds < 60 && report->period_seconds > 0 ? 60 : report->period_seconds;
    // The day kind here is provisional: start_bars sets the page's kind from the report's span.
    scan->page_rules = {CONSUMPTION_DAY, period, o->max_gap_seconds};
    scan->csv_rules = {(ConsumptionKind)o->consumption_kind, period, o->max_gap_seconds};
    scan->meter_count = report->meter_count;
    // At least one element is requested, so calloc is never asked for zero.
    size_t count = (size_t)(report->meter_count > 0 ? report->meter_count : 1);
    scan->page_meters =
        static_cast<MeterConsumption *>(std::calloc(count, sizeof(MeterConsumption)));
    if (scan->page_meters == nullptr || !start_bars(report, scan))
        return CONSUMPTION_NO_MEMORY;
    // Without a CSV path, csv_meters stays null, and consumption_row and consumption_end test
    // exactly that.
    if (o->csv_path == nullptr)
        return CONSUMPTION_STARTED;
    scan->csv_meters =
        static_cast<MeterConsumption *>(std::calloc(count, sizeof(MeterConsumption)));
    if (scan->csv_meters == nullptr)
        return CONSUMPTION_NO_MEMORY;
    // If opening fails, csv_meters remains allocated and the file stays closed. consumption_free
    // releases both.
    if (!text_open(&scan->csv, o->csv_path, "wt"))
        return CONSUMPTION_CSV_UNWRITABLE;
    text_printf(&scan->csv, "%s", CSV_HEADER);
    return CONSUMPTION_STARTED;
}

void consumption_row(LogReport *report, MeterSummary *m, const LogRow *row, int64_t utc)
{
    ConsumptionScan *scan = report->consumption;
    if (m == nullptr || !m->selected || m->bars == nullptr)
        return;
    // The identifier's index is its position in report->meters. Identifiers added after
    // consumption_begin lie beyond meter_count and are skipped.
    int i = (int)(m - report->meters);
    if (i >= scan->meter_count)
        return;
    // The same row feeds both accounting streams. Each stream closes its own intervals and reports
    // figures through take_figure.
    FigureTarget page = {report, m->bars, nullptr};
    meter_consumption_row(&scan->page_meters[i], &scan->page_rules, row, utc, take_figure, &page);
    if (scan->csv_meters != nullptr) {
        FigureTarget table = {report, nullptr, &scan->csv};
        meter_consumption_row(&scan->csv_meters[i], &scan->csv_rules, row, utc, take_figure,
                              &table);
    }
}

bool consumption_end(LogReport *report)
{
    ConsumptionScan *scan = report->consumption;
    for (int i = 0; i < scan->meter_count; i++) {
        FigureTarget page = {report, report->meters[i].bars, nullptr};
        // Finishing hands out each identifier's last open interval, which no later row will close.
        meter_consumption_finish(&scan->page_meters[i], take_figure, &page);
        if (scan->csv_meters != nullptr) {
            FigureTarget table = {report, nullptr, &scan->csv};
            meter_consumption_finish(&scan->csv_meters[i], take_figure, &table);
        }
    }
    // With no CSV file open, there is nothing to write, so the call succeeds.
    if (!text_is_open(&scan->csv))
        return true;
    bool written = text_flush(&scan->csv);
    text_close(&scan->csv);
    return written;
}

void consumption_free(LogReport *report)
{
    // Bars are released before the scan state, which also covers the case where consumption_begin
    // failed to allocate the scan.
    for (int i = 0; i < report->meter_count; i++) {
        if (report->meters[i].bars != nullptr)
            std::free(report->meters[i].bars->bar);
        std::free(report->meters[i].bars);
        report->meters[i].bars = nullptr;
    }
    ConsumptionScan *scan = report->consumption;
    if (scan == nullptr)
        return;
    if (text_is_open(&scan->csv))
        text_close(&scan->csv);
    std::free(scan->page_meters);
    std::free(scan->csv_meters);
    std::free(scan);
    report->consumption = nullptr;
}
