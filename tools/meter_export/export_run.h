// One run of meter-export over the logs given, oldest first.
#pragma once

#include <cstdint>

struct ExportOptions {
    const char *prom_out;    // --prom OUT, or null
    int influx;              // --influx
    int commit;              // --commit
    const char *state_path;  // --state FILE, or null
    const char *token;       // --commit --token T: the batch to commit
    const char *token_file;  // --influx --token-file F: where the batch's token goes
    int reset;               // --reset-to TIME
    int64_t reset_to_utc;    // its moment
    const char *site;        // --site NAME, or null
    long max_rows;           // --max-rows N: rows in one batch, 0 for all
    const char *const *logs; // the logs, oldest first
    int log_count;
};

// Each returns the process's exit status: 0 when all went well, 1 when
// something could not be done (the message is on standard error), and
// EXPORT_STATUS_BUSY (export_lock.h) when another run holds the state.
int export_prom(const ExportOptions *options);
int export_influx(const ExportOptions *options);
int export_commit(const ExportOptions *options);
int export_reset(const ExportOptions *options);
