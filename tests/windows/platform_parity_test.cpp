// What every platform must do alike: the totals a reply decodes to, the
// bytes numbers and readings print as on the console and in files, a
// connect that gives up at its limit, the size of the next datagram, and a
// name failure's code. Built on Linux and on Windows, so both are held to
// the same results.
#include "../unit/capture.h"

#include "meter_link/power_of_ten.h"
#include "meter_link/read_exchange.h"
#include "platform/console.h"
#include "platform/net.h"
#include "platform/text_file.h"
#include "meter_log/log_writer.h"
#include "meter_log/reading_text.h"
#include "report/status_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif
#include <thread>

namespace
{

#ifdef _WIN32
const int TIMED_OUT = WSAETIMEDOUT; // 10060
#else
const int TIMED_OUT = ETIMEDOUT;
#endif

// 0 x 10^309, worked out at run time as a poll does: a negative NaN on x86.
double zero_times_overflow(void)
{
    volatile double zero = 0.0;
    volatile uint32_t scale = 309;
    return zero * power_of_ten(scale);
}

// Every scale a device can send, with counts at both ends and between, on
// both channels: the totals' bits go through a 64-bit FNV-1a digest (of
// each total's 8 bytes, lowest first). Its value is what the Linux build
// gives, and what Python gives for count * float("1e<scale>"). The C
// libraries' pow made it differ in the last bit of some totals (the Windows
// C runtime's at most scales from 23 up).
TEST(PlatformParity, TotalsOfEveryScaleHaveTheSameBits)
{
    const uint32_t counts[] = {0, 1, 7, 4294967295u};
    uint64_t digest = 14695981039346656037u;
    for (uint32_t scale = 0; scale <= 65535; scale++) {
        for (uint32_t count : counts) {
            uint8_t reply[MESSAGE_BUFFER_SIZE] = {};
            uint8_t *data = reply + REPLY_DATA_OFFSET;
            for (int at : {0, 4}) { // totals of channels A and B
                data[at] = (uint8_t)(count >> 24);
                data[at + 1] = (uint8_t)(count >> 16);
                data[at + 2] = (uint8_t)(count >> 8);
                data[at + 3] = (uint8_t)count;
            }
            for (int at : {40, 42}) { // scales of channels A and B
                data[at] = (uint8_t)(scale >> 8);
                data[at + 1] = (uint8_t)scale;
            }
            MeterRecord record = {};
            decode_read_reply(reply, &record);
            for (double total : {record.total_a, record.total_b}) {
                uint64_t bits;
                std::memcpy(&bits, &total, sizeof bits);
                for (int shift = 0; shift < 64; shift += 8) {
                    digest ^= (bits >> shift) & 0xFF;
                    digest *= 1099511628211u;
                }
            }
        }
    }
    EXPECT_EQ(4937208520096027853u, digest);
}

struct Number {
    const char *format;
    double value;
    const char *printed; // as glibc prints it
};

const double INF = std::numeric_limits<double>::infinity();
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// A negative not-a-number is the one value the C libraries print apart;
// readings spell it themselves (ReadingsPrintAsGlibcPrintsThem below).
const Number numbers[] = {
    {"%15.3f", INF, "            inf"},
    {"%15.3f", -INF, "           -inf"},
    {"%15.3f", NAN_VALUE, "            nan"},
    {"%-6.1f|", -INF, "-inf  |"},
    {"%015.3f", INF, "            inf"},
    {"%15.3f", 0.0, "          0.000"},
    {"%15.3f", -0.0, "         -0.000"},
    {"%15.3f", 4294967295.0 * 1e20, "429496729500000033180284354560.000"},
    {"%15.3f", 1e22, "10000000000000000000000.000"},
    {"%15.3f", 0.0625, "          0.062"}, // a tie: to even
    {"%15.3f", 0.1875, "          0.188"},
    {"%15.3f", 1234567.891, "    1234567.891"},
    {"%12.3f", (double)0.005f, "       0.005"},
    {"%12.3f", (double)-0.001f, "      -0.001"},
    {"%12.3f", (double)2147483.647f, " 2147483.750"},
    {"%12.3f", (double)(-2147483648 / 1000.0f), "-2147483.750"},
    {"%.0f", 2.5, "2"},
    {"%e", 12345.678, "1.234568e+04"},
    {"%g", 0.0001, "0.0001"},
};

// The formats come from the table, so the compiler cannot hold them to their
// argument; each takes one double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST(PlatformParity, NumbersPrintAsGlibcPrintsThem)
{
    std::string path = make_temp_dir() + "/numbers.txt";
    TextFile file;
    ASSERT_TRUE(text_open(&file, path.c_str(), "wt"));
    std::string expected;
    capture_begin();
    for (const Number &n : numbers) {
        console_printf(n.format, n.value);
        text_printf(&file, n.format, n.value);
        expected += n.printed;
    }
    std::string console = capture_end();
    text_close(&file);
    EXPECT_EQ(expected, console);
    EXPECT_EQ(expected, read_file(path));
    for (const Number &n : numbers) {
        capture_begin();
        console_printf(n.format, n.value);
        EXPECT_EQ(n.printed, capture_end()) << n.format;
    }
}
#pragma GCC diagnostic pop

struct Reading {
    double value;
    const char *total; // as glibc prints it with %15.3f
    const char *rate;  // the value as a float, widened, with %12.3f
};

const Reading readings[] = {
    {INF, "            inf", "         inf"},
    {-INF, "           -inf", "        -inf"},
    {NAN_VALUE, "            nan", "         nan"},
    {zero_times_overflow(), "           -nan", "        -nan"},
    {-NAN_VALUE, "           -nan", "        -nan"},
    {0.0, "          0.000", "       0.000"},
    {-0.0, "         -0.000", "      -0.000"},
    {0.0625, "          0.062", "       0.062"}, // a tie: to even
    {2147483.647, "    2147483.647", " 2147483.750"},
    {-2147483.648, "   -2147483.648", "-2147483.750"},
};

TEST(PlatformParity, ReadingsPrintAsGlibcPrintsThem)
{
    for (const Reading &r : readings) {
        ReadingText text;
        EXPECT_STREQ(r.total, total_text(&text, r.value)) << r.total;
        EXPECT_STREQ(r.rate, rate_text(&text, (float)r.value)) << r.rate;
    }
    ReadingText largest;
    EXPECT_STREQ("4294967295000000221472074607208754577408.000",
                 total_text(&largest, 4294967295.0 * 1e30));

    // The status block and meter.csv, with a negative not-a-number.
    MeterRecord record = {};
    record.ch_a_id = 1;
    record.ch_a_active = 1;
    record.total_a = zero_times_overflow();
    record.rate_a = (float)zero_times_overflow();
    record.total_b = -INF;
    capture_begin();
    print_meter_status(&record, 1);
    EXPECT_EQ(
        "Network Fault : NO\r\r\nQuorvane 1\r\r\n"
        "Total Ch.A:            -nan\r\r\nRate Ch.A:         -nan\r\r\nFault Ch.A: NO\r\r\n"
        "Total Ch.B:            -inf\r\r\nRate Ch.B:        0.000\r\r\nFault Ch.B: NO\r\r\n\r\n",
        capture_end());

    std::string path = make_temp_dir() + "/meter.csv";
    TextFile log;
    open_reading_log(&log, path.c_str());
    const LocalTime cycle_time = {2026, 3, 7, 9, 5, 0};
    EXPECT_TRUE(write_reading_rows(&log, &record, &cycle_time));
    EXPECT_TRUE(close_reading_log(&log));
    std::string bytes = read_file(path);
    const std::string row =
        "2026/03/07 , 09:05 , 0001 , 0 , 0 ,            -nan , GAL ,         -nan\r\r\n";
    ASSERT_GE(bytes.size(), row.size());
    EXPECT_EQ(row, bytes.substr(bytes.size() - row.size()));
}

TEST(PlatformParity, IntegersStringsAndLineFeeds)
{
    capture_begin();
    console_printf("%04d|%04d|%01d|%ld|%d|%s|%-3s|%%|%c\n", 7, -5, 1, (long)INT32_MIN, 12345,
                   "host", "a", 'z');
    console_printf("\r\n\n");
    EXPECT_EQ("0007|-005|1|-2147483648|12345|host|a  |%|z\r\n\r\r\n\r\n", capture_end());
}

class Listener
{
  public:
    Listener()
    {
        s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s_, (sockaddr *)&sa, sizeof sa);
        // A queue of one: once it holds a connection nobody accepts, the
        // system drops further connection requests unanswered (Linux, and
        // so Wine, does).
        listen(s_, 0);
        socklen_type length = sizeof sa;
        getsockname(s_, (sockaddr *)&sa, &length);
        port_ = ntohs(sa.sin_port);
    }
    ~Listener()
    {
#ifdef _WIN32
        closesocket(s_);
#else
        close(s_);
#endif
    }
    uint16_t port() const
    {
        return port_;
    }

