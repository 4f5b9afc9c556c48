// The state file's lock, taken at the start of a run and kept to its end.
#include "tools/meter_export/export_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Returns 0 when the lock is taken, EXPORT_STATUS_BUSY when another run holds it, and 1 for a name
// too long or any other failure.
int export_lock_state(const char *state_path, FileLock *lock)
{
    char lock_path[4096];
    int length = std::snprintf(lock_path, sizeof lock_path, "%s.lock", state_path);
    // snprintf gives the length it would have written, so a result of 4096 or more means the name
    // was cut: a 4092-character state path plus ".lock" needs 4097 characters and is refused.
    if (length < 0 || length >= (int)sizeof lock_path) {
        std::fprintf(stderr, "meter-export: state file %s has too long a name\n", state_path);
        return 1;
    }
    // getenv yields null when the variable is not set.
    FileLockResult result = file_lock_take(lock, lock_path, std::getenv(EXPORT_LOCK_ENV));
    if (result == FILE_LOCK_TAKEN)
        return 0;
    if (result == FILE_LOCK_BUSY) {
        std::fprintf(stderr,
                     "meter-export: state file %s is in use by another run (it holds %s); "
                     "nothing done, try again later\n",
                     state_path, lock_path);
        return EXPORT_STATUS_BUSY;
    }
    std::fprintf(stderr, "meter-export: cannot lock %s: %s\n", lock_path, std::strerror(errno));
    return 1;
}
