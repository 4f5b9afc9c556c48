// Replacing a file whole on Windows: commit, then a move that replaces.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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
