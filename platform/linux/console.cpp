// Console output on Linux: CR LF translation and Windows-like buffering.
#include "platform/console.h"

#include "platform/linux/crlf_format.h"

#include <cerrno>
#include <cstdarg>
#include <unistd.h>

namespace
{

ConsoleSink redirected; // set: every text goes there instead

enum { CONSOLE_BLOCK = 4096 };

char block[CONSOLE_BLOCK];
int block_used;
int is_terminal = -1; // decided at the first print

void write_all(const char *data, int length)
{
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, data, (size_t)length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed console must not stop the service
        data += n;
        length -= (int)n;
    }
}

void put_byte(char c)
{
    block[block_used++] = c;
    if (block_used == CONSOLE_BLOCK) {
        write_all(block, block_used);
        block_used = 0;
    }
}

} // namespace

void console_redirect(ConsoleSink sink)
{
    redirected = sink;
}

void console_printf(const char *format, ...)
{
    char text[TEXT_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    int length = format_print(text, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (redirected != nullptr) {
        redirected(text, length);
        return;
    }

    if (is_terminal < 0)
        is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;

    char crlf[2 * TEXT_PRINT_SIZE];
    int crlf_length = to_crlf(text, length, crlf);
    for (int i = 0; i < crlf_length; i++)
        put_byte(crlf[i]);
    if (is_terminal)
        console_flush();
}

void console_flush(void)
{
    write_all(block, block_used);
    block_used = 0;
}
