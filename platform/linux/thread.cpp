// Threads on Linux: POSIX threads.
#include "platform/thread.h"

#include <pthread.h>

namespace
{

// Entry point handed to pthread_create: it gets the PlatformThread itself and calls its run with
// its argument.
void *run_thread(void *started)
{
    PlatformThread *thread = static_cast<PlatformThread *>(started);
    thread->run(thread->argument);
    return nullptr;
}

} // namespace

bool thread_start(PlatformThread *thread, void (*run)(void *), void *argument)
{
    // Stored before the thread is created, since the new thread may read them at once.
    thread->run = run;
    thread->argument = argument;
    pthread_t id;
    if (pthread_create(&id, nullptr, run_thread, thread) != 0)
        return false;
    // Set only on success, so when false is returned no thread exists to join.
    thread->handle = (uintptr_t)id;
    return true;
}

void thread_join(PlatformThread *thread)
{
    pthread_join((pthread_t)thread->handle, nullptr);
}
