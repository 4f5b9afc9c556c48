// Consumption within meter-report: the figures of every identifier shown,
// worked out row by row during the pass that fills the chart columns, as
// bars for the page and, when asked for, as a table in a CSV file.
#pragma once

#include "consumption.h"
#include "report_model.h"

// The page shows a bar a day up to this many days, else a bar a month.
constexpr int MAX_DAY_BARS = 92;
constexpr int MAX_BARS = CHART_COLUMNS;

struct ConsumptionBar {
    int has_figure;
    int has_use;
    double use;
    FigureQuality quality;
    int flags;
    int64_t gap_seconds;
};

// One identifier's bars, one per interval of the report.
struct ConsumptionBars {
    ConsumptionKind kind;
    LocalTime first; // the start of the first bar's interval
    int count;
    ConsumptionBar *bar;
    double total_use;     // of the figures with a use
    double estimated_use; // the part of it that is estimated
    int lower_bound;      // a reset: the total is at least this
    int no_sum;           // mixed units: no total
    long used;            // figures with a use
};

enum ConsumptionStart { CONSUMPTION_STARTED, CONSUMPTION_NO_MEMORY, CONSUMPTION_CSV_UNWRITABLE };

// Allocates the state of the identifiers and opens the CSV file when one
// is asked for.
ConsumptionStart consumption_begin(LogReport *report);

// The next row of the files, in file order, at its UTC moment; m is its
// identifier's summary, or null when the table of identifiers is full.
void consumption_row(LogReport *report, MeterSummary *m, const LogRow *row, int64_t utc);

// Hands out the figures still open and closes the CSV file. Returns false
// when the CSV file could not be written whole.
bool consumption_end(LogReport *report);

void consumption_free(LogReport *report);
