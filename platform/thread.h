// Threads: started and waited for, with a refusal reported instead of
// ending the process.
#pragma once

#include <cstdint>

// Its fields belong to the platform layer. It must stay where it is from
// thread_start until thread_join returns.
struct PlatformThread {
    uintptr_t handle;
    void (*run)(void *);
    void *argument;
};

// Starts run(argument) on a new thread. Returns false when the system
// refuses one (a process or memory limit): nothing was started then.
bool thread_start(PlatformThread *thread, void (*run)(void *), void *argument);

// Waits until a started thread has returned, and frees what it held.
void thread_join(PlatformThread *thread);
