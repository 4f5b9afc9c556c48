// The state file: read, written through a temporary file and a rename.
#include "tools/meter_export/export_state.h"

#include "platform/file_replace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

// Reads and writes the state file, which holds this header, a sent line and an optional pending
// line with its token. export_state_read checks each line with read_position, which uses
// read_integer, and tells a malformed file from one holding a number that does not fit.
// export_state_write writes the same lines to a temporary file, which replaces the state file only
// after it is synced and closed. The header must match the first line exactly, line feed included.
const char STATE_HEADER[] = "meter-export state 1\n";

enum LineResult { LINE_OK, LINE_NOT_STATE, LINE_TOO_LARGE };

// A decimal integer of the whole word, optionally negative, that fits in
// 64 bits; *end is set past it.
LineResult read_integer(const char *text, const char **end, int64_t *value)
{
    const char *p = text;
    bool negative = *p == '-';
    if (negative)
        p++;
    if (*p < '0' || *p > '9')
        return LINE_NOT_STATE;
    uint64_t magnitude = 0;
    // A negative number may reach one more than INT64_MAX, so INT64_MIN reads back; a fresh state
    // writes that moment on its sent line.
    const uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    LineResult result = LINE_OK;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned digit = (unsigned)(*p - '0');
        // Checked before multiplying, so magnitude never wraps: with limit 9223372036854775807, a
        // magnitude of 922337203685477580 takes a last digit up to 7 and refuses 8.
        if (magnitude > (limit - digit) / 10)
            result = LINE_TOO_LARGE; // the rest of the digits are still passed over
        else
            magnitude = magnitude * 10 + digit;
    }
    *end = p;
    if (result == LINE_OK)
        *value = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
    return result;
}

// "KEY UTC ROWS" with, for pending, an optional " TOKEN"; then the line end.
LineResult read_position(const char *line, const char *key, ExportPosition *position, char *token)
{
    size_t key_length = std::strlen(key);
    if (std::strncmp(line, key, key_length) != 0 || line[key_length] != ' ')
        return LINE_NOT_STATE;
    const char *p = line + key_length + 1;
    int64_t utc = 0;
    int64_t rows = 0;
    LineResult got = read_integer(p, &p, &utc);
    if (got != LINE_OK)
        return got;
    if (*p++ != ' ')
        return LINE_NOT_STATE;
    got = read_integer(p, &p, &rows);
    if (got != LINE_OK)
        return got;
    if (rows < 0)
        return LINE_NOT_STATE;
    // rows_at_utc is a long, which may hold only 32 bits, so a larger count is refused as too
    // large rather than cut.
    if (rows > INT32_MAX)
        return LINE_TOO_LARGE;
    // Only the pending line takes a token. A pending line without one, as older files have, leaves
    // token empty as export_state_start zeroed it.
    if (token != nullptr && *p == ' ') {
        const char *start = ++p;
        while (*p != '\n' && *p != '\0')
            p++;
        size_t length = (size_t)(p - start);
        if (length == 0 || length >= EXPORT_TOKEN_SIZE)
            return LINE_NOT_STATE;
        std::memcpy(token, start, length);
        token[length] = '\0';
        if (!export_token_valid(token))
            return LINE_NOT_STATE;
    }
    // What is left must be just the line feed, so the line fails on trailing text, on a line cut
    // at 255 characters by fgets, or on a last line with no line feed.
    if (std::strcmp(p, "\n") != 0)
        return LINE_NOT_STATE;
    position->utc = utc;
    position->rows_at_utc = (long)rows;
    return LINE_OK;
}

} // namespace

void export_state_start(ExportState *state)
{
    std::memset(state, 0, sizeof *state);
    // With sent at the smallest moment and no rows, export_position_covers is false for every row
    // counted from 1, so every row is sent.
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
    LineResult result = LINE_NOT_STATE;
    // The header and the sent line are both required; an empty file or a missing sent line leaves
    // result at LINE_NOT_STATE.
    if (std::fgets(line, sizeof line, file) != nullptr && std::strcmp(line, STATE_HEADER) == 0 &&
        std::fgets(line, sizeof line, file) != nullptr)
        result = read_position(line, "sent", &state->sent, nullptr);
    if (result == LINE_OK && std::fgets(line, sizeof line, file) != nullptr) {
        result = read_position(line, "pending", &state->pending, state->pending_token);
        state->has_pending = 1;
    }
    if (result == LINE_OK && std::fgets(line, sizeof line, file) != nullptr)
        result = LINE_NOT_STATE;
    std::fclose(file);
    // line still holds the line whose number did not fit.
    if (result == LINE_TOO_LARGE)
        std::snprintf(why, (size_t)why_size, "holds a number too large for a position: %s", line);
    else if (result != LINE_OK)
        std::snprintf(why, (size_t)why_size, "is not a meter-export state file");
    // The line as read ends in its line feed; the message ends there too.
    size_t length = std::strlen(why);
    if (result == LINE_TOO_LARGE && length > 0 && why[length - 1] == '\n')
        why[length - 1] = '\0';
    return result == LINE_OK;
}

bool export_state_write(const char *path, const ExportState *state, const char *run_token,
                        char *why, int why_size)
{
    char temporary[4096];
    // Named from the run's token, so each run's temporary gets its own name beside path.
    if (!export_temporary_name(path, run_token, temporary, (int)sizeof temporary)) {
        std::snprintf(why, (size_t)why_size, "has too long a name");
        return false;
    }
    std::FILE *file = file_create_new(temporary);
    if (file == nullptr) {
        std::snprintf(why, (size_t)why_size, "cannot be written (%s): %s", temporary,
                      std::strerror(errno));
        return false;
    }
    std::fputs(STATE_HEADER, file);
    std::fprintf(file, "sent %" PRId64 " %ld\n", state->sent.utc, state->sent.rows_at_utc);
    // An empty token is written without its space, the older form that read_position accepts.
    if (state->has_pending)
        std::fprintf(file, "pending %" PRId64 " %ld%s%s\n", state->pending.utc,
                     state->pending.rows_at_utc, state->pending_token[0] != '\0' ? " " : "",
                     state->pending_token);
    // The temporary replaces path only if both the sync and the close succeeded; on any failure it
    // is removed and path is not replaced.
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
    // For the position {1000, 3}: a row at 999 is covered whatever its count, and so is the third
    // row at 1000. The fourth row at 1000 and any row at 1001 are not covered.
    return utc < position->utc || (utc == position->utc && count <= position->rows_at_utc);
}
