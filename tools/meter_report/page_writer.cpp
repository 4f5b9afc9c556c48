// The page: a summary table, worst identifiers first, then per identifier
// a chart of its total and one of its rate of flow over one shared time
// axis. Each chart column holds the minimum and maximum of the rows that
// fall in it, so no spike is lost however long the log.
#include "page_writer.h"

#include "consumption_page.h"

#include "platform/text_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Geometry of the total's and the rate's charts, in pixels.
constexpr int PLOT_TOP = 10;
constexpr int PLOT_HEIGHT = 120;
constexpr int AXIS_HEIGHT = 34;
constexpr int STRIP = 5; // the fault strips at the top and bottom of the plot
// This bounds the Ticks arrays. make_ticks and add_local_tick both stop adding once it is reached.
constexpr int MAX_TICKS = 24;
// When a scale spans more steps than this, or a negative number, grid_steps returns 0, so only the
// grid line at the scale's low end is drawn.
constexpr int MAX_GRID_STEPS = 16; // a scale spans at most six
// Values beyond this are drawn at it: the range and its steps stay finite.
constexpr double LARGEST_SHOWN = 1e300;

// The class names here are the ones the chart writers emit: line, stale, missed, nofault,
// meterfault, fall and clockback. td.bad marks summary cells that show trouble. write_page puts
// this text into the page's head.
const char STYLE[] =
    "body{font-family:sans-serif;margin:16px;color:#222;background:#fff}\n"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:20px 0 6px}\n"
    "h3{font-size:15px;margin:14px 0 2px}p{margin:4px 0;font-size:13px}\n"
    "table{border-collapse:collapse;font-size:13px}\n"
    "th,td{border:1px solid #bbb;padding:2px 6px;text-align:right;white-space:nowrap}\n"
    "th{background:#eee;white-space:normal;max-width:9em}td.id{text-align:left}\n"
    "td.bad{background:#fbd5d0}\n"
    "svg{display:block}svg text{font-size:11px;fill:#333}\n"
    ".frame{fill:#fcfcfc;stroke:#999}.grid{stroke:#e4e4e4}\n"
    ".line{fill:none;stroke:#1f5fa8;stroke-width:1.3}\n"
    ".stale{fill:none;stroke:#888;stroke-width:1.3;stroke-dasharray:3 2}\n"
    ".missed{fill:#d8d8d8}.nofault{fill:#f39c12}.meterfault{fill:#c0392b}\n"
    ".fall{fill:#c0392b}.clockback{stroke:#7d3c98;stroke-dasharray:2 2}\n";

// axis holds UTC minutes, in the same units as axis_first and axis_end. Labels are local date and
// time. For spans over three days the time label is left empty.
struct Ticks {
    int count;
    int64_t axis[MAX_TICKS];
    char label[MAX_TICKS][2][16]; // a date line and a time line
};

// The value range drawn across the plot's height: lo sits at the bottom edge and hi at the top.
struct Scale {
    double lo, hi;
};

void format_time(char *out, size_t size, const LocalTime *t)
{
    log_minute_text(out, (int)size, t);
}

// Text with & < > " made harmless.
void write_escaped(TextFile *page, const char *text)
{
    // The loop stops once used reaches 1016. That leaves room for the longest entity, "&quot;" at
    // six characters, plus the terminator. Longer text is cut short.
    char out[1024];
    size_t used = 0;
    for (const char *p = text; *p != '\0' && used < sizeof out - 8; p++) {
        const char *entity = *p == '&'   ? "&amp;"
                             : *p == '<' ? "&lt;"
                             : *p == '>' ? "&gt;"
                             : *p == '"' ? "&quot;"
                                         : nullptr;
        if (entity != nullptr) {
            std::memcpy(out + used, entity, std::strlen(entity));
            used += std::strlen(entity);
        } else {
            out[used++] = *p;
        }
    }
    out[used] = '\0';
    text_printf(page, "%s", out);
}

double x_of(int column)
{
    // Returns the centre of pixel column `column`: column 0 lies at PLOT_LEFT + 0.5.
    return PLOT_LEFT + column + 0.5;
}