  private:
#ifdef _WIN32
    typedef int socklen_type;
    SOCKET s_;
#else
    typedef socklen_t socklen_type;
    int s_;
#endif
    uint16_t port_;
};

#ifndef _WIN32
// Interrupts the thread every 20 ms for about 2 s, as a hang-up every few
// seconds would, but faster: a handler without SA_RESTART makes every wait
// in progress return early.
volatile sig_atomic_t interruptions;

void on_interruption(int)
{
    interruptions = interruptions + 1;
    if (interruptions >= 100) {
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}

void interrupt_every_20_ms(void)
{
    struct sigaction action = {};
    action.sa_handler = on_interruption;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    interruptions = 0;
    itimerval every = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

void stop_interrupting(void)
{
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_DFL);
}
#endif

TEST(PlatformParity, ConnectGivesUpAtItsLimitWithTheTimeOutCode)
{
    ASSERT_EQ(0, net_startup());
    Listener listener;
    uint32_t loopback = 0;
    ASSERT_EQ(1, net_resolve_ipv4("127.0.0.1", &loopback));

    NetSocket queued = net_open(true);
    ASSERT_NE(NET_INVALID_SOCKET, queued);
    ASSERT_EQ(0, net_connect(queued, loopback, listener.port(), 5000));

    // Signals on the way (Linux; a Windows wait has none to restart on):
    // the limit still counts from the start of the connect.
    for (bool interrupted : {false, true}) {
        NetSocket late = net_open(true);
        ASSERT_NE(NET_INVALID_SOCKET, late);
#ifndef _WIN32
        if (interrupted)
            interrupt_every_20_ms();
#endif
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(-1, net_connect(late, loopback, listener.port(), 300)) << interrupted;
        auto waited = std::chrono::steady_clock::now() - start;
#ifndef _WIN32
        if (interrupted) {
            stop_interrupting();
            EXPECT_GT(interruptions, 5);
        }
#endif
        EXPECT_EQ(TIMED_OUT, net_last_error()) << interrupted;
        EXPECT_GE(waited, std::chrono::milliseconds(250)) << interrupted;
        EXPECT_LT(waited, std::chrono::milliseconds(1500)) << interrupted;
        net_close(late);
    }
    net_close(queued);
}

// A UDP socket on the loopback address, for the test to send to.
class DatagramPort
{
  public:
    DatagramPort()
    {
        s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sa_.sin_family = AF_INET;
        sa_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s_, (sockaddr *)&sa_, sizeof sa_);
        socklen_type length = sizeof sa_;
        getsockname(s_, (sockaddr *)&sa_, &length);
    }
    ~DatagramPort()
    {
#ifdef _WIN32
        closesocket(s_);
#else
        close(s_);
#endif
    }
    NetSocket socket_handle() const
    {
        return (NetSocket)s_;
    }
    uint32_t address() const
    {
        return sa_.sin_addr.s_addr;
    }
    uint16_t port() const
    {
        return ntohs(sa_.sin_port);
    }

  private:
#ifdef _WIN32
    typedef int socklen_type;
    SOCKET s_;
#else
    typedef socklen_t socklen_type;
    int s_;
#endif
    sockaddr_in sa_ = {};
};

