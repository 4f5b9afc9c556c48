// The notification protocol as the service manager receives it: a datagram
// socket of the test's own stands in for the manager's.
#include "platform/service_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A bound datagram socket, named by path or (starting with '@') abstractly.
struct Listener {
    int fd = -1;
    char dir[64] = "";

    explicit Listener(bool abstract)
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct timeval wait = {0, 300000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string name;
        if (abstract) {
            name = "@meter-notify-test-" + std::to_string(getpid());
        } else {
            std::strcpy(dir, "/tmp/meter-notify-XXXXXX");
            if (mkdtemp(dir) == nullptr)
                dir[0] = '\0';
            name = std::string(dir) + "/notify";
        }
        std::memcpy(address.sun_path, name.data(), name.size());
        if (abstract)
            address.sun_path[0] = '\0';
        socklen_t length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + name.size());
        if (bind(fd, (const struct sockaddr *)&address, length) != 0)
            ADD_FAILURE() << "bind " << name;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }

    ~Listener()
    {
        unsetenv("NOTIFY_SOCKET");
        close(fd);
        if (dir[0] != '\0') {
            unlink((std::string(dir) + "/notify").c_str());
            rmdir(dir);
        }
    }

    // The next datagram, or "" when none comes within the wait.
    std::string next()
    {
        char buffer[1024];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n < 0 ? std::string() : std::string(buffer, (size_t)n);
    }
};

TEST(ServiceManager, ReadyStatusAndStoppingReachThePathSocket)
{
    Listener manager(false);
    service_ready();
    EXPECT_EQ("READY=1\nSTATUS=waiting for the first cycle", manager.next());
    service_status("cycle %02d:%02d: %d answered, %d network faults, next window %02d:%02d", 8, 30,
                   48, 2, 8, 45);
    EXPECT_EQ("STATUS=cycle 08:30: 48 answered, 2 network faults, next window 08:45",
              manager.next());
    // The status is one line.
    service_status("first\r\nsecond");
    EXPECT_EQ("STATUS=first", manager.next());
    service_stopping();
    EXPECT_EQ("STOPPING=1\nSTATUS=stopping", manager.next());
}

TEST(ServiceManager, AbstractSocketName)
{
    Listener manager(true);
    service_ready();
    EXPECT_EQ("READY=1\nSTATUS=waiting for the first cycle", manager.next());
}

TEST(ServiceManager, NothingWithoutASocketName)
{
    Listener manager(false);
    unsetenv("NOTIFY_SOCKET");
    service_ready();
    service_status("cycle");
    EXPECT_EQ("", manager.next());
}

TEST(ServiceManager, WatchdogPingsAtAQuarterOfTheInterval)
{
    Listener manager(false);
    setenv("WATCHDOG_USEC", "2000000", 1);

    // A watchdog meant for another process (the one that started this one)
    // is not this one's.
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    pid_t child = fork();
    if (child == 0) {
        service_watchdog();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ("", manager.next());

    service_watchdog();
    EXPECT_EQ("WATCHDOG=1", manager.next());
    service_watchdog(); // within 500 ms of the last ping
    EXPECT_EQ("", manager.next());
    usleep(300000);
    service_watchdog();
    EXPECT_EQ("WATCHDOG=1", manager.next());
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

} // namespace
