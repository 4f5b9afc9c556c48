// Threads on Windows.
#include "platform/thread.h"

#include <windows.h>

namespace
{

// This is the entry point handed to CreateThread. The PlatformThread itself is the parameter, so
// run and argument are stored before the thread is created.
DWORD WINAPI run_thread(LPVOID started)
{
    PlatformThread *thread = static_cast<PlatformThread *>(started);
    thread->run(thread->argument);
    return 0;
}

} // namespace

bool thread_start(PlatformThread *thread, void (*run)(void *), void *argument)
{
    thread->run = run;
    thread->argument = argument;
    HANDLE handle = CreateThread(nullptr, 0, run_thread, thread, 0, nullptr);
    if (handle == nullptr)
        return false;
    thread->handle = (uintptr_t)handle;
    return true;
}

// Blocks until run returns, then closes the handle, so each started thread is joined once.
void thread_join(PlatformThread *thread)
{
    HANDLE handle = (HANDLE)thread->handle;
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}
