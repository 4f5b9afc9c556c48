// Run tokens: the clocks and the stack's address, mixed.
#include "tools/meter_export/export_token.h"

#include "platform/clock.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

} // namespace

void export_token_new(char token[EXPORT_TOKEN_SIZE])
{
    // Runs of one state file hold its lock one after another, so the
    // monotonic clock differs between them; the calendar time covers a
    // restart of the host, the stack address two hosts' runs.
    int on_stack = 0;
    uint64_t seed = mix((uint64_t)clock_monotonic_us());
    seed = mix(seed ^ (uint64_t)clock_now());
    seed = mix(seed ^ (uint64_t)(uintptr_t)&on_stack);
    std::snprintf(token, EXPORT_TOKEN_SIZE, "%016" PRIx64, seed);
}

bool export_token_valid(const char *token)
{
    size_t length = std::strlen(token);
    if (length == 0 || length > EXPORT_TOKEN_SIZE - 1)
        return false;
    for (const char *c = token; *c != '\0'; c++) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    }
    return true;
}

bool export_temporary_name(const char *path, const char *token, char *name, int size)
{
    int length = std::snprintf(name, (size_t)size, "%s.%s.tmp", path, token);
    return length >= 0 && length < size;
}

int export_token_write_file(const char *path, const char *token)
{
    std::FILE *file = std::fopen(path, "wb");
    bool ok = file != nullptr && std::fprintf(file, "%s\n", token) > 0;
    ok = file != nullptr && std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "meter-export: cannot write the token to %s: %s\n", path,
                     std::strerror(errno));
    return ok ? 0 : 1;
}
