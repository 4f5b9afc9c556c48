// Replacing a file whole on Linux: fsync, rename, fsync of the folder.
#include "platform/file_replace.h"

#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

std::FILE *file_create_new(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE *file = fdopen(fd, "wb");
    if (file == nullptr)
        close(fd);
    return file;
}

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
    // The rename lasts once the folder that holds the name is on disk; the
    // new content is there already.
    text_sync_folder(to);
    return true;
}

void stdout_binary(void) {}
