// Replacing a file whole on Windows: commit, then a move that replaces.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

std::FILE *file_create_new(const char *path)
{
    int fd = -1;
    if (_sopen_s(&fd, path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                 _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    std::FILE *file = _fdopen(fd, "wb");
    if (file == nullptr)
        _close(fd);
    return file;
}

bool file_sync(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return false;
    return _commit(_fileno(file)) == 0;
}

bool file_replace(const char *from, const char *to)
{
    // A plain rename refuses to replace a file that exists.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void stdout_binary(void)
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
