// Text-mode files on Linux, with the translations of a Windows C runtime.
#include "platform/text_file.h"

#include "platform/linux/crlf_format.h"

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

bool text_open(TextFile *file, const char *path, const char *mode)
{
    file->fp = nullptr;
    file->at_end = 0;
    // Translation is done here, so the file itself is opened in binary. A
    // new file is appended to as well: a cut-back then never leaves a hole.
    int flags;
    const char *binary_mode;
    if (mode[0] == 'r') {
        flags = O_RDONLY;
        binary_mode = "rb";
    } else if (mode[0] == 'a' && mode[1] == 'e') {
        flags = O_WRONLY | O_APPEND; // fails when the file does not exist
        binary_mode = "ab";
    } else if (mode[0] == 'a') {
        flags = O_WRONLY | O_CREAT | O_APPEND;
        binary_mode = "ab";
    } else if (mode[0] == 'w' && mode[1] == 'x') {
        flags = O_WRONLY | O_CREAT | O_EXCL | O_APPEND; // fails when the file exists
        binary_mode = "ab";
    } else if (mode[0] == 'w') {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        binary_mode = "wb";
    } else {
        return false;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a program at its other
    // end, perhaps for ever; what is not a regular file is refused before
    // anything is read from or written to it.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file->fp = fdopen(fd, binary_mode);
    if (file->fp != nullptr)
        return true;
    close(fd);
    // A file this call made but could not set up is not left behind: it
    // would be taken for one that already exists.
    if ((flags & O_EXCL) != 0)
        unlink(path);
    return false;
}

bool text_is_open(const TextFile *file)
{
    return file->fp != nullptr;
}

namespace
{

enum { CTRL_Z = 0x1A };

// Next byte of the file as text mode delivers it: CR LF as LF, EOF at 1A.
// A file is read by one thread at a time: no lock is taken for each byte.
int text_getc(TextFile *file)
{
    if (file->at_end)
        return EOF;
    int c = getc_unlocked(file->fp);
    if (c == CTRL_Z || c == EOF) {
        file->at_end = 1;
        return EOF;
    }
    if (c == '\r') {
        int next = getc_unlocked(file->fp);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, file->fp);
    }
    return c;
}

} // namespace

bool text_read_line(TextFile *file, char *line, int size)
{
    int used = 0;
    while (used < size - 1) {
        int c = text_getc(file);
        if (c == EOF)
            break;
        line[used++] = (char)c;
        if (c == '\n')
            break;
    }
    line[used] = '\0';
    return used > 0;
}

int text_read_bytes(TextFile *file, char *buffer, int size)
{
    if (size <= 0)
        return 0;
    return (int)std::fread(buffer, 1, (size_t)size, file->fp);
}

void text_printf(TextFile *file, const char *format, ...)
{
    char text[TEXT_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    int length = format_print(text, format, args);
    va_end(args);
    if (length < 0)
        return;
    char crlf[2 * TEXT_PRINT_SIZE];
    std::fwrite(crlf, 1, (size_t)to_crlf(text, length, crlf), file->fp);
}

bool text_flush(TextFile *file)
{
    if (std::fflush(file->fp) == 0 && !std::ferror(file->fp))
        return true;
    __fpurge(file->fp); // what the system refused is not tried again
    std::clearerr(file->fp);
    return false;
}

int64_t text_size(TextFile *file)
{
    struct stat st;
    if (fstat(fileno(file->fp), &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

bool text_seek(TextFile *file, int64_t offset)
{
    file->at_end = 0;
    return fseeko(file->fp, (off_t)offset, SEEK_SET) == 0;
}

bool text_truncate(TextFile *file, int64_t size)
{
    __fpurge(file->fp);
    std::clearerr(file->fp);
    if (ftruncate(fileno(file->fp), (off_t)size) != 0)
        return false;
    return fseeko(file->fp, 0, SEEK_END) == 0;
}

bool text_sync(TextFile *file)
{
    bool flushed = text_flush(file);
    return fsync(fileno(file->fp)) == 0 && flushed;
}

bool text_sync_folder(const char *path)
{
    // The folder is the part of path before its last slash.
    char folder[4096];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else if (slash == path) {
        std::snprintf(folder, sizeof folder, "/");
    } else {
        if (slash - path >= (long)sizeof folder)
            return false;
        std::snprintf(folder, sizeof folder, "%.*s", (int)(slash - path), path);
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool text_remove(const char *path)
{
    return unlink(path) == 0;
}

void text_close(TextFile *file)
{
    if (file->fp != nullptr)
        std::fclose(file->fp);
    file->fp = nullptr;
}
