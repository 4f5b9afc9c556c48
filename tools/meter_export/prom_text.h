// The latest row of every identifier, as Prometheus text exposition for a
// node exporter's textfile folder: no sample timestamps (the collector
// refuses them), the time of the reading as a gauge of its own.
#pragma once

#include "meter_log/log_reader.h"

#include <cstdint>
#include <cstdio>

enum { PROM_MAX_METERS = 4096 };

struct PromLatest {
    LogRow row;
    int64_t utc;
};

struct PromTable {
    PromLatest latest[PROM_MAX_METERS];
    int count;
    int slot_of[2 * PROM_MAX_METERS]; // hash of meter_id to latest[] + 1; 0 free
    long meters_left_out;             // rows of identifiers beyond PROM_MAX_METERS
};

void prom_table_start(PromTable *table);

// Keeps row as its identifier's latest.
void prom_table_keep(PromTable *table, const LogRow *row, int64_t utc);

// Writes the exposition; site may be null or empty for no site label.
void prom_table_write(PromTable *table, const char *site, std::FILE *out);
