// The text of one print on Linux: glibc's vsnprintf, then the line feeds of
// a Windows text stream.
#include "platform/linux/crlf_format.h"

#include <cstdio>

int format_print(char *text, const char *format, va_list args)
{
    int length = std::vsnprintf(text, TEXT_PRINT_SIZE, format, args);
    if (length < 0)
        return -1;
    return length < TEXT_PRINT_SIZE ? length : TEXT_PRINT_SIZE - 1;
}

int to_crlf(const char *text, int length, char *crlf)
{
    int used = 0;
    for (int i = 0; i < length; i++) {
        if (text[i] == '\n')
            crlf[used++] = '\r';
        crlf[used++] = text[i];
    }
    return used;
}
