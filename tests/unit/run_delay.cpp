#include "run_delay.h"

#include <fstream>

double run_delay_seconds(void)
{
    // Time on a processor, time waiting for one, and time slices, in ns.
    std::ifstream stats("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    if (!(stats >> running >> waiting))
        return 0.0;
    return (double)waiting / 1e9;
}
