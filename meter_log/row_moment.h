// The true UTC moment of each row of meter.csv, rows taken in file order.
//
// A row carries only the local date and minute of its cycle, in the zone
// the service ran in (clock.h's zone). A minute shown once is that moment.
// A minute the zone shows twice (the clocks going back by an hour, half an
// hour, at midnight, or a change of standard offset) is split into its two
// passes by order alone: the first pass is the earlier moment, and the
// second pass begins where the earlier moment would go back in time from
// the minute before, or where an identifier comes again at that minute
// during the repeated stretch when the period is as long as the stretch
// (known, or seen in the step from the minute before: with a shorter
// period the passes have other minutes between them). Only the minute
// before and the minute in hand count: a repeated minute elsewhere in the
// log changes nothing.
//
// Several cycles of one minute (a period under a minute, or a clock set
// back a few seconds just after a window) are told apart by the count of
// an identifier's rows at that minute: cycle k of the minute is placed k
// periods after it when the period is known, else k seconds after it, so
// that every cycle of every identifier has a moment of its own.
#pragma once

#include "meter_log/log_reader.h"

#include <cstdint>

enum RowMomentResult {
    ROW_MOMENT_OK,
    ROW_MOMENT_SKIPPED_BY_CLOCKS, // the minute did not exist: the clocks went forward over it
    ROW_MOMENT_NOT_ON_CALENDAR,   // e.g. 2026/02/30
};

// Identifiers counted in the minute in hand; more share the last count.
enum { ROW_MOMENT_SLOTS = 4096 };

struct RowMomentSlot {
    uint32_t minute_mark; // the minute group it was counted in
    int32_t id;
    int32_t rows; // rows of the identifier in this pass of the minute
};

struct RowMoment {
    int32_t period_seconds; // 0: unknown
    int has_minute;
    LocalTime local;       // the minute in hand
    int kind;              // clock_utc_of_local's count for it
    int64_t earlier;       // its moments
    int64_t later;
    int second_pass;       // of a repeated minute
    int64_t minute_utc;    // the moment of the minute in hand, in its pass
    int64_t previous_utc;  // of the minute before it, for "goes back"
    int has_previous;
    uint32_t minute_mark; // counts minute groups, so the slots need no clearing
    RowMomentSlot slots[ROW_MOMENT_SLOTS];
};

void row_moment_start(RowMoment *m, int32_t period_seconds /* 0: unknown */);

// Sets *utc for the next row in file order.
RowMomentResult row_moment_of(RowMoment *m, const LogRow *row, int64_t *utc);
