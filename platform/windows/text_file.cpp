// Text-mode files on Windows: the C runtime's own text mode does the
// translations (CR LF read as LF, a lone CR kept, 1A ends the file; every
// line feed written as CR LF).
#include "platform/text_file.h"

#include "platform/windows/crlf_format.h"

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace
{

// Opens a file for writing in text mode with the given flags (_O_CREAT and
// _O_EXCL: a new file; neither: one that exists), others free to read and
// write it.
std::FILE *open_for_writing(const char *path, int flags, const char *mode)
{
    int fd = -1;
    if (_sopen_s(&fd, path, _O_WRONLY | _O_TEXT | flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    std::FILE *fp = _fdopen(fd, mode);
    if (fp == nullptr) {
        _close(fd);
        // A file made but not opened as a stream is not left behind: it
        // would be taken for one that already exists.
        if ((flags & _O_EXCL) != 0)
            std::remove(path);
    }
    return fp;
}

} // namespace

bool text_open(TextFile *file, const char *path, const char *mode)
{
    file->at_end = 0;
    bool creating = std::strcmp(mode, "wx") == 0;
    if (creating) {
        file->fp = open_for_writing(path, _O_CREAT | _O_EXCL, "wt");
    } else if (std::strcmp(mode, "ae") == 0) {
        file->fp = open_for_writing(path, _O_APPEND, "at");
    } else if (std::strcmp(mode, "rt") == 0) {
        // The site list: others may read it meanwhile, not change it.
        file->fp = _fsopen(path, "rt", _SH_DENYWR);
    } else if (std::strcmp(mode, "rb") == 0) {
        // The reading log read back: the service may append meanwhile.
        file->fp = _fsopen(path, "rb", _SH_DENYNO);
    } else if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "at") == 0 ||
               std::strcmp(mode, "wt") == 0) {
        // The reading log: other programs may read and write it meanwhile.
        file->fp = _fsopen(path, mode, _SH_DENYNO);
    } else {
        file->fp = nullptr;
    }
    if (file->fp == nullptr)
        return false;
    // A device (NUL, CON, a COM port) is not a file to keep readings in.
    struct _stat64 st;
    if (_fstat64(_fileno(file->fp), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file->fp);
        file->fp = nullptr;
        if (creating)
            std::remove(path);
        return false;
    }
    return true;
}

bool text_is_open(const TextFile *file)
{
    return file->fp != nullptr;
}

bool text_read_line(TextFile *file, char *line, int size)
{
    if (file->at_end || std::fgets(line, size, file->fp) == nullptr) {
        file->at_end = 1;
        if (size > 0)
            line[0] = '\0';
        return false;
    }
    return true;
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
    std::fwrite(text, 1, (size_t)length, file->fp);
}

bool text_flush(TextFile *file)
{
    // The C runtime empties its buffer whether or not the system took it.
    if (std::fflush(file->fp) == 0 && !std::ferror(file->fp))
        return true;
    std::clearerr(file->fp);
    return false;
}

int64_t text_size(TextFile *file)
{
    return (int64_t)_filelengthi64(_fileno(file->fp));
}

bool text_seek(TextFile *file, int64_t offset)
{
    // The C runtime's text mode starts reading afresh at the offset: a CR
    // LF cut by it reads as a lone LF, which ends the first, partial line.
    file->at_end = 0;
    return _fseeki64(file->fp, (__int64)offset, SEEK_SET) == 0;
}

bool text_truncate(TextFile *file, int64_t size)
{
    std::fflush(file->fp);
    std::clearerr(file->fp);
    if (_chsize_s(_fileno(file->fp), (__int64)size) != 0)
        return false;
    return _fseeki64(file->fp, 0, SEEK_END) == 0;
}

bool text_sync(TextFile *file)
{
    bool flushed = text_flush(file);
    return _commit(_fileno(file->fp)) == 0 && flushed; // FlushFileBuffers
}

bool text_sync_folder(const char *)
{
    // Windows offers no sync of a folder; NTFS commits its journal, which
    // holds the file's new name, when the file itself is synced.
    return true;
}

bool text_remove(const char *path)
{
    return std::remove(path) == 0;
}

void text_close(TextFile *file)
{
    if (file->fp != nullptr)
        std::fclose(file->fp);
    file->fp = nullptr;
}
