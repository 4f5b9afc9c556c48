// One run at a time on a state file: the lock is taken on STATE.lock, a
// file beside the state that is never replaced (the state itself is
// renamed over at every change, and a lock on it would go with the old
// file).
#pragma once

#include "platform/file_lock.h"

// The exit status of a run that found the state in use by another run:
// EX_TEMPFAIL, try again later.
enum { EXPORT_STATUS_BUSY = 75 };

// The environment variable through which a script that holds the lock
// across its loop hands it to the runs it starts: the number of its
// descriptor of STATE.lock (Linux).
#define EXPORT_LOCK_ENV "METER_EXPORT_LOCK_FD"

// Takes the lock of state_path for the rest of the run. Returns 0, or the
// exit status with the reason on standard error.
int export_lock_state(const char *state_path, FileLock *lock);
