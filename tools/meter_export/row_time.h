// The true UTC moment of each row of meter.csv, rows taken in file order.
//
// A row carries only the local date and minute of its cycle. In the hour
// that the clocks show twice when they go back, the row's place in the
// files tells the passes apart: the first pass is daylight time, and once
// the times go back, or a cycle repeats at the same minute, the second
// pass is standard time.
#pragma once

#include "meter_log/log_reader.h"

#include <cstdint>

enum RowTimeResult { ROW_TIME_OK, ROW_TIME_SKIPPED_BY_CLOCKS, ROW_TIME_NOT_ON_CALENDAR };

struct RowTime {
    int64_t previous_utc; // the last row's moment; valid once has_previous
    int has_previous;
    char first_id_at_previous[16]; // the first identifier at previous_utc
    int cycles_share_minutes;      // two cycles were seen at one minute
    // The last local time converted, and what it gave: a cycle's rows
    // share one.
    LocalTime cached_local;
    int cached_count;
    int64_t cached_earlier;
    int64_t cached_later;
};

void row_time_start(RowTime *clock);

// Sets *utc for the next row in file order.
RowTimeResult row_time_of(RowTime *clock, const LogRow *row, int64_t *utc);
