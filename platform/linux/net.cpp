// IPv4 sockets on Linux (BSD sockets).
#include "platform/net.h"

#include "platform/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Each thread's own: polls may run side by side.
thread_local int last_error;

// Room for the resolver's answer; a list too long for it (some 1300
// addresses) is resolved again through the shared buffer, one at a time.
enum { RESOLVE_BUFFER_SIZE = 16384 };
// A plain mutex, not std::mutex: the service then needs no C++ runtime
// library, which would cost every process a megabyte and its start-up time.
pthread_mutex_t shared_resolver = PTHREAD_MUTEX_INITIALIZER;

void fill_address(sockaddr_in *sa, uint32_t address, uint16_t port)
{
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    sa->sin_addr.s_addr = address;
}

// Stores the last address of the entry's list and returns the list's
// length, or -1 with the last error set: the resolver's code, or the
// system's (system_error) when the resolver itself failed, as it does when
// the process is out of file descriptors.
int take_last_address(const hostent *entry, int error, int system_error, uint32_t *last_address)
{
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        if (entry != nullptr)
            last_error = NO_DATA;
        else if (error == NETDB_INTERNAL && system_error != 0)
            last_error = system_error;
        else
            last_error = error;
        return -1;
    }
    // Each address replaces the one before, however long the list.
    int count = 0;
    for (char **item = entry->h_addr_list; *item != nullptr; item++, count++)
        std::memcpy(last_address, *item, 4);
    return count;
}

} // namespace

int net_startup(void)
{
    return 0; // Linux sockets need no start-up
}

int net_last_error(void)
{
    return last_error;
}

int net_resolve_ipv4(const char *host, uint32_t *last_address)
{
    // Both calls keep the resolver's own order of the addresses.
    char buffer[RESOLVE_BUFFER_SIZE];
    hostent storage;
    hostent *entry = nullptr;
    int error = 0;
    errno = 0;
    int result = gethostbyname_r(host, &storage, buffer, sizeof buffer, &entry, &error);
    if (result != ERANGE)
        return take_last_address(entry, error, result != 0 ? result : errno, last_address);
    pthread_mutex_lock(&shared_resolver);
    errno = 0;
    entry = gethostbyname(host);
    int count = take_last_address(entry, h_errno, errno, last_address);
    pthread_mutex_unlock(&shared_resolver);
    return count;
}

namespace
{

// The C library's resolver: its defaults and the most it accepts.
enum {
    RESOLVER_TIMEOUT_S = 5,
    RESOLVER_MAX_TIMEOUT_S = 30,
    RESOLVER_ATTEMPTS = 2,
    RESOLVER_MAX_ATTEMPTS = 5,
    RESOLVER_MAX_SERVERS = 3,
};

struct ResolverSettings {
    int timeout_s;
    int attempts;
    int servers;
    bool search_list; // a domain to try the name in, besides the name as given
};

// Whether a line of resolv.conf starts with the keyword and names something.
bool has_setting(const char *line, const char *keyword)
{
    size_t length = std::strlen(keyword);
    if (std::strncmp(line, keyword, length) != 0 || (line[length] != ' ' && line[length] != '\t'))
        return false;
    return line[length + std::strspn(line + length, " \t\r\n")] != '\0';
}

// Reads "timeout:N" and "attempts:N" among the options of one line of
// resolv.conf or of RES_OPTIONS.
void read_resolver_options(const char *options, ResolverSettings *settings)
{
    for (const char *p = options; *p != '\0'; p++) {
        bool word_start = p == options || *(p - 1) == ' ' || *(p - 1) == '\t';
        if (!word_start)
            continue;
        if (std::strncmp(p, "timeout:", 8) == 0)
            settings->timeout_s = std::atoi(p + 8);
        else if (std::strncmp(p, "attempts:", 9) == 0)
            settings->attempts = std::atoi(p + 9);
    }
}

} // namespace

int net_resolver_worst_case_s(void)
{
    ResolverSettings settings = {RESOLVER_TIMEOUT_S, RESOLVER_ATTEMPTS, 0, false};
    std::FILE *conf = std::fopen("/etc/resolv.conf", "re");
    if (conf != nullptr) {
        char line[1024];
        while (std::fgets(line, sizeof line, conf) != nullptr) {
            if (has_setting(line, "nameserver"))
                settings.servers++;
            else if (has_setting(line, "options"))
                read_resolver_options(line + 7, &settings);
            else if (has_setting(line, "search") || has_setting(line, "domain"))
                settings.search_list = true;
        }
        std::fclose(conf);
    }
    // The environment's settings override the file's.
    const char *env_options = std::getenv("RES_OPTIONS");
    if (env_options != nullptr)
        read_resolver_options(env_options, &settings);
    const char *env_domain = std::getenv("LOCALDOMAIN");
    if (env_domain != nullptr && env_domain[0] != '\0')
        settings.search_list = true;
    // Without one set, the domain of the host's own name is searched.
    char host_name[256] = "";
    if (!settings.search_list && gethostname(host_name, sizeof host_name - 1) == 0)
        settings.search_list = std::strchr(host_name, '.') != nullptr;
    // As the resolver takes them: without a name server it asks the local
    // host; a time-out of 0 waits a second.
    if (settings.servers == 0)
        settings.servers = 1;
    if (settings.servers > RESOLVER_MAX_SERVERS)
        settings.servers = RESOLVER_MAX_SERVERS;
    if (settings.timeout_s > RESOLVER_MAX_TIMEOUT_S)
        settings.timeout_s = RESOLVER_MAX_TIMEOUT_S;
    if (settings.timeout_s < 1)
        settings.timeout_s = 1;
    if (settings.attempts > RESOLVER_MAX_ATTEMPTS)
        settings.attempts = RESOLVER_MAX_ATTEMPTS;
    if (settings.attempts < 0)
        settings.attempts = 0;
    // A name the servers leave unanswered is asked for as given and in the
    // first domain of the search list, whichever comes first; the search
    // ends at the first time-out.
    int names = settings.search_list ? 2 : 1;
    return settings.timeout_s * settings.attempts * settings.servers * names;
}