// Waits for a datagram to be queued; the size of the next one, or -1.
long next_datagram_size(NetSocket s)
{
    long size = -1;
    for (int i = 0; i < 200 && size < 0; i++) {
        size = net_next_datagram_size(s);
        if (size < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return size;
}

TEST(PlatformParity, NextDatagramSizeIsThatOfTheNextOneAlone)
{
    ASSERT_EQ(0, net_startup());
    DatagramPort port;
    NetSocket s = port.socket_handle();
    ASSERT_EQ(0, net_set_nonblocking(s));
    EXPECT_EQ(-1, net_next_datagram_size(s));

    // A stray byte, the reply, an empty datagram and one past the limit,
    // queued together: each is reported alone, in turn.
    NetSocket sender = net_open(false);
    ASSERT_NE(NET_INVALID_SOCKET, sender);
    uint8_t bytes[2000] = {};
    const long sizes[] = {1, 61, 0, 2000};
    for (long size : sizes)
        ASSERT_EQ(size, net_send_to(sender, bytes, (int)size, port.address(), port.port()));
    const long reported[] = {1, 61, 0, NET_DATAGRAM_PEEK_LIMIT + 1};
    for (long size : reported) {
        EXPECT_EQ(size, next_datagram_size(s));
        EXPECT_EQ(size, next_datagram_size(s)) << "a second look finds the same datagram";
        uint8_t buffer[512];
        net_receive(s, buffer, sizeof buffer);
    }
    EXPECT_EQ(-1, net_next_datagram_size(s));
    net_close(sender);
}

TEST(PlatformParity, NameFailureGivesTheSystemsCode)
{
    ASSERT_EQ(0, net_startup());
    // A label longer than a name may hold: refused without asking any name
    // server. The code is the system's own, never the resolver's -1.
    std::string name = std::string(64, 'a') + ".invalid";
    uint32_t address = 0;
    EXPECT_EQ(-1, net_resolve_ipv4(name.c_str(), &address));
    EXPECT_GT(net_last_error(), 0);
}

TEST(PlatformParity, DottedAddressesBothWays)
{
    ASSERT_EQ(0, net_startup());
    // A dotted address resolves to itself, without asking a resolver.
    for (const char *dotted : {"127.0.0.1", "10.200.3.4"}) {
        uint32_t address = 0;
        ASSERT_EQ(1, net_resolve_ipv4(dotted, &address));
        char text[16];
        net_format_ipv4(address, text, sizeof text);
        EXPECT_STREQ(dotted, text);
    }
}

} // namespace
