// The state file of --influx --state: how far the store holds the rows.
//
// A position is a moment in UTC and how many rows at that moment are
// behind it; rows are in time order, so every row before the position was
// sent. "sent" is what the store accepted; "pending" is where the last
// batch written ends, with the token of the run that wrote it, and becomes
// "sent" only on --commit with that token.
//
// The file is text, replaced whole on every change:
//   meter-export state 1
//   sent 1793750400 100
//   pending 1793754000 100 5f0c2a9e71d3b846
#pragma once

#include "tools/meter_export/export_token.h"

#include <cstdint>

struct ExportPosition {
    int64_t utc;      // rows before this moment are behind the position
    long rows_at_utc; // and so many rows at this moment
};

struct ExportState {
    ExportPosition sent;
    int has_pending;
    ExportPosition pending;
    char pending_token[EXPORT_TOKEN_SIZE]; // empty in a file of an older version
};

// A state with nothing sent yet, as a missing state file gives.
void export_state_start(ExportState *state);

// Reads the state; a file that does not exist is a fresh state, at the
// start of the log. Returns false, with why[] saying what is wrong, for a
// file that cannot be read, is not a state file, or holds a number that
// does not fit.
bool export_state_read(const char *path, ExportState *state, char *why, int why_size);

// Replaces the state file whole, through a temporary file named for the
// run's token. Returns false, with why[], if it fails.
bool export_state_write(const char *path, const ExportState *state, const char *run_token,
                        char *why, int why_size);

// True if a row at utc, the count-th at that moment (from 1), is behind
// position.
bool export_position_covers(const ExportPosition *position, int64_t utc, long count);
