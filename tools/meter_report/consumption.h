// Consumption: each meter's use per local day or month, from the running
// totals of its fresh readings, with the quality of every figure.
//
// Rows of one identifier are fed in file order with their UTC moments; a
// figure is handed out as soon as its interval closes, so only the state
// of each identifier is kept, never the rows.
#pragma once

#include "meter_log/log_reader.h"

#include <cstdint>

enum ConsumptionKind { CONSUMPTION_NONE, CONSUMPTION_DAY, CONSUMPTION_MONTH };

// How sure a figure is, worst last: a figure is as good as the register at
// its worse end.
enum FigureQuality {
    FIGURE_ACTUAL,      // both ends read, or interpolated within a period of a reading
    FIGURE_ESTIMATED,   // an end interpolated across a longer gap (gap_seconds)
    FIGURE_MIXED_UNITS, // the unit word changed: no sum
    FIGURE_MISSING,     // an end with no reading on one side, or across too long a gap
};

enum FigureFlags {
    FIGURE_WRAPPED = 1,     // the counter went past its end and on from zero: counted
    FIGURE_RESET = 2,       // the total fell otherwise: use is a lower bound
    FIGURE_METER_FAULT = 4, // a reading used carried the meter fault
};

struct ConsumptionRules {
    ConsumptionKind kind;
    int64_t period_seconds;  // readings this close to a boundary are as good as one at it
    int64_t max_gap_seconds; // the longest gap interpolated across
};

struct ConsumptionFigure {
    const char *meter_id;
    int32_t meter_id_value;
    const char *units;
    LocalTime start_local, end_local; // local midnights (or the first of a month)
    int64_t start_utc, end_utc;
    int has_start_register, has_end_register;
    double start_register, end_register;
    int has_use;
    double use;
    FigureQuality quality;
    int flags;           // FigureFlags
    int64_t gap_seconds; // the longest gap interpolated across at either end; 0 when none
    long fresh_readings; // readings within the interval
    int has_night_flow, has_max_flow;
    double night_flow; // the lowest rate of flow from 02:00 to 04:00 local
    double max_flow;
};

typedef void (*FigureHandler)(const ConsumptionFigure *figure, void *context);

// A register value at an interval boundary.
struct BoundaryRegister {
    int has_value;
    double value;
    FigureQuality quality;
    int64_t gap_seconds;
    int reset; // the total fell across it: nothing known at the boundary
    int flags; // FigureFlags of the readings it came from
};

// One identifier's state.
struct MeterConsumption {
    char meter_id[16];
    int32_t meter_id_value;
    int started;
    // The last fresh reading.
    int64_t last_utc;
    double last_value;
    char last_units[16];
    int last_flags;
    // The open interval.
    LocalTime start_local, end_local;
    int64_t start_utc, end_utc;
    BoundaryRegister start;
    double completed;     // use of the parts before the last fall
    double segment_start; // where the running part began
    int has_segment;
    double step_from; // the register the next step starts from
    char units[16];
    int mixed_units;
    int flags;
    long fresh_readings;
    int has_night_flow, has_max_flow;
    double night_flow, max_flow;
    double largest_use; // of one interval so far: what is plausible in one
};

void meter_consumption_start(MeterConsumption *meter);

// The next row of this identifier, in file order, at its UTC moment. Rows
// with the network fault, and rows going back in time, are no readings.
void meter_consumption_row(MeterConsumption *meter, const ConsumptionRules *rules,
                           const LogRow *row, int64_t utc, FigureHandler handler, void *context);

// The end of the log: the open interval is handed out, missing its end.
void meter_consumption_finish(MeterConsumption *meter, FigureHandler handler, void *context);

// The local start of the interval holding a local time, and the start of
// the interval after one that starts at `start`.
void interval_start_of(ConsumptionKind kind, const LocalTime *t, LocalTime *start);
void interval_after(ConsumptionKind kind, const LocalTime *start, LocalTime *next);

// The UTC moment of a local interval boundary: its first moment, or, on a
// night the clocks skip it, the first local minute after it that exists
// (which *local is then moved to).
int64_t boundary_utc(LocalTime *local);
