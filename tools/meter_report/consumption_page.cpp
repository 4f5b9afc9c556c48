// Bars of use: solid when read, hatched when estimated, marked when the
// counter wrapped or the meter was reset, and shown as missing (never as
// zero) where no figure can be given.
#include "consumption_page.h"

#include "consumption_scan.h"

#include <cmath>
#include <cstdio>

namespace
{

// The bar chart's own heights; its width and plot line up with the page's
// other charts.
constexpr int PLOT_TOP = 14;
constexpr int PLOT_HEIGHT = 110;
constexpr int AXIS_HEIGHT = 30;
constexpr int MAX_LABELS = 12;

// Indexed by FigureQuality, so its order follows that enum's.
const char *const QUALITY_TEXT[] = {"read", "estimated", "mixed units: no sum", "missing"};

void bar_label(const ConsumptionBars *bars, int i, char *out, size_t size, bool short_form)
{
    // For months only first's year and month are used; for days, bar i is i whole days after
    // first.
    LocalTime t = bars->first;
    if (bars->kind == CONSUMPTION_MONTH) {
        // Counts months from year 0 so that adding i carries into the next year: 2025/11 with i =
        // 3 gives 2026/02.
        int months = t.year * 12 + t.month - 1 + i;
        std::snprintf(out, size, "%04d/%02d", months / 12, months % 12 + 1);
        return;
    }
    // Days go through the minute count, 1440 to a day, so the ends of months and years carry over.
    local_time_of(local_minutes(&bars->first) + (int64_t)i * 1440, &t);
    if (short_form)
        std::snprintf(out, size, "%02d/%02d", t.month, t.day);
    else
        std::snprintf(out, size, "%04d/%02d/%02d", t.year, t.month, t.day);
}

// The top of the scale: the largest use rounded up to 1, 2 or 5 times a
// power of ten, in four steps.
double top_of_scale(double largest, double *step)
{
    // Worked: largest 37 gives raw 9.25, power 1 and f 9.25, so step 10 and top 40; largest 0
    // gives step 1 and top 1, so top is never zero for the divisions below.
    double raw = largest > 0 ? largest / 4 : 1;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / power;
    *step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
    return std::ceil((largest > 0 ? largest : 1) / *step) * *step;
}

void write_bar_title(TextFile *page, const ConsumptionBars *bars, int i, const char *units)
{
    const ConsumptionBar *b = &bars->bar[i];
    char when[16];
    bar_label(bars, i, when, sizeof when, false);
    text_printf(page, "<title>%s: ", when);
    if (b->has_use)
        text_printf(page, "%.3f %s, ", b->use, units);
    text_printf(page, "%s", QUALITY_TEXT[b->quality]);
    // An estimate, or a missing figure that had a gap, shows the gap in whole hours and minutes,
    // seconds dropped: 5430 s shows as 1 h 30 min.
    if (b->quality == FIGURE_ESTIMATED || (b->quality == FIGURE_MISSING && b->gap_seconds > 0))
        text_printf(page, " (a gap of %lld h %02lld min)", (long long)(b->gap_seconds / 3600),
                    (long long)(b->gap_seconds % 3600 / 60));
    if (b->flags & FIGURE_WRAPPED)
        text_printf(page, "; the counter wrapped");
    if (b->flags & FIGURE_RESET)
        text_printf(page, "; reset or replaced: at least this much");
    if (b->flags & FIGURE_METER_FAULT)
        text_printf(page, "; meter fault");
    text_printf(page, "</title>");
}

} // namespace

void write_use_headings(TextFile *page)
{
    text_printf(page, "<th>Use</th><th>Estimated</th>");
}

