// Replacing a file whole on Linux: fsync, rename, fsync of the folder.
#include "platform/file_replace.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool file_sync(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return false;
    return fsync(fileno(file)) == 0;
}

bool file_replace(const char *from, const char *to)
{
    if (rename(from, to) != 0)
        return false;
    // The rename lasts once the folder that holds the name is on disk.
    char folder[4096];
    const char *slash = std::strrchr(to, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else {
        size_t length = (size_t)(slash - to);
        if (length >= sizeof folder)
            return true;
        std::memcpy(folder, to, length);
        folder[length == 0 ? 1 : length] = '\0';
        if (length == 0)
            folder[0] = '/';
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

void stdout_binary(void) {}
