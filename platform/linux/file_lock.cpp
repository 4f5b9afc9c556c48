// File locks on Linux: flock on a descriptor, which a child inherits.
#include "platform/file_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The descriptor numbered by text, if it is open on the file at path and
// this process may hold its lock (it holds it already, or nobody does).
int handed_down_descriptor(const char *text, const char *path)
{
    if (text == nullptr || *text == '\0')
        return -1;
    char *end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (*end != '\0' || number < 0 || number > 1 << 20)
        return -1;
    int fd = (int)number;
    struct stat held, named;
    if (fstat(fd, &held) != 0 || stat(path, &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return -1;
    // The open file that the parent locked: locking it again through the
    // same open file succeeds at once, where a new open of the file would
    // wait for the parent.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return -1;
    return fd;
}

} // namespace

FileLockResult file_lock_take(FileLock *lock, const char *path, const char *handed_down)
{
    lock->handle = -1;
    lock->own = 0;
    int inherited = handed_down_descriptor(handed_down, path);
    if (inherited >= 0) {
        lock->handle = inherited;
        return FILE_LOCK_TAKEN;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return FILE_LOCK_FAILED;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return FILE_LOCK_BUSY;
    }
    lock->handle = fd;
    lock->own = 1;
    return FILE_LOCK_TAKEN;
}

void file_lock_release(FileLock *lock)
{
    if (lock->handle >= 0 && lock->own)
        close((int)lock->handle); // the lock goes with the last descriptor
    lock->handle = -1;
    lock->own = 0;
}