double y_of(const Scale *s, double v)
{
    v = std::fmin(std::fmax(v, s->lo), s->hi); // beyond LARGEST_SHOWN: at the edge
    // lo maps to y 130 and hi to y 10. For example, with lo 0 and hi 100, the value 25 gives 130 -
    // 0.25 * 120 = 100.
    return PLOT_TOP + PLOT_HEIGHT - (v - s->lo) / (s->hi - s->lo) * PLOT_HEIGHT;
}

double nice_step(double raw)
{
    // Rounds raw up to 1, 2, 5 or 10 times its power of ten. For 37: p is 10, f is 3.7, so the
    // step is 50. For 0.3: p is 0.1, f is 3, so the step is 0.5. scale_of always passes a positive
    // width.
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / p;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
}

// A range with room around the values, on round numbers, with a step the
// grid can be drawn in: values a chart cannot tell apart (equal, or a few
// units of the last place apart at a huge magnitude, where adding the step
// would not move the grid) get room around them as equal ones do, and the
// range is kept where its width and steps are finite.
Scale scale_of(double lo, double hi, double *step)
{
    // The clamp keeps hi - lo at or below 2e300, so the width and the step stay finite.
    lo = std::fmax(lo, -LARGEST_SHOWN);
    hi = std::fmin(hi, LARGEST_SHOWN);
    double magnitude = std::fmax(std::fabs(lo), std::fabs(hi));
    if (!(hi - lo > magnitude * 1e-9)) {
        // Equal values get room around them. For lo = hi = 5, the room is 0.05, giving 4.95 to
        // 5.05. For lo = hi = 0.3, the room is 1, giving -0.7 to 1.3.
        double room = magnitude > 1 ? magnitude * 0.01 : 1;
        lo -= room;
        hi += room;
    }
    *step = nice_step((hi - lo) / 4);
    // Both ends move outward to multiples of the step. For lo 3 and hi 47: the step is
    // nice_step(11) = 20, and the scale becomes 0 to 60, three steps.
    Scale s = {std::floor(lo / *step) * *step, std::ceil(hi / *step) * *step};
    return s;
}

// How many steps of the grid a scale spans, bounded whatever its values.
int grid_steps(const Scale *s, double step)
{
    double steps = (s->hi - s->lo) / step;
    // Rounding absorbs quotients such as 2.9999 that come from floating division of multiples.
    return steps >= 0 && steps <= MAX_GRID_STEPS ? (int)(steps + 0.5) : 0;
}

// Adds the moments of a local minute as ticks: both, where the clocks
// showed it twice; none, where they skipped it.
void add_local_tick(const LogReport *r, Ticks *ticks, int64_t local)
{
    LocalTime t;
    local_time_of(local, &t);
    int64_t earlier;
    int64_t later;
    // Returns the count of UTC moments that show this local time: two inside a repeated stretch.
    // later is read only when the count is 2.
    int count = clock_utc_of_local(&t, &earlier, &later);
    if (count <= 0)
        return;
    // Seconds become axis minutes. Moments outside the axis are dropped.
    int64_t moments[2] = {earlier / 60, later / 60};
    for (int i = 0; i < count && ticks->count < MAX_TICKS; i++)
        if (moments[i] >= r->axis_first && moments[i] <= r->axis_end)
            ticks->axis[ticks->count++] = moments[i];
}

// Ticks in the order of the axis: a repeated stretch adds its second
// pass's ticks out of order.
void sort_ticks(Ticks *ticks)
{
    // An insertion sort over at most 24 ticks that are nearly in order.
    for (int i = 1; i < ticks->count; i++)
        for (int j = i; j > 0 && ticks->axis[j - 1] > ticks->axis[j]; j--) {
            int64_t a = ticks->axis[j];
            ticks->axis[j] = ticks->axis[j - 1];
            ticks->axis[j - 1] = a;
        }
}

