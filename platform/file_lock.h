// A lock that one process at a time holds on a file: a run that changes a
// file in several steps (read it, write beside it, rename over it) holds
// the lock of a companion file that is never replaced, so that two runs
// never interleave their steps.
#pragma once

#include <cstdint>

struct FileLock {
    intptr_t handle; // descriptor or handle; -1 when no lock is held
    int own;         // this process opened it (else a parent's, handed down)
};

enum FileLockResult {
    FILE_LOCK_TAKEN,  // the lock is held until file_lock_release or the end
    FILE_LOCK_BUSY,   // another process holds it
    FILE_LOCK_FAILED, // the file could not be opened or created
};

// Takes the lock of the file at path, created empty when missing, without
// waiting. handed_down names a lock that a parent process took and handed
// on, or is null: on Linux the number of an inherited descriptor open on
// the same file, locked there with flock (as flock(1) does); a lock handed
// down counts as this process's own. On Windows it is ignored.
FileLockResult file_lock_take(FileLock *lock, const char *path, const char *handed_down);

// Releases a lock this process took; one handed down stays with its owner.
void file_lock_release(FileLock *lock);
