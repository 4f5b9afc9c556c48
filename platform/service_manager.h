// The service manager that started the process, when one did: readiness,
// a one-line status, watchdog pings and the stop. Started any other way
// (from a shell or a console) every call here does nothing, and the service
// behaves exactly as it does on a terminal.
#pragma once

#include <cstdint>

// Runs body as the process's main routine and returns its exit status. A
// service manager that needs the process to hand it the main thread (the
// Windows one) gets it here; elsewhere body is simply called.
int service_run(int (*body)(void));

// The site list is loaded and the socket library started.
void service_ready(void);

// A short line on how the service is doing, shown by the service manager.
void service_status(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The service is alive: called from the schedule loop and between devices.
// Pings go out at most every quarter of the interval.
void service_watchdog(void);

// The service manager's watchdog interval in milliseconds: how long it lets
// the service go without a ping. 0 when it keeps no watchdog.
int64_t service_watchdog_interval_ms(void);

// A clean stop has begun.
void service_stopping(void);