// Ticks on round local times: minutes to days, or months for long spans.
void make_ticks(const LogReport *r, Ticks *ticks)
{
    // Steps in minutes, from one minute to 28 days. The first step that splits the span into at
    // most 8 intervals is used; if none does, the last is used.
    static const int64_t STEPS[] = {1,   2,   5,   10,   15,   30,    60,    120,
                                    180, 360, 720, 1440, 2880, 10080, 20160, 40320};
    int64_t span = r->axis_end - r->axis_first;
    ticks->count = 0;
    LocalTime t;
    // Axis minutes are multiplied by 60 to get seconds. local_first and local_end are local
    // minutes.
    clock_local_time(r->axis_first * 60, &t);
    int64_t local_first = local_minutes(&t);
    clock_local_time(r->axis_end * 60, &t);
    int64_t local_end = local_minutes(&t);
    // An empty span gets a single tick at axis_first, which column_position puts in the middle.
    if (span <= 0) {
        ticks->axis[0] = r->axis_first;
        ticks->count = 1;
    } else if (span > 120 * 1440) {
        // First days of months, every k months.
        local_time_of(local_first, &t);
        // A rough month count sets the spacing. For 400 days: 576000 / 43200 + 1 = 14 months, so
        // every 2nd month, giving ticks in January, March, May, and so on.
        int months = (int)(span / (30 * 1440)) + 1;
        int every = months <= 10 ? 1 : months <= 20 ? 2 : months <= 30 ? 3 : months <= 60 ? 6 : 12;
        int y = t.year;
        int m = t.month;
        // Starts at the first day of the month after the one local_first falls in. The loop ends
        // once a month start passes the end by more than a day, or when the ticks are full.
        while (ticks->count < MAX_TICKS) {
            m++;
            if (m > 12) {
                m = 1;
                y++;
            }
            if ((m - 1) % every != 0)
                continue;
            LocalTime first = {y, m, 1, 0, 0, 0};
            int64_t local = local_minutes(&first);
            if (local > local_end + 1440)
                break;
            add_local_tick(r, ticks, local);
        }
    } else {
        // For example, with a span of 600 minutes: 600 / 60 = 10 is more than 8, but 600 / 120 = 5
        // is not, so ticks fall every 120 local minutes, counted from the epoch's midnight.
        int64_t step = STEPS[0];
        for (int64_t s : STEPS) {
            step = s;
            if (span / s <= 8)
                break;
        }
        // A repeated stretch of local time holds its ticks twice.
        for (int64_t local = (local_first + step - 1) / step * step;
             local <= local_end + 120 && ticks->count < MAX_TICKS; local += step)
            add_local_tick(r, ticks, local);
    }
    sort_ticks(ticks);
    // Labels are made after sorting so that each label stays with its moment. For spans over 4320
    // minutes only the date is kept, and write_axis then leaves out the second line.
    for (int i = 0; i < ticks->count; i++) {
        clock_local_time(ticks->axis[i] * 60, &t);
        std::snprintf(ticks->label[i][0], sizeof ticks->label[i][0], "%04d/%02d/%02d", t.year,
                      t.month, t.day);
        std::snprintf(ticks->label[i][1], sizeof ticks->label[i][1], "%02d:%02d", t.hour, t.minute);
        if (span > 3 * 1440)
            ticks->label[i][1][0] = '\0';
    }
}

// Runs of columns where `has` holds, as rectangles.
void write_runs(TextFile *page, const ChartColumn *cols, bool (*has)(const ChartColumn *),
                const char *cls, int y, int height, const char *title)
{
    // Consecutive columns become one rectangle, and c jumps past the run. For example, columns 3
    // to 7 give x = PLOT_LEFT + 3 and a width of 5.
    for (int c = 0; c < CHART_COLUMNS; c++) {
        if (!has(&cols[c]))
            continue;
        int end = c;
        while (end + 1 < CHART_COLUMNS && has(&cols[end + 1]))
            end++;
        text_printf(page,
                    "<rect class=\"%s\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"><title>%s"
                    "</title></rect>\n",
                    cls, PLOT_LEFT + c, y, end - c + 1, height, title);
        c = end;
    }
}

bool is_missed(const ChartColumn *c)
{
    // A missed mark counts only in a column that holds no reading at all, fresh or repeated.
    return (c->flags & COLUMN_MISSED) != 0 && c->fresh == 0 && c->stale == 0;
}

