// Passing over rotated logs that the store holds already, without reading
// them: only the last row of each is looked at. A push with nothing new
// then costs the same after five years of logs as after one month.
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
