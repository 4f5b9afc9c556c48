// Text-mode reading done by hand, byte by byte from a binary stream: what
// Linux always uses, and Windows where the C runtime's own text mode cannot
// count the bytes read (a read limit). Internal to the platform layer.
#pragma once

#include "platform/text_file.h"

#include <cstdio>

// One byte of the stream, without taking the stream's lock for each one:
// a file is read by one thread at a time.
inline int text_getc_byte(std::FILE *fp)
{
#ifdef _WIN32
    return _getc_nolock(fp);
#else
    return getc_unlocked(fp);
#endif
}

// The next character of file as text mode delivers it: CR LF as LF, a lone
// CR kept, EOF at a byte 1A, at the end of the file, or once read_left
// bytes (when it is not negative) have been read.
inline int text_getc(TextFile *file)
{
    enum { CTRL_Z = 0x1A };
    if (file->at_end || file->read_left == 0) {
        file->at_end = 1;
        return EOF;
    }
    int c = text_getc_byte(file->fp);
    if (c == CTRL_Z || c == EOF) {
        file->at_end = 1;
        return EOF;
    }
    if (file->read_left > 0)
        file->read_left--;
    if (c == '\r' && file->read_left != 0) {
        int next = text_getc_byte(file->fp);
        if (next == '\n') {
            if (file->read_left > 0)
                file->read_left--;
            return '\n';
        }
        if (next != EOF)
            std::ungetc(next, file->fp);
    }
    return c;
}

// text_read_line made of text_getc.
inline bool text_getc_line(TextFile *file, char *line, int size)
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