bool has_network_fault(const ChartColumn *c)
{
    return (c->flags & COLUMN_NO_REPLY) != 0;
}

bool has_meter_fault(const ChartColumn *c)
{
    return c->meter_fault > 0 || (c->flags & COLUMN_METER_FAULT) != 0;
}

struct Series {
    double first, last, lo, hi, stale;
};

// A nonzero rate picks the rate fields. Zero picks the total fields.
Series series_of(const ChartColumn *c, int rate)
{
    if (rate)
        return {c->rate_first, c->rate_last, c->rate_min, c->rate_max, c->stale_rate};
    return {c->total_first, c->total_last, c->total_min, c->total_max, c->stale_total};
}

// The line of fresh readings: each column from its first value through its
// minimum and maximum to its last. It is broken where windows were missed,
// where only repeated readings lie between (drawn dashed), and before a
// fall of the total.
void write_line(TextFile *page, const ChartColumn *cols, const Scale *s, int rate)
{
    text_printf(page, "<path class=\"line\" d=\"");
    // prev is the last column with fresh readings, or -1 before the first one.
    int prev = -1;
    bool between_clear = true;
    for (int c = 0; c < CHART_COLUMNS; c++) {
        const ChartColumn *col = &cols[c];
        // Columns without fresh readings draw nothing. A no-reply or missed mark among them stops
        // the next fresh column from joining the line.
        if (col->fresh == 0) {
            if (col->flags & (COLUMN_NO_REPLY | COLUMN_MISSED))
                between_clear = false;
            continue;
        }
        Series v = series_of(col, rate);
        // L continues the current subpath and M starts a new one. On the total chart a column
        // flagged with a decrease always starts anew.
        bool join = prev >= 0 && between_clear && !(col->flags & COLUMN_DECREASE && !rate);
        text_printf(page, "%s%.1f %.1f", join ? "L" : "M", x_of(c), y_of(s, v.first));
        // Each column is drawn as one vertical stroke: first value, then down or up to the minimum
        // and maximum, then to the last value.
        if (v.hi > v.lo)
            text_printf(page, "V%.1fV%.1f", y_of(s, v.lo), y_of(s, v.hi));
        text_printf(page, "V%.1f", y_of(s, v.last));
        prev = c;
        // Repeated readings in this column keep the next fresh column from joining, so the dashed
        // stretch is not bridged by a solid line.
        between_clear = !(col->stale > 0);
    }
    text_printf(page, "\"/>\n");
}

// Repeated readings (the network fault): dashed, at the value repeated.
void write_stale(TextFile *page, const ChartColumn *cols, const Scale *s, int rate)
{
    text_printf(page, "<path class=\"stale\" d=\"");
    bool pen = false;
    double last_y = 0;
    for (int c = 0; c < CHART_COLUMNS; c++) {
        const ChartColumn *col = &cols[c];
        // Only no-reply columns with no fresh reading are drawn. Any other column lifts the pen.
        if (!(col->flags & COLUMN_NO_REPLY) || col->fresh > 0) {
            pen = false;
            continue;
        }
        double y = y_of(s, series_of(col, rate).stale);
        // A new subpath starts after a gap or when the repeated value changes, so a change shows
        // as a jump, not a slope.
        if (!pen || y != last_y)
            text_printf(page, "M%.1f %.1f", x_of(c) - 0.5, y);
        // Each segment spans the whole pixel, from PLOT_LEFT + c to PLOT_LEFT + c + 1.
        text_printf(page, "H%.1f", x_of(c) + 0.5);
        pen = true;
        last_y = y;
    }
    text_printf(page, "\"/>\n");
}