void net_format_ipv4(uint32_t address, char *text, int size)
{
    in_addr a;
    a.s_addr = address;
    if (inet_ntop(AF_INET, &a, text, (socklen_t)size) == nullptr && size > 0)
        text[0] = '\0';
}

NetSocket net_open(bool tcp)
{
    int s =
        tcp ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
        last_error = errno;
        return NET_INVALID_SOCKET;
    }
    return s;
}

void net_set_receive_timeout(NetSocket s, int ms)
{
    struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
    setsockopt((int)s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int net_connect(NetSocket s, uint32_t address, uint16_t port, int timeout_ms)
{
    // Connect without blocking, then wait for the outcome at most
    // timeout_ms: a device that never answers must not hold the cycle for
    // the kernel's two minutes.
    int fd = (int)s;
    sockaddr_in sa;
    fill_address(&sa, address, port);
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = connect(fd, (sockaddr *)&sa, sizeof sa);
    if (result != 0 && errno == EINPROGRESS) {
        // A signal ends the wait early; the limit still counts from the
        // start, or a hang-up every few seconds would hold it open for ever.
        struct pollfd p = {fd, POLLOUT, 0};
        int64_t deadline_us = clock_monotonic_us() + (int64_t)timeout_ms * 1000;
        int ready;
        for (;;) {
            int64_t left_us = deadline_us - clock_monotonic_us();
            int left_ms = left_us <= 0 ? 0 : (int)((left_us + 999) / 1000);
            ready = poll(&p, 1, left_ms);
            if (ready >= 0 || errno != EINTR)
                break;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
        } else if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            errno = error;
            result = error == 0 ? 0 : -1;
        }
    }
    if (result != 0)
        last_error = errno;
    fcntl(fd, F_SETFL, flags);
    return result == 0 ? 0 : -1;
}

int net_send(NetSocket s, const uint8_t *data, int length)
{
    ssize_t n = send((int)s, data, (size_t)length, MSG_NOSIGNAL);
    if (n < 0)
        last_error = errno;
    return (int)n;
}

int net_send_to(NetSocket s, const uint8_t *data, int length, uint32_t address, uint16_t port)
{
    sockaddr_in sa;
    fill_address(&sa, address, port);
    ssize_t n = sendto((int)s, data, (size_t)length, MSG_NOSIGNAL, (sockaddr *)&sa, sizeof sa);
    if (n < 0)
        last_error = errno;
    return (int)n;
}

long net_set_nonblocking(NetSocket s)
{
    int mode = 1;
    int result = ioctl((int)s, FIONBIO, &mode);
    if (result != 0)
        last_error = errno;
    return result;
}

void net_bytes_waiting(NetSocket s, long *bytes)
{
    int waiting = 0;
    if (ioctl((int)s, FIONREAD, &waiting) != 0)
        waiting = 0;
    *bytes = waiting;
}

long net_next_datagram_size(NetSocket s)
{
    // With MSG_TRUNC the call gives the datagram's whole length, however
    // little of it is copied; an empty datagram gives 0, no datagram -1.
    uint8_t first;
    ssize_t n = recv((int)s, &first, sizeof first, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0)
        return -1;
    return n > NET_DATAGRAM_PEEK_LIMIT ? NET_DATAGRAM_PEEK_LIMIT + 1 : (long)n;
}

int net_receive(NetSocket s, uint8_t *buffer, int size)
{
    sockaddr_in from;
    socklen_t length = sizeof from;
    ssize_t n = recvfrom((int)s, buffer, (size_t)size, 0, (sockaddr *)&from, &length);
    if (n < 0)
        last_error = errno;
    return (int)n;
}

int net_peek(NetSocket s, uint8_t *buffer, int size)
{
    ssize_t n = recv((int)s, buffer, (size_t)size, MSG_PEEK);
    if (n < 0)
        last_error = errno;
    return (int)n;
}

NetConnectFailure net_connect_failure(int code)
{
    if (code == ECONNREFUSED)
        return NET_CONNECT_REFUSED;
    if (code == ETIMEDOUT)
        return NET_CONNECT_TIMED_OUT;
    return NET_CONNECT_OTHER;
}

void net_close(NetSocket s)
{
    close((int)s);
}
