// Passing over the rows that the store holds already, without reading
// them: of a rotated log only the last row is looked at, and in the log
// that holds the position a binary search by time finds where to begin. A
// push with nothing new then costs the same after five years of logs as
// after one month, and late in a month as early in it.
#pragma once

#include <cstdint>

// How many of the logs, counted from the first, hold no row at or after
// before_utc, as their last rows show. A log is counted only when its last
// row has one moment (not one of the hour the clocks show twice) that lies
// before before_utc; the first log that cannot be told so, or cannot be
// opened, ends the count, and it and the logs after it are to be read
// whole. *newest_utc is set to the moment of the last row of the logs
// counted, or INT64_MIN when they hold none.
int logs_before(const char *const *logs, int count, int64_t before_utc, int64_t *newest_utc);

// Where in the log at path reading may begin so that no row at or after
// before_utc is passed over: a byte offset for log_reader_start_at, some
// two hours' rows before the first such row, or 0 (the start). Rows are
// taken to be in time order, as the service writes them; the rows from the
// offset on get the moments a whole read gives them.
int64_t log_offset_before(const char *path, int64_t before_utc);

// The number of lines before byte offset of the file at path, for the line
// numbers of a log read from an offset on; -1 if it cannot be read.
long log_lines_before(const char *path, int64_t offset);