void write_axis(TextFile *page, const LogReport *r, const Ticks *ticks)
{
    int bottom = PLOT_TOP + PLOT_HEIGHT;
    for (int i = 0; i < ticks->count; i++) {
        // Ticks use column_position, the same mapping the columns use, so grid lines meet the data
        // they label.
        double x = PLOT_LEFT + column_position(r, (double)ticks->axis[i]) + 0.5;
        text_printf(page, "<line class=\"grid\" x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\"/>\n", x,
                    x, PLOT_TOP, bottom + 4);
        text_printf(page, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s", x, bottom + 16,
                    ticks->label[i][0]);
        if (ticks->label[i][1][0] != '\0')
            text_printf(page, "<tspan x=\"%.1f\" dy=\"12\">%s</tspan>", x, ticks->label[i][1]);
        text_printf(page, "</text>\n");
    }
    // One dashed line per recorded set-back of the clock, with its amount in a hover title.
    for (int i = 0; i < r->clock.count; i++) {
        double x = PLOT_LEFT + column_position(r, (double)r->clock.axis[i]) + 0.5;
        char amount[32];
        if (r->clock.minutes[i] == 60)
            std::snprintf(amount, sizeof amount, "an hour");
        else
            std::snprintf(amount, sizeof amount, "%lld minutes", (long long)r->clock.minutes[i]);
        text_printf(page,
                    "<line class=\"clockback\" x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\">"
                    "<title>clock set back %s: the rows after this line repeat %s of local "
                    "time</title></line>\n",
                    x, x, PLOT_TOP, bottom, amount, amount);
    }
}

void write_chart(TextFile *page, const LogReport *r, const MeterSummary *m, const Ticks *ticks,
                 int rate)
{
    double step;
    // Each chart gets its own scale, taken from this identifier's summary range for the chosen
    // series.
    Scale s = rate ? scale_of(m->rate_min, m->rate_max, &step)
                   : scale_of(m->total_min, m->total_max, &step);
    const ChartColumn *cols = m->columns;
    text_printf(page,
                "<svg class=\"chart %s\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"%s of %s\">\n",
                rate ? "rate" : "total", CHART_WIDTH, PLOT_TOP + PLOT_HEIGHT + AXIS_HEIGHT,
                CHART_WIDTH, PLOT_TOP + PLOT_HEIGHT + AXIS_HEIGHT, rate ? "rate of flow" : "total",
                m->id);
    text_printf(page, "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n",
                PLOT_LEFT, PLOT_TOP, CHART_COLUMNS, PLOT_HEIGHT);
    // Elements are painted in document order. Missed bands go under the grid and the lines, and
    // the fault strips and fall marks go on top.
    write_runs(page, cols, is_missed, "missed", PLOT_TOP, PLOT_HEIGHT, "missed windows");
    int steps = grid_steps(&s, step);
    for (int k = 0; k <= steps; k++) {
        double v = s.lo + k * step;
        double y = y_of(&s, v);
        text_printf(page,
                    "<line class=\"grid\" x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\"/>"
                    "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.10g</text>\n",
                    PLOT_LEFT, PLOT_LEFT + CHART_COLUMNS, y, y, PLOT_LEFT - 4, y + 4,
                    std::fabs(v) < step / 1e6 ? 0.0 : v);
    }
    text_printf(page,
                "<text x=\"12\" y=\"%d\" transform=\"rotate(-90 12 %d)\" "
                "text-anchor=\"middle\">%s</text>\n",
                PLOT_TOP + PLOT_HEIGHT / 2, PLOT_TOP + PLOT_HEIGHT / 2,
                rate ? "rate of flow" : "total");
    write_axis(page, r, ticks);
    write_stale(page, cols, &s, rate);
    write_line(page, cols, &s, rate);
    write_runs(page, cols, has_network_fault, "nofault", PLOT_TOP + PLOT_HEIGHT - STRIP, STRIP,
               "network fault: the last reading repeated");
    write_runs(page, cols, has_meter_fault, "meterfault", PLOT_TOP, STRIP, "meter fault");
    // Fall marks appear only on the total chart: a downward triangle with its tip at y 22 in each
    // flagged column.
    if (!rate)
        for (int c = 0; c < CHART_COLUMNS; c++)
            if (cols[c].flags & COLUMN_DECREASE)
                text_printf(page,
                            "<path class=\"fall\" d=\"M%.1f %d l-5 -9 h10 z\"><title>total "
                            "decreased</title></path>\n",
                            x_of(c), PLOT_TOP + 12);
    text_printf(page, "</svg>\n");
}

