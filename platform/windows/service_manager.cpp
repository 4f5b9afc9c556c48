// No service manager is spoken to yet: every call does nothing.
#include "platform/service_manager.h"

int service_run(int (*body)(void))
{
    return body();
}

void service_ready(void) {}

void service_status(const char *, ...) {}

void service_watchdog(void) {}

void service_stopping(void) {}
