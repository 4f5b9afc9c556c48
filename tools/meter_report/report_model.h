// What meter-report learns from the log: the options it was given, a
// summary per identifier, and per identifier one bucket of readings for
// every pixel column of its charts, so that memory does not grow with the
// log. Time runs along one axis of UTC minutes, each row placed at the
// moment row_moment.h finds for it; labels show local time.
#pragma once

#include "meter_log/log_reader.h"
#include "meter_log/row_moment.h"

#include <cstdint>

constexpr int MAX_FILES = 1024;
constexpr int MAX_METERS = 2048;
constexpr int MAX_METER_FILTER = 64;
constexpr int CHART_COLUMNS = 800; // pixel columns of every chart
constexpr int CHART_WIDTH = 960;   // every chart's width in pixels, axis included
constexpr int PLOT_LEFT = 100;     // where every chart's plot begins
constexpr int GAP_KINDS = 8;       // distinct steps between rows kept per identifier
constexpr int MAX_CLOCK_CHANGES = 64;

struct ReportOptions {
    const char *sites_path; // null when not given
    const char *out_path;
    const char *log_paths[MAX_FILES];
    int log_count;
    int64_t from_minute; // local minutes of the first and last minute kept
    int64_t to_minute;
    int32_t meter_filter[MAX_METER_FILTER];
    int meter_filter_count; // 0: every identifier
    int32_t period_seconds; // from --sites, 0 when not given
    const char *zone;       // --zone NAME, or null
    int list_moments;       // --list-moments: each row's moment on standard output

    // The consumption table: its ConsumptionKind (0 for none), its file
    // (null when not asked for), and the longest gap interpolated across.
    int consumption_kind;
    const char *csv_path;
    int64_t max_gap_seconds;
};

// The local minute of a row as one number, counted as if every day had 24
// hours: for the dates asked for, which are local, and for ticks on round
// local times.
int64_t local_minutes(const LocalTime *t);
void local_time_of(int64_t minutes, LocalTime *t);

// Where the clocks were set back (a repeated stretch of local time), for
// a line on the charts: the axis minute and by how many minutes.
struct ClockChanges {
    int count;
    int64_t axis[MAX_CLOCK_CHANGES];
    int64_t minutes[MAX_CLOCK_CHANGES];
};

struct StepCount {
    int64_t minutes;
    long count;
};

struct MeterSummary {
    int32_t id_value;
    char id[16];
    char units[16];
    int units_changed;
    int selected;
    // Rows within the report.
    long rows;
    long fresh_rows; // without the network fault
    long meter_fault_rows;
    long unreadable; // totals or rates of inf or nan
    long fault_run;
    long longest_fault_run;
    LocalTime longest_fault_start;
    LocalTime fault_run_start;
    long decreases;
    double biggest_fall;
    LocalTime first;
    LocalTime last;
    double last_total;
    int has_total;
    int64_t last_axis;
    StepCount steps[GAP_KINDS];
    int rows_this_minute;
    int most_in_a_minute;
    double total_min, total_max, rate_min, rate_max;
    int has_values;
    // Filled by the second pass.
    int32_t period_seconds; // the report's; 0 when unknown
    long missed_windows;
    int binned; // the last row binned, for the step to the next
    int64_t binned_axis;
    int64_t binned_utc;
    int binned_in_minute; // rows binned before this one with the same minute
    struct ChartColumn *columns;
    struct ConsumptionBars *bars; // use per day or month, for the page
};

enum ColumnFlags {
    COLUMN_MISSED = 1,      // a missed window falls in this column
    COLUMN_DECREASE = 2,    // the total fell in or just before this column
    COLUMN_NO_REPLY = 4,    // lies before a row with the network fault
    COLUMN_METER_FAULT = 8, // lies before a row with the meter fault
};

struct ChartColumn {
    int32_t fresh;       // rows without the network fault
    int32_t stale;       // rows with it: the last reading repeated
    int32_t meter_fault; // rows with the meter fault
    int32_t flags;
    double total_first, total_last, total_min, total_max;
    double rate_first, rate_last, rate_min, rate_max;
    double stale_total, stale_rate; // the repeated value
};

struct LogReport {
    ReportOptions options;
    MeterSummary *meters; // count of them, in order of first appearance
    int meter_count;
    int meters_left_out; // identifiers beyond MAX_METERS
    long rows_read;      // every row of the files
    long rows_kept;      // those within the dates and identifiers asked for
    long damaged_lines;
    int unopened_files;
    char unopened[MAX_FILES];      // per log: 1 when it could not be read
    int64_t log_sizes[MAX_FILES];  // per log: its size when the report started
    long rows_without_moment;      // stamped in a skipped or impossible minute
    ClockChanges clock;            // where the clocks were set back
    int64_t axis_first, axis_last; // axis minutes (UTC) of the first and last row
    int64_t axis_end;              // where the charts end: after the last minute's rows
    int has_rows;
    int32_t period_seconds;          // given, or inferred for the whole log; 0 unknown
    int meter_slots[2 * MAX_METERS]; // hash of identifiers: index + 1, 0 empty
    struct ConsumptionScan *consumption;
};

// Windows of the period that opened between two rows' moments a and b
// (UTC seconds, a before b): the schedule opens them at multiples of the
// period of the local time of day, so a stretch the clocks skipped holds
// none and a repeated one holds its windows twice. With a period under a
// minute only whole minutes without a row count, as rows carry minutes.
long windows_between(int32_t period_seconds, int64_t a, int64_t b);

// Where an axis minute lies across the chart columns, 0 to CHART_COLUMNS - 1.
double column_position(const LogReport *report, double axis);

// The period seen in the rows, in seconds: the usual step between rows of
// one identifier, or, when several share a minute, the minute shared among
// the most rows one identifier has in one minute.
int32_t period_of_steps(const StepCount *steps, int most_in_a_minute);
