// The service manager's notification protocol: one datagram of
// "NAME=value" lines to the Unix socket named in NOTIFY_SOCKET (a path, or
// an abstract name written with a leading '@'). The protocol is small and
// fixed, so it is spoken here directly rather than through a library. When
// NOTIFY_SOCKET is absent every call does nothing, and a datagram that
// cannot be sent is dropped: the manager's own checks (a start that never
// becomes ready, a watchdog that stops) report what went wrong.
#include "platform/service_manager.h"

#include "platform/clock.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

enum { MESSAGE_SIZE = 512, STATUS_SIZE = 256 };

// Sends one message; false when there is no manager to send it to.
bool notify(const char *message)
{
    const char *name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || (name[0] != '/' && name[0] != '@'))
        return false;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t name_length = std::strlen(name);
    if (name_length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name, name_length);
    if (name[0] == '@')
        address.sun_path[0] = '\0'; // an abstract name has no trailing NUL
    socklen_t address_length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + name_length);

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent = sendto(fd, message, std::strlen(message), MSG_NOSIGNAL,
                          (const struct sockaddr *)&address, address_length);
    close(fd);
    return sent >= 0;
}

// The manager's watchdog interval in microseconds, 0 when it keeps none
// for this process.
int64_t watchdog_usec(void)
{
    static bool known;
    static int64_t usec;
    if (!known) {
        known = true;
        const char *interval = std::getenv("WATCHDOG_USEC");
        const char *pid = std::getenv("WATCHDOG_PID");
        if (interval != nullptr && (pid == nullptr || std::atol(pid) == (long)getpid()))
            usec = std::atoll(interval);
        if (usec < 0)
            usec = 0;
    }
    return usec;
}

} // namespace

int service_run(int (*body)(void))
{
    return body();
}

void service_ready(void)
{
    notify("READY=1\nSTATUS=waiting for the first cycle");
}

void service_status(const char *format, ...)
{
    char status[STATUS_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(status, sizeof status, format, args);
    va_end(args);
    // One line: the manager shows the status on one line.
    status[std::strcspn(status, "\r\n")] = '\0';
    char message[MESSAGE_SIZE];
    std::snprintf(message, sizeof message, "STATUS=%s", status);
    notify(message);
}

void service_watchdog(void)
{
    // Pinged at a quarter of the interval: the calls come every second or
    // so, but a device in hand can hold the next one back for seconds.
    static int64_t last_ping_usec;
    int64_t interval = watchdog_usec();
    if (interval == 0)
        return;
    int64_t now = clock_monotonic_us();
    if (last_ping_usec != 0 && now - last_ping_usec < interval / 4)
        return;
    if (notify("WATCHDOG=1"))
        last_ping_usec = now;
}

int64_t service_watchdog_interval_ms(void)
{
    return watchdog_usec() / 1000;
}

void service_stopping(void)
{
    notify("STOPPING=1\nSTATUS=stopping");
}