void write_summary_row(TextFile *page, const MeterSummary *m)
{
    char first[32];
    char last[32];
    format_time(first, sizeof first, &m->first);
    format_time(last, sizeof last, &m->last);
    // Availability is the share of fresh rows. It shows as 100 when there are no rows, though
    // write_page passes only identifiers that have rows.
    double availability = m->rows ? 100.0 * (double)m->fresh_rows / (double)m->rows : 100;
    // Never shown as 100 % unless every row is fresh.
    double shown = std::floor(availability * 10) / 10;
    // The link's #m<id> is the id of the identifier's chart section in write_page.
    text_printf(page, "<tr><td class=\"id\"><a href=\"#m%s\">%s</a></td><td class=\"id\">%s%s</td>",
                m->id, m->id, m->units, m->units_changed ? " (changed)" : "");
    text_printf(page, "<td>%s</td><td>%s</td><td>%ld</td>", first, last, m->rows);
    // The cell is marked bad whenever any row is not fresh.
    text_printf(page, "<td%s>%.1f %%</td>", m->fresh_rows < m->rows ? " class=\"bad\"" : "", shown);
    if (m->longest_fault_run > 0) {
        char start[32];
        format_time(start, sizeof start, &m->longest_fault_start);
        text_printf(page, "<td class=\"bad\">%ld rows from %s</td>", m->longest_fault_run, start);
    } else {
        text_printf(page, "<td>0</td>");
    }
    text_printf(page, "<td%s>%ld</td>", m->meter_fault_rows ? " class=\"bad\"" : "",
                m->meter_fault_rows);
    if (m->decreases > 0)
        text_printf(page, "<td class=\"bad\">%ld (largest fall %.3f)</td>", m->decreases,
                    m->biggest_fall);
    else
        text_printf(page, "<td>0</td>");
    // Missed windows can only be counted with a known period. Without one the cell reads
    // "unknown".
    if (m->period_seconds > 0)
        text_printf(page, "<td%s>%ld</td>", m->missed_windows ? " class=\"bad\"" : "",
                    m->missed_windows);
    else
        text_printf(page, "<td>unknown</td>");
    // Consumption cells close the row and line up with the headings from write_use_headings.
    write_use_cells(page, m);
    text_printf(page, "</tr>\n");
}

// The names of the logs that could be read (unopened 0) or not (1).
void write_log_names(TextFile *page, const LogReport *r, char unopened)
{
    const ReportOptions *o = &r->options;
    int written = 0;
    for (int i = 0; i < o->log_count; i++) {
        // unopened holds one flag per log, 0 or 1, compared here with the argument. Matching names
        // are joined with commas, each escaped inside code.
        if (r->unopened[i] != unopened)
            continue;
        text_printf(page, "%s<code>", written++ == 0 ? "" : ", ");
        write_escaped(page, o->log_paths[i]);
        text_printf(page, "</code>");
    }
}

// Logs asked for that could not be read, before anything else: the page
// shows less than was asked for.
void write_unread(TextFile *page, const LogReport *r)
{
    if (r->unopened_files == 0)
        return;
    text_printf(page, "<p class=\"unread\"><strong>Could not be read</strong> (left out of "
                      "this page): ");
    write_log_names(page, r, 1);
    text_printf(page, ".</p>\n");
}

