// File locks on Windows: LockFileEx on a handle of the lock file.
#include "platform/file_lock.h"

#include <windows.h>

FileLockResult file_lock_take(FileLock *lock, const char *path, const char *)
{
    lock->handle = -1;
    lock->own = 0;
    // Read access is enough for the lock; sharing everything lets a script
    // hold the file open for writing (its own lock) while this run locks it.
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FILE_LOCK_FAILED;
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? FILE_LOCK_BUSY
                                                                          : FILE_LOCK_FAILED;
    }
    lock->handle = (intptr_t)file;
    lock->own = 1;
    return FILE_LOCK_TAKEN;
}

void file_lock_release(FileLock *lock)
{
    if (lock->handle != -1 && lock->own)
        CloseHandle((HANDLE)lock->handle); // closing the handle ends its lock
    lock->handle = -1;
    lock->own = 0;
}
