// The state file: read, written through a temporary file and a rename.
#include "tools/meter_export/export_state.h"

#include "platform/file_replace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

const char STATE_HEADER[] = "meter-export state 1\n";

bool read_position(const char *line, const char *key, ExportPosition *position)
{
    size_t key_length = std::strlen(key);
    if (std::strncmp(line, key, key_length) != 0 || line[key_length] != ' ')
        return false;
    long long utc = 0;
    long rows = 0;
    char rest = '\0';
    int got = std::sscanf(line + key_length, " %lld %ld %c", &utc, &rows, &rest);
    if (got != 2 || rows < 0)
        return false;
    position->utc = (int64_t)utc;
    position->rows_at_utc = rows;
    return true;
}

} // namespace

void export_state_start(ExportState *state)
{
    std::memset(state, 0, sizeof *state);
    state->sent.utc = INT64_MIN;
}

bool export_state_read(const char *path, ExportState *state, char *why, int why_size)
{
    export_state_start(state);
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            return true; // nothing sent yet
        std::snprintf(why, (size_t)why_size, "cannot be read: %s", std::strerror(errno));
        return false;
    }
    char line[256];
    bool ok = std::fgets(line, sizeof line, file) != nullptr &&
              std::strcmp(line, STATE_HEADER) == 0 && std::fgets(line, sizeof line, file) &&
              read_position(line, "sent", &state->sent);
    if (ok && std::fgets(line, sizeof line, file) != nullptr) {
        ok = read_position(line, "pending", &state->pending);
        state->has_pending = 1;
    }
    if (ok && std::fgets(line, sizeof line, file) != nullptr)
        ok = false;
    std::fclose(file);
    if (!ok)
        std::snprintf(why, (size_t)why_size, "is not a meter-export state file");
    return ok;
}

bool export_state_write(const char *path, const ExportState *state, char *why, int why_size)
{
    char temporary[4096];
    int length = std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    if (length < 0 || length >= (int)sizeof temporary) {
        std::snprintf(why, (size_t)why_size, "has too long a name");
        return false;
    }
    std::FILE *file = std::fopen(temporary, "wb");
    if (file == nullptr) {
        std::snprintf(why, (size_t)why_size, "cannot be written (%s): %s", temporary,
                      std::strerror(errno));
        return false;
    }
    std::fputs(STATE_HEADER, file);
    std::fprintf(file, "sent %" PRId64 " %ld\n", state->sent.utc, state->sent.rows_at_utc);
    if (state->has_pending)
        std::fprintf(file, "pending %" PRId64 " %ld\n", state->pending.utc,
                     state->pending.rows_at_utc);
    bool ok = file_sync(file);
    ok = std::fclose(file) == 0 && ok;
    if (ok && !file_replace(temporary, path))
        ok = false;
    if (!ok) {
        std::snprintf(why, (size_t)why_size, "cannot be written (%s): %s", temporary,
                      std::strerror(errno));
        std::remove(temporary);
    }
    return ok;
}

bool export_position_covers(const ExportPosition *position, int64_t utc, long count)
{
    return utc < position->utc || (utc == position->utc && count <= position->rows_at_utc);
}
