// Stop requests and process exit on Windows.
#include "platform/process.h"

#include "platform/console.h"
#include "platform/windows/session_end.h"
#include "platform/windows/service_mode.h"
#include "platform/windows/stop_request.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace
{

volatile LONG stop_flag;
HANDLE stop_event; // set with the flag, so that a pause ends at once

// Whether a console event asks this process to stop. A logoff reaches
// every console process, also those of session 0 (services, tasks run
// whether a user is logged on or not) whose user is not the one leaving.
bool is_stop_event(DWORD event)
{
    if (event == CTRL_LOGOFF_EVENT) {
        DWORD session = 0;
        return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session != 0;
    }
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
           event == CTRL_SHUTDOWN_EVENT;
}

// Raises the stop flag and ends a pause in progress. Returns whether a stop
// had already been asked for.
bool raise_stop_flag(void)
{
    bool again = InterlockedExchange(&stop_flag, 1) != 0;
    if (stop_event != nullptr)
        SetEvent(stop_event);
    return again;
}

// Runs on a thread of its own that the system starts for each console
// event: Ctrl-C or Ctrl-Break typed on the service's console, its window
// closed, the session ending or the system shutting down.
BOOL WINAPI on_console_control(DWORD event)
{
    if (!is_stop_event(event))
        return FALSE; // the system's way
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        request_stop();
        return TRUE;
    }
    // For the window, the session and the shutdown Windows ends the process
    // as soon as this returns: hold it here until the clean stop ends the
    // process (process_exit), or Windows' own time runs out. Windows may
    // send more than one of these; none of them cuts the stop short.
    raise_stop_flag();
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void process_startup(void)
{
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; fd++) {
        HANDLE handle = GetStdHandle(standard[fd]);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            continue;
        int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
        if (null_fd >= 0 && null_fd != fd) {
            _dup2(null_fd, fd); // sets the standard handle as well
            _close(null_fd);
        }
    }
}

void request_stop(void)
{
    // A second request: the operator does not want to wait.
    if (raise_stop_flag())
        TerminateProcess(GetCurrentProcess(), 1);
}

void stop_handlers_install(void)
{
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A service has no console, and a user logging off must not stop it:
    // its stop comes from the Service Control Manager.
    if (running_as_service())
        return;
    // A process started in a new process group ignores Ctrl-C until it asks
    // for it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    watch_session_end(on_console_control);
}

bool stop_requested(void)
{
    return stop_flag != 0;
}

void pause_unless_stopped(int ms)
{
    if (stop_flag != 0)
        return;
    if (stop_event != nullptr)
        WaitForSingleObject(stop_event, (DWORD)ms);
    else
        Sleep((DWORD)ms);
}

void process_exit(int status)
{
    console_flush();
    if (running_as_service())
        service_end(status); // the service manager learns the status first
    std::exit(status);
}
