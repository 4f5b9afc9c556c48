// Calendar time, local time and pauses on Linux.
#include "platform/clock.h"

#include "platform/linux/time_zone.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t clock_now(void)
{
    return (int64_t)time(nullptr);
}

void time_zone_read_once(void)
{
    static bool zone_read = false;
    if (zone_read)
        return;
    // The C library takes an empty TZ for UTC; it means the system's own
    // zone, as an unset one does.
    const char *tz = getenv("TZ");
    if (tz != nullptr && tz[0] == '\0')
        unsetenv("TZ");
    tzset();
    zone_read = true;
}

bool clock_set_zone(const char *name)
{
    if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr)
        return false;
    // The C library takes a name it cannot find for UTC without a word: a
    // name must be a zone file; else it must read as a rule with an offset
    // ("EST5EDT", "UTC0", "<+0330>-3:30").
    const char *file = name[0] == ':' ? name + 1 : name;
    char path[4096];
    const char *folder = getenv("TZDIR");
    if (file[0] == '/')
        std::snprintf(path, sizeof path, "%s", file);
    else
        std::snprintf(path, sizeof path, "%s/%s",
                      folder != nullptr && folder[0] != '\0' ? folder : "/usr/share/zoneinfo",
                      file);
    // A zone file begins "TZif": any other file (":/etc/passwd") would be
    // taken for UTC.
    struct stat st;
    bool zone_file = false;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        char magic[4] = {};
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        zone_file = fd >= 0 && read(fd, magic, sizeof magic) == (ssize_t)sizeof magic &&
                    std::memcmp(magic, "TZif", sizeof magic) == 0;
        if (fd >= 0)
            close(fd);
        if (!zone_file)
            return false;
    }
    if (!zone_file) {
        size_t letters = std::strspn(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        bool rule = (letters >= 3 && std::strchr("+-0123456789", name[letters]) != nullptr &&
                     name[letters] != '\0') ||
                    name[0] == '<';
        if (!rule)
            return false;
    }
    setenv("TZ", name, 1);
    tzset();
    return true;
}

const char *clock_zone_name(void)
{
    time_zone_read_once();
    const char *tz = getenv("TZ");
    if (tz != nullptr && tz[0] != '\0')
        return tz;
    // The system's zone: the file /etc/localtime links to, below zoneinfo/.
    static char name[256];
    char target[4096];
    ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        const char *below = std::strstr(target, "zoneinfo/");
        if (below != nullptr) {
            std::snprintf(name, sizeof name, "%s", below + 9);
            return name;
        }
    }
    return "the system's zone";
}

void clock_local_time(int64_t t, LocalTime *out)
{
    time_zone_read_once();
    time_t when = (time_t)t;
    struct tm broken = {};
    localtime_r(&when, &broken);
    out->year = broken.tm_year + 1900;
    out->month = broken.tm_mon + 1;
    out->day = broken.tm_mday;
    out->hour = broken.tm_hour;
    out->minute = broken.tm_min;
    out->second = broken.tm_sec;
}

int64_t clock_monotonic_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void sleep_us(int64_t us)
{
    // The kernel may otherwise defer a wake-up by 50 us to batch it with
    // others; 500 of them would add a quarter of a second to a reply wait.
    // The setting is the thread's own, so every thread makes it once.
    thread_local bool fine_timer = false;
    if (!fine_timer) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        fine_timer = true;
    }
    struct timespec left = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
