// One run of meter-export over the logs given, oldest first.
#pragma once

struct ExportOptions {
    const char *prom_out;    // --prom OUT, or null
    int influx;              // --influx
    int commit;              // --commit
    const char *state_path;  // --state FILE, or null
    const char *site;        // --site NAME, or null
    long max_rows;           // --max-rows N: rows in one batch, 0 for all
    const char *const *logs; // the logs, oldest first
    int log_count;
};

// Each returns the process's exit status: 0 when all went well, 1 when
// something could not be done (the message is on standard error).
int export_prom(const ExportOptions *options);
int export_influx(const ExportOptions *options);
int export_commit(const ExportOptions *options);
