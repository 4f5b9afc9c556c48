/*
 * Runs one poll of a device inside this process with the console captured. It times the poll both
 * by the steady clock and by how long this thread waited for a processor, and it checks that the
 * number of open descriptors is the same before and after. device_record builds the record a test
 * polls, with channel A active under id 17. The other helpers give expected console text and
 * test-case names.
 */
#include "poll_support.h"

#include "../unit/capture.h"
#include "../unit/run_delay.h"
#include "meter_link/meter_poll.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>

namespace
{

// Counts every entry of /proc/self/fd, including "." and ".." and the descriptor opendir holds, so
// the number is only good for comparing two counts. Where /proc is missing, both counts are -1 and
// the comparison passes.
int open_descriptor_count(void)
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (readdir(dir) != nullptr)
        count++;
    closedir(dir);
    return count;
}

} // namespace

MeterRecord device_record(const char *hostname, int port, bool tcp)
{
    MeterRecord r = {};
    // snprintf cuts a hostname that is too long to fit the field and still ends it with a
    // terminator.
    std::snprintf(r.hostname, sizeof r.hostname, "%s", hostname);
    r.use_tcp = tcp ? 1 : 0;
    r.tcp_udp_port = port;
    r.ch_a_id = 17;
    r.ch_a_active = 1;
    return r;
}

PollResult poll_captured(MeterRecord *r, int32_t message_count, PollOutcome *outcome)
{
    PollResult result;
    int before = open_descriptor_count();
    double delay_before = run_delay_seconds();
    auto start = std::chrono::steady_clock::now();
    capture_begin();
    poll_meter(r, message_count, outcome);
    result.console = capture_end();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.run_delay = run_delay_seconds() - delay_before;
    // A descriptor that the poll leaves open makes the second count one higher than the first.
    EXPECT_EQ(before, open_descriptor_count()) << "the poll left a descriptor open";
    return result;
}

std::string resolved_line(const char *hostname)
{
    return std::string(hostname) + " resolved to : 127.0.0.1\r\r\n";
}

std::string transport_name(const testing::TestParamInfo<bool> &info)
{
    return info.param ? "Tcp" : "Udp";
}
