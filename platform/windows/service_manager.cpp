// The Windows Service Control Manager. The same .exe is a service when the
// manager starts it and a console program otherwise: service_run asks the
// manager for the main thread when the manager started the process, and
// otherwise simply runs the body.
//
// As a service, the body runs on the thread the manager starts for it, in
// the folder that holds the .exe (a service otherwise starts in the system
// folder), while the main thread receives the manager's controls. Stop,
// shutdown and pre-shutdown all end in the same clean stop as Ctrl-C.
#include "platform/service_manager.h"

#include "platform/windows/service_mode.h"
#include "platform/windows/stop_request.h"

#include <windows.h>

#include <tlhelp32.h>

namespace
{

// How long the manager is asked to wait before it may think the service hung.
enum {
    // Reading the site list and starting the socket library.
    START_WAIT_MS = 10000,
    // A stop inside a cycle first finishes the device in hand: up to 5 s for
    // a TCP connection attempt and 5 s for the reply, with room for
    // resolving its name and writing its block and rows.
    STOP_WAIT_MS = 15000,
    // From the end of the schedule loop to the end of the process.
    EXIT_WAIT_MS = 3000,
};

// The control codes that stop the service. A shutdown without pre-shutdown
// gives every service only a few seconds, too few for the device in hand;
// the pre-shutdown request comes first and waits for the stop.
const DWORD STOP_CONTROLS =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;

int (*service_body)(void);
bool as_service;
int exit_status; // the body's, for the main thread to return

// What the manager was told last; written by the service's thread and by
// the control handler on the main thread.
SRWLOCK status_lock = SRWLOCK_INIT;
SERVICE_STATUS_HANDLE status_handle;
SERVICE_STATUS status;
bool stop_begun;

// Tells the manager the service's state. A pending state counts its steps
// (the checkpoint) and says how long the next one may take.
void report(DWORD state, DWORD wait_hint)
{
    AcquireSRWLockExclusive(&status_lock);
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? STOP_CONTROLS : 0;
    status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
    status.dwWaitHint = pending ? wait_hint : 0;
    SetServiceStatus(status_handle, &status);
    ReleaseSRWLockExclusive(&status_lock);
}

// Tells the manager the service has stopped. An exit status other than 0 is
// shown by `sc query` as the service-specific exit code.
void report_stopped(int code)
{
    AcquireSRWLockExclusive(&status_lock);
    status.dwWin32ExitCode = code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = (DWORD)code;
    ReleaseSRWLockExclusive(&status_lock);
    report(SERVICE_STOPPED, 0);
}

// Runs on the main thread, for every control the manager sends.
DWORD WINAPI on_service_control(DWORD control, DWORD, void *, void *)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN: {
        // Shutdown may follow pre-shutdown: one stop is enough, and a second
        // request must not end the process at once as a second Ctrl-C does.
        AcquireSRWLockExclusive(&status_lock);
        bool first = !stop_begun;
        stop_begun = true;
        ReleaseSRWLockExclusive(&status_lock);
        if (first) {
            report(SERVICE_STOP_PENDING, STOP_WAIT_MS);
            request_stop();
        }
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Makes the folder that holds the .exe the working directory. Returns 0 or
// the system's error code.
DWORD work_in_own_folder(void)
{
    static wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0])
        return length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    while (length > 0 && path[length - 1] != L'\\')
        length--;
    path[length] = L'\0';
    return SetCurrentDirectoryW(path) ? 0 : GetLastError();
}

// The service's main routine, on a thread the manager starts.
void WINAPI service_main(DWORD argc, wchar_t **argv)
{
    wchar_t no_name[] = L"";
    status_handle =
        RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : no_name, on_service_control, nullptr);
    if (status_handle == nullptr)
        return; // nothing to report to: the manager sees the process end
    report(SERVICE_START_PENDING, START_WAIT_MS);
    DWORD error = work_in_own_folder();
    if (error != 0) {
        AcquireSRWLockExclusive(&status_lock);
        status.dwWin32ExitCode = error;
        ReleaseSRWLockExclusive(&status_lock);
        exit_status = 1;
        report(SERVICE_STOPPED, 0);
        return;
    }
    as_service = true;
    exit_status = service_body();
    report_stopped(exit_status);
}

// The name of the program that started this process, or "" if it is not
// known (it ended, or the system would not say).
void parent_name(wchar_t *name, size_t size)
{
    name[0] = L'\0';
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent == 0;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == parent) {
            lstrcpynW(name, entry.szExeFile, (int)size);
            break;
        }
    CloseHandle(snapshot);
}

// The manager starts every service process itself. Asking it for the main
// thread from any other process is not always refused at once: under Wine
// such a process can take the control pipe of a service that started before
// and hang there. So only a process that services.exe started asks.
bool started_by_service_manager(void)
{
    wchar_t name[MAX_PATH];
    parent_name(name, sizeof name / sizeof name[0]);
    return lstrcmpiW(name, L"services.exe") == 0;
}

} // namespace

int service_run(int (*body)(void))
{
    if (!started_by_service_manager())
        return body();
    service_body = body;
    // For a service of its own process the manager ignores the name.
    wchar_t name[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    // Fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the manager
    // did not start this process after all: then it is a console program.
    if (!StartServiceCtrlDispatcherW(table))
        return body();
    return exit_status;
}

void service_ready(void)
{
    if (as_service)
        report(SERVICE_RUNNING, 0);
}

// The manager has no line of its own for it.
void service_status(const char *, ...) {}

// The manager does not watch a running service.
void service_watchdog(void) {}

int64_t service_watchdog_interval_ms(void)
{
    return 0; // the Service Control Manager keeps no watchdog
}

void service_stopping(void)
{
    if (as_service)
        report(SERVICE_STOP_PENDING, EXIT_WAIT_MS);
}

bool running_as_service(void)
{
    return as_service;
}

void service_end(int status_code)
{
    exit_status = status_code;
    report_stopped(status_code);
    // The main thread's dispatcher now returns, and with it main.
    ExitThread(0);
}