void write_use_cells(TextFile *page, const MeterSummary *m)
{
    const ConsumptionBars *bars = m->bars;
    // No bars at all are shown the same as a refused sum.
    if (bars == nullptr || bars->no_sum) {
        text_printf(page, "<td class=\"bad\">mixed units</td><td></td>");
        return;
    }
    if (bars->used == 0) { // not one day (or month) known: no total, and never a zero
        text_printf(page, "<td class=\"bad\">missing</td><td></td>");
        return;
    }
    // A zero total gives 0 % rather than a division by zero; any estimated share marks its cell
    // bad.
    double share = bars->total_use > 0 ? 100 * bars->estimated_use / bars->total_use : 0;
    // lower_bound prefixes the total with "at least" and marks its cell bad.
    text_printf(page, "<td%s>%s%.3f</td><td%s>%.1f %%</td>",
                bars->lower_bound ? " class=\"bad\"" : "", bars->lower_bound ? "at least " : "",
                bars->total_use, share > 0 ? " class=\"bad\"" : "", share);
}

void write_use_legend(TextFile *page)
{
    text_printf(page,
                "<p>Bars: use per day (per month when the report spans more than %d "
                "days). Solid: read. Hatched: estimated across a gap. Grey with a cross: "
                "missing, or mixed units (no sum). Red triangle: the meter was reset or "
                "replaced (the bar is a lower bound). Purple diamond: the counter wrapped "
                "(counted).</p>\n",
                MAX_DAY_BARS);
}

