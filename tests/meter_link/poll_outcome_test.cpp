// The poll's outcome, for a caller that asks why a poll ended: named for
// every kind of device, and asking for it changes nothing the poll does.
#include "helper_process.h"
#include "poll_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{

// One row of the parameter table: the transport, the simulator's settings, and the end, waiting
// byte count and exception code the outcome must report.
struct OutcomeCase {
    const char *name;
    bool tcp;
    const char *settings; // the simulated device's, or nullptr for a port nobody listens at
    PollEnd end;
    long bytes_waiting;
    int exception_code;
};

// gtest prints a failing parameter through this overload, so a failure shows the case's name
// instead of a dump of the struct's bytes.
void PrintTo(const OutcomeCase &c, std::ostream *out)
{
    *out << c.name;
}

// The case's name becomes the suffix of each test's name, as in
// Devices/PollOutcomeOf.IsNamedAndChangesNothing/ShortTcp, so the names must differ.
std::string case_name(const testing::TestParamInfo<OutcomeCase> &param)
{
    return param.param.name;
}

// A loopback TCP port bound but not listening: connects to it are refused.
struct ClosedPort {
    // The socket is opened before the constructor body runs. Binding to port 0 lets the system
    // pick a free port, which getsockname reads back. If either call fails, port stays 0 and the
    // test stops at ASSERT_NE.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ClosedPort()
    {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (bind(fd, (sockaddr *)&sa, sizeof sa) == 0 &&
            getsockname(fd, (sockaddr *)&sa, &length) == 0)
            port = ntohs(sa.sin_port);
    }
    // The port stays bound until the end of the test's scope, so every connect made during the
    // poll is refused.
    ~ClosedPort()
    {
        close(fd);
    }
};

class PollOutcomeOf : public testing::TestWithParam<OutcomeCase>
{
};

TEST_P(PollOutcomeOf, IsNamedAndChangesNothing)
{
    const OutcomeCase &c = GetParam();
    HelperProcess device;
    ClosedPort closed;
    int port = closed.port;
    // A case with settings polls a simulator on a port the system picks, for example with the
    // argument "tcp:0,mode=short", instead of the closed port.
    if (c.settings != nullptr) {
        std::string arg = std::string(c.tcp ? "tcp" : "udp") + ":0," + c.settings;
        ASSERT_TRUE(helper_start(&device, {QUORVANE_SIM, "--quiet", arg}));
        port = c.tcp ? device.tcp_ports.at(0) : device.udp_ports.at(0);
    }
    ASSERT_NE(0, port);
    MeterRecord unasked = device_record("127.0.0.1", port, c.tcp);
    MeterRecord asked = unasked;
    PollOutcome outcome;
    // The 0xA5 pattern makes any field the poll leaves unset show up as garbage rather than a
    // lucky zero.
    std::memset(&outcome, 0xA5, sizeof outcome);

    // Both polls reach the same device one after the other, so the simulator receives two
    // requests.
    PollResult plain = poll_captured(&unasked, 0);
    PollResult told = poll_captured(&asked, 0, &outcome);

    EXPECT_EQ(plain.console, told.console);
    // The records are compared byte for byte; they start out equal because asked is a copy of
    // unasked.
    EXPECT_EQ(0, std::memcmp(&unasked, &asked, sizeof asked));
    EXPECT_EQ(c.end, outcome.end);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), outcome.address);
    EXPECT_GE(outcome.resolve_us, 0);
    EXPECT_EQ(c.end == POLL_ANSWERED ? 0 : 1, asked.network_fault);
    // A refused connect exchanged no bytes, so the counts, the code and the waits below are not
    // checked for it.
    if (c.end == POLL_CONNECT_REFUSED)
        return;
    EXPECT_EQ(c.bytes_waiting, outcome.bytes_waiting);
    EXPECT_EQ(c.exception_code, outcome.exception_code);
    if (c.end == POLL_ANSWERED) {
        EXPECT_LE(outcome.pauses, 2);
    } else {
        // For the short and exception replies, the test expects the poll to wait out the whole
        // reply timeout in steps of WAIT_STEP_MS.
        EXPECT_EQ(REPLY_TIMEOUT_MS / WAIT_STEP_MS, outcome.pauses);
        EXPECT_GE(outcome.wait_us, (int64_t)REPLY_TIMEOUT_MS * 1000);
    }
}

// 61 waiting bytes is a full answer, 60 is the short reply and 9 is an exception reply; the
// simulator test sees the same 61 and 60.
INSTANTIATE_TEST_SUITE_P(
    Devices, PollOutcomeOf,
    testing::Values(OutcomeCase{"AnsweringUdp", false, "total-a=5", POLL_ANSWERED, 61, -1},
                    OutcomeCase{"AnsweringTcp", true, "total-a=5", POLL_ANSWERED, 61, -1},
                    OutcomeCase{"ShortTcp", true, "mode=short", POLL_WRONG_SIZE, 60, -1},
                    OutcomeCase{"ExceptionUdp", false, "mode=exception", POLL_EXCEPTION, 9, 2},
                    OutcomeCase{"RefusedTcp", true, nullptr, POLL_CONNECT_REFUSED, 0, -1}),
    case_name);

} // namespace
