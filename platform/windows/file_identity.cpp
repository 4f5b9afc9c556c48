// Which file a path names on Windows: its volume serial number and file
// index, which hard links share.
#include "platform/file_identity.h"

#include <windows.h>

bool file_identity(const char *path, FileIdentity *identity)
{
    // No access asked for: only the attributes are read, and the file may
    // be open in any way elsewhere. Backup semantics opens a folder too.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known)
        return false;
    identity->volume = (uint64_t)info.dwVolumeSerialNumber;
    identity->file = ((uint64_t)info.nFileIndexHigh << 32) | (uint64_t)info.nFileIndexLow;
    return true;
}
