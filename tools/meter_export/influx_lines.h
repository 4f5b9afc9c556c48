// Rows as InfluxDB line protocol, one line per row:
//   meter,meter_id=0017,site=north,unit=GAL reading=123.456,flow_rate=1.5,
//   network_fault=0i,fault=0i 1793750400000000000
// (one line). The time is in nanoseconds. A reading or rate that is
// infinite or not a number has no place in the protocol and is left out.
#pragma once

#include "meter_log/log_reader.h"

#include <cstdint>

enum { INFLUX_LINE_SIZE = 2 * 400 + 512 };

// Writes the row's line, line feed included, at out and returns its
// length. site may be null or empty for no site tag.
int influx_line(char *out, const LogRow *row, const char *site, int64_t utc);

// True if a moment fits the protocol's nanoseconds.
bool influx_time_fits(int64_t utc);
