// Calendar time, local time and pauses on Windows.
#include "platform/clock.h"

#include "platform/windows/time_zone.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <windows.h>
#include <timeapi.h>

int64_t clock_now(void)
{
    return (int64_t)_time64(nullptr);
}

void time_zone_read_once(void)
{
    static bool zone_read = false;
    if (!zone_read) {
        _tzset();
        zone_read = true;
    }
}

bool clock_set_zone(const char *name)
{
    // The C runtime knows rules like "EST5EDT" only: three letters, the
    // hours west of UTC, and optionally the letters of daylight time.
    if (name == nullptr || std::strlen(name) < 4 || std::strlen(name) > 60)
        return false;
    for (int i = 0; i < 3; i++)
        if (!((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    if (!((name[3] >= '0' && name[3] <= '9') || name[3] == '-' || name[3] == '+'))
        return false;
    if (_putenv_s("TZ", name) != 0)
        return false;
    _tzset();
    return true;
}

const char *clock_zone_name(void)
{
    time_zone_read_once();
    static char name[128];
    size_t length = 0;
    if (getenv_s(&length, name, sizeof name, "TZ") == 0 && length > 1)
        return name;
    // The system's zone, by the name of its standard time.
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    int n = WideCharToMultiByte(CP_UTF8, 0, zone.StandardName, -1, name, (int)sizeof name,
                                nullptr, nullptr);
    if (n <= 1)
        return "the system's zone";
    return name;
}

void clock_local_time(int64_t t, LocalTime *out)
{
    time_zone_read_once();
    __time64_t when = (__time64_t)t;
    struct tm broken = {};
    _localtime64_s(&broken, &when);
    out->year = broken.tm_year + 1900;
    out->month = broken.tm_mon + 1;
    out->day = broken.tm_mday;
    out->hour = broken.tm_hour;
    out->minute = broken.tm_min;
    out->second = broken.tm_sec;
}

int64_t clock_monotonic_us(void)
{
    // Looked up once, also when several threads ask at the same time.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (int64_t)f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (int64_t)(now.QuadPart / frequency * 1000000 +
                     now.QuadPart % frequency * 1000000 / frequency);
}

void sleep_us(int64_t us)
{
    // The system tick is 15.6 ms unless asked for finer: the reply wait's
    // 500 pauses of 10 ms would otherwise last about 8 seconds.
    // The setting is the whole process's, made once whichever thread asks.
    static const bool fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine_timer;
    // Sleep counts whole milliseconds and may wake a little early.
    int64_t now = clock_monotonic_us();
    int64_t end = now + us;
    while (now < end) {
        Sleep((DWORD)((end - now + 999) / 1000));
        now = clock_monotonic_us();
    }
}
