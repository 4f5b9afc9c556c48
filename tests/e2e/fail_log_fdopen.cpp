// Fault injection for the end-to-end tests, loaded into the service with
// LD_PRELOAD: the first time a stream is set up for writing on a file named
// meter.csv, fdopen fails as it does when memory runs out. Every other call
// goes to the C library's own fdopen.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace
{

bool names_the_log(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char *name = std::strrchr(target, '/');
    return name != nullptr && std::strcmp(name, "/meter.csv") == 0;
}

} // namespace

extern "C" FILE *fdopen(int fd, const char *mode)
{
    typedef FILE *(*Fdopen)(int, const char *);
    static bool failed;
    if (!failed && mode[0] != 'r' && names_the_log(fd)) {
        failed = true;
        errno = ENOMEM;
        return nullptr;
    }
    static Fdopen real = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
    return real(fd, mode);
}
