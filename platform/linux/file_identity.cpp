// Which file a path names on Linux: its device and inode.
#include "platform/file_identity.h"

#include <sys/stat.h>

bool file_identity(const char *path, FileIdentity *identity)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    identity->volume = (uint64_t)st.st_dev;
    identity->file = (uint64_t)st.st_ino;
    return true;
}
