// The text of one print on Windows: mingw's C99 vsnprintf, which the build
// selects (__USE_MINGW_ANSI_STDIO) because it prints finite numbers digit
// for digit as glibc does, where the C runtime's own does not; then the
// line feeds of a text stream.
#include "platform/windows/crlf_format.h"

#include <cstdio>

#if !__USE_MINGW_ANSI_STDIO
#error "numbers must print as mingw's C99 printf prints them: build with __USE_MINGW_ANSI_STDIO=1"
#endif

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