void write_use_chart(TextFile *page, const MeterSummary *m)
{
    const ConsumptionBars *bars = m->bars;
    if (bars == nullptr || bars->count == 0)
        return;
    // Only bars with a use count toward the scale; missing ones are drawn full height whatever it
    // is.
    double largest = 0;
    for (int i = 0; i < bars->count; i++)
        if (bars->bar[i].has_use && bars->bar[i].use > largest)
            largest = bars->bar[i].use;
    // Drawn at most at the edge of what a scale spans, so that the top and
    // its steps stay finite whatever the figures (see the total's chart).
    largest = std::fmin(largest, 1e300);
    double step;
    double top = top_of_scale(largest, &step);
    // The grid's lines are counted, never summed up to the top: a step lost
    // in a huge value's last place would never get there.
    long lines = std::lround(top / step);
    // Since step is at least a quarter of largest and top is whole steps, lines comes out 1 to 4
    // (37 gives 4: top 40, step 10); any other count falls back to 4.
    if (lines < 1 || lines > 10)
        lines = 4;
    // Bars share the plot evenly; only bars at least 4 units wide keep 1 unit clear on each side,
    // so narrow ones touch.
    double width = (double)CHART_COLUMNS / bars->count;
    double room = width >= 4 ? 1 : 0;
    // bottom is the plot's lower edge; the bar labels sit 14 units below it.
    int bottom = PLOT_TOP + PLOT_HEIGHT;
    const char *per = bars->kind == CONSUMPTION_MONTH ? "month" : "day";
    text_printf(page,
                "<svg class=\"usechart\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"use per %s of "
                "%s\">\n",
                CHART_WIDTH, bottom + AXIS_HEIGHT, CHART_WIDTH, bottom + AXIS_HEIGHT, per, m->id);
    // The hatch pattern's id carries the meter's id, so each chart on one page refers to its own
    // pattern.
    text_printf(page,
                "<defs><pattern id=\"hatch%s\" width=\"5\" height=\"5\" "
                "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
                "<rect width=\"5\" height=\"5\" fill=\"#d6e4f5\"/><rect width=\"2\" height=\"5\" "
                "fill=\"#1f5fa8\"/></pattern></defs>\n",
                m->id);
    text_printf(page, "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n",
                PLOT_LEFT, PLOT_TOP, CHART_COLUMNS, PLOT_HEIGHT);
    for (long line = 0; line <= lines; line++) {
        double v = (double)line * step;
        // SVG y grows downwards, so values are measured up from the plot's bottom.
        double y = bottom - v / top * PLOT_HEIGHT;
        text_printf(page,
                    "<line class=\"grid\" x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\"/>"
                    "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.10g</text>\n",
                    PLOT_LEFT, PLOT_LEFT + CHART_COLUMNS, y, y, PLOT_LEFT - 4, y + 4, v);
    }
    text_printf(page,
                "<text x=\"12\" y=\"%d\" transform=\"rotate(-90 12 %d)\" "
                "text-anchor=\"middle\">use per %s</text>\n",
                PLOT_TOP + PLOT_HEIGHT / 2, PLOT_TOP + PLOT_HEIGHT / 2, per);
    // At most MAX_LABELS labels: 60 bars give every = 5, labelling bars 0, 5, …, 55, twelve in
    // all.
    int every = (bars->count + MAX_LABELS - 1) / MAX_LABELS;
    for (int i = 0; i < bars->count; i++) {
        double x = PLOT_LEFT + i * width;
        if (i % every == 0) {
            char label[16];
            // More than 31 bars drop the year from each day label.
            bar_label(bars, i, label, sizeof label, bars->count > 31);
            text_printf(page, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
                        x + width / 2, bottom + 14, label);
        }
        const ConsumptionBar *b = &bars->bar[i];
        // A slot with no figure stays empty, unlike a missing figure, which is drawn full height
        // and crossed.
        if (!b->has_figure)
            continue;
        if (!b->has_use) {
            // Missing, or no sum: the whole height, crossed, never a zero.
            text_printf(page,
                        "<g class=\"bar missing\"><rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" "
                        "height=\"%d\" fill=\"#e2e2e2\"/><path d=\"M%.1f %dL%.1f %dM%.1f %dL%.1f "
                        "%d\" stroke=\"#999\"/>",
                        x + room, PLOT_TOP, width - 2 * room, PLOT_HEIGHT, x + room, PLOT_TOP,
                        x + width - room, bottom, x + width - room, PLOT_TOP, x + room, bottom);
            write_bar_title(page, bars, i, m->units);
            text_printf(page, "</g>\n");
            continue;
        }
        // top is at least largest, so a bar never rises above the plot.
        double height = b->use / top * PLOT_HEIGHT;
        bool estimated = b->quality == FIGURE_ESTIMATED;
        // The fill value's quote is left open here: for a hatched bar the next write closes it and
        // adds a stroke whose own quote the write after closes.
        text_printf(page,
                    "<rect class=\"bar %s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                    "height=\"%.1f\" fill=\"",
                    estimated ? "estimated" : "actual", x + room, bottom - height, width - 2 * room,
                    height);
        if (estimated)
            text_printf(page, "url(#hatch%s)\" stroke=\"#1f5fa8\" stroke-width=\"0.6", m->id);
        else
            text_printf(page, "#1f5fa8");
        text_printf(page, "\">");
        write_bar_title(page, bars, i, m->units);
        text_printf(page, "</rect>\n");
        // Marks stack above the bar's top: the reset triangle first, then the wrap diamond 11
        // units higher when both apply.
        double mark_y = bottom - height - 3;
        if (b->flags & FIGURE_RESET) {
            // The triangle points down to mark_y, 3 units above the bar, and is 9 tall and 10
            // wide.
            text_printf(page,
                        "<path class=\"reset\" d=\"M%.1f %.1f l-5 -9 h10 z\" fill=\"#c0392b\">",
                        x + width / 2, mark_y);
            // Each mark carries the bar's title too, so hovering over it shows the same text.
            write_bar_title(page, bars, i, m->units);
            text_printf(page, "</path>\n");
            mark_y -= 11;
        }
        if (b->flags & FIGURE_WRAPPED) {
            // The diamond is 10 wide and 10 tall, with its lowest point at mark_y.
            text_printf(page,
                        "<path class=\"wrapped\" d=\"M%.1f %.1f l-5 -5 l5 -5 l5 5 z\" "
                        "fill=\"#7d3c98\">",
                        x + width / 2, mark_y);
            write_bar_title(page, bars, i, m->units);
            text_printf(page, "</path>\n");
        }
    }
    text_printf(page, "</svg>\n");
}