void write_about(TextFile *page, const LogReport *r)
{
    const ReportOptions *o = &r->options;
    // The notice of unread logs comes first, then the source line, then the time span.
    write_unread(page, r);
    text_printf(page, "<p>From ");
    write_log_names(page, r, 0);
    text_printf(page, ": %ld rows read, %ld shown", r->rows_read, r->rows_kept);
    if (r->damaged_lines > 0)
        text_printf(page, ", %ld damaged lines skipped", r->damaged_lines);
    if (r->rows_without_moment > 0)
        text_printf(page, ", %ld rows stamped with a local time that did not exist skipped",
                    r->rows_without_moment);
    long unreadable = 0;
    // Only selected identifiers add to the count of rows left out of the charts.
    for (int i = 0; i < r->meter_count; i++)
        if (r->meters[i].selected)
            unreadable += r->meters[i].unreadable;
    if (unreadable > 0)
        text_printf(page,
                    "; %ld rows with a total or rate of inf or nan are left out of the charts",
                    unreadable);
    text_printf(page, ".</p>\n");
    // The span shown runs from axis_first to axis_last, with minutes converted to seconds for
    // clock_local_time.
    if (r->has_rows) {
        char first[32];
        char last[32];
        LocalTime t;
        clock_local_time(r->axis_first * 60, &t);
        format_time(first, sizeof first, &t);
        clock_local_time(r->axis_last * 60, &t);
        format_time(last, sizeof last, &t);
        text_printf(page, "<p>Local time %s to %s, in the zone ", first, last);
        write_escaped(page, clock_zone_name());
        text_printf(page, ".");
        if (r->period_seconds > 0)
            text_printf(page, " Period %d s (%s).", (int)r->period_seconds,
                        o->period_seconds ? "from the site list" : "seen in the rows");
        if (r->clock.count > 0)
            text_printf(page,
                        " The clock was set back %d time%s (a repeated stretch of local time, "
                        "kept in file order).",
                        r->clock.count, r->clock.count == 1 ? "" : "s");
        text_printf(page, "</p>\n");
    } else {
        text_printf(page, "<p>Local times in the zone ");
        write_escaped(page, clock_zone_name());
        text_printf(page, ".</p>\n");
    }
    if (r->meters_left_out)
        text_printf(page, "<p>More than %d identifiers: the rest are left out.</p>\n", MAX_METERS);
}

// The colours named match the classes in STYLE.
const char LEGEND[] =
    "<p>Blue: readings (each pixel column spans its lowest and highest value). "
    "Grey dashes and an orange strip: the network fault (the last reading repeated). "
    "Red strip: the meter fault. Grey band: missed windows. "
    "Red triangle: the total decreased. Purple dashes: the clock set back an hour.</p>\n";

} // namespace

bool write_page(const LogReport *r, const char *path)
{
    TextFile page;
    // false is returned before anything is written when the file cannot be opened.
    if (!text_open(&page, path, "wt"))
        return false;
    text_printf(&page,
                "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<title>Meter report</title>\n<style>\n%s</style>\n</head>\n<body>\n",
                STYLE);
    text_printf(&page, "<h1>Meter report</h1>\n");
    write_about(&page, r);
    text_printf(&page, "<h2>Summary</h2>\n<table class=\"summary\">\n<thead><tr><th>Meter_ID</th>"
                       "<th>Units</th><th>First row</th><th>Last row</th><th>Rows</th>"
                       "<th>Availability</th><th>Longest network-fault run</th>"
                       "<th>Meter-fault rows</th><th>Decreasing totals</th>"
                       "<th>Missed windows</th>");
    write_use_headings(&page);
    text_printf(&page, "</tr></thead>\n<tbody>\n");
    // Only selected identifiers with rows are listed, in the array's order.
    for (int i = 0; i < r->meter_count; i++)
        if (r->meters[i].selected && r->meters[i].rows > 0)
            write_summary_row(&page, &r->meters[i]);
    text_printf(&page, "</tbody>\n</table>\n<h2>Charts</h2>\n%s", LEGEND);
    write_use_legend(&page);
    Ticks ticks;
    // Ticks are made once and shared by every chart, as all charts use the one time axis.
    make_ticks(r, &ticks);
    for (int i = 0; i < r->meter_count; i++) {
        const MeterSummary *m = &r->meters[i];
        if (!m->selected || m->rows == 0)
            continue;
        // The section's id, m<id>, is the target of the summary table's link.
        text_printf(&page,
                    "<section class=\"meter\" id=\"m%s\">\n<h3>%s: total in %s, rate of flow "
                    "in %s per the meter's time unit</h3>\n",
                    m->id, m->id, m->units, m->units);
        write_chart(&page, r, m, &ticks, 0);
        write_use_chart(&page, m);
        write_chart(&page, r, m, &ticks, 1);
        text_printf(&page, "</section>\n");
    }
    text_printf(&page, "</body>\n</html>\n");
    // The result comes from the flush. The file is closed whatever the flush returned.
    bool written = text_flush(&page);
    text_close(&page);
    return written;
}
