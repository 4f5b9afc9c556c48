// Console output on Windows: the translation and buffering of a text-mode
// standard output, done here so that they are the same whatever the C
// runtime does.
//
// Bytes go straight to the standard output handle: at once on a console,
// in blocks of 4096 when it is a file or a pipe. A service has no console:
// its text is appended to console.log in its folder, the same bytes, each
// print at once so that the file always shows what the service said.
#include "platform/console.h"

#include "platform/windows/crlf_format.h"
#include "platform/windows/service_mode.h"

#include <cstdarg>
#include <io.h>
#include <windows.h>

namespace
{

ConsoleSink redirected; // set: every text goes there instead

enum { CONSOLE_BLOCK = 4096 };

// A service's console.log is opened again when its handle is older than
// this, so that a console.log moved away or deleted is soon followed by a
// new one, without opening the file for every print.
enum { SERVICE_LOG_REOPEN_MS = 1000 };

const wchar_t SERVICE_LOG_PATH[] = L"console.log";

char pending[CONSOLE_BLOCK];
int pending_used;

HANDLE service_log = INVALID_HANDLE_VALUE;
ULONGLONG service_log_opened;

// console.log, opened for appending only: every write goes to the file's
// end, whatever others wrote meanwhile. Others may read, write, move or
// delete it while it is open.
HANDLE service_log_handle(void)
{
    ULONGLONG now = GetTickCount64();
    if (service_log != INVALID_HANDLE_VALUE && now - service_log_opened >= SERVICE_LOG_REOPEN_MS) {
        CloseHandle(service_log);
        service_log = INVALID_HANDLE_VALUE;
    }
    if (service_log == INVALID_HANDLE_VALUE) {
        service_log = CreateFileW(SERVICE_LOG_PATH, FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        service_log_opened = now;
    }
    return service_log;
}

// The handle behind file descriptor 1, looked up at every write so that a
// redirection made with _dup2 is followed; a service's console.log.
HANDLE output_handle(void)
{
    if (running_as_service())
        return service_log_handle();
    return (HANDLE)_get_osfhandle(1);
}

bool on_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

void write_out(HANDLE handle, const char *data, int length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, (DWORD)length, &written, nullptr) || written == 0)
            return; // a console that went away must not stop the service
        data += written;
        length -= (int)written;
    }
}

void put_byte(HANDLE handle, char c)
{
    pending[pending_used++] = c;
    if (pending_used == CONSOLE_BLOCK) {
        write_out(handle, pending, pending_used);
        pending_used = 0;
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

    HANDLE handle = output_handle();
    char crlf[2 * TEXT_PRINT_SIZE];
    int crlf_length = to_crlf(text, length, crlf);
    for (int i = 0; i < crlf_length; i++)
        put_byte(handle, crlf[i]);
    if (running_as_service() || on_console(handle))
        console_flush();
}

void console_flush(void)
{
    write_out(output_handle(), pending, pending_used);
    pending_used = 0;
}
