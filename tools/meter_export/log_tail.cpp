// The last row of a log, read from the end of the file.
#include "tools/meter_export/log_tail.h"

#include "platform/text_file.h"
#include "meter_log/log_reader.h"

#include <cstdio>
#include <cstring>

namespace
{

// Parses a line read with its line end, which the row parser takes without.
bool parse_line(const char *line, LogRow *row, const char **why)
{
    int length = (int)std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        length--;
    return log_parse_row(line, length, row, why);
}

enum TailResult { TAIL_ROW, TAIL_NO_ROWS, TAIL_UNKNOWN };

// The last complete row of the file at path, from its last TAIL_SIZE
// bytes. TAIL_NO_ROWS for a file that holds nothing but a header or blank
// lines; TAIL_UNKNOWN when the end cannot tell (the file cannot be read,
// damage fills the tail, or a byte that text mode reads otherwise).
TailResult last_row(const char *path, LogRow *row)
{
    enum { TAIL_SIZE = 8192 };
    TextFile file = {};
    if (!text_open(&file, path, "rb"))
        return TAIL_UNKNOWN;
    int64_t size = text_size(&file);
    bool whole = size >= 0 && size <= TAIL_SIZE;
    bool read_ok = size >= 0 && text_seek(&file, whole ? 0 : size - TAIL_SIZE);
    static char tail[TAIL_SIZE + 1];
    size_t length = read_ok ? (size_t)text_read_bytes(&file, tail, TAIL_SIZE) : 0;
    text_close(&file);
    // A NUL or a 1A is damage: the whole log is read, so that it is named.
    if (!read_ok || std::memchr(tail, '\0', length) != nullptr ||
        std::memchr(tail, 0x1A, length) != nullptr)
        return TAIL_UNKNOWN;
    tail[length] = '\0';
    // Lines from the last complete one backwards; the first, perhaps cut
    // by the tail's start, only when the tail is the whole file. A last
    // line without its line end is no row yet.
    size_t end = length;
    while (end > 0 && tail[end - 1] != '\n')
        end--;
    bool damaged = false;
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && tail[start - 1] != '\n')
            start--;
        if (start == 0 && !whole)
            return TAIL_UNKNOWN;
        tail[end] = '\0';
        const char *why = nullptr;
        if (parse_line(tail + start, row, &why))
            return TAIL_ROW;
        damaged = damaged || why != nullptr;
        end = start;
    }
    // Damage in a log without rows is read, so that it is named.
    return whole && !damaged ? TAIL_NO_ROWS : TAIL_UNKNOWN;
}

// Reads on to the end of the line in hand; false at the end of the file.
bool pass_line(TextFile *file)
{
    char piece[256];
    while (text_read_line(file, piece, (int)sizeof piece)) {
        size_t n = std::strlen(piece);
        if (n > 0 && piece[n - 1] == '\n')
            return true;
    }
    return false;
}

// The later moment of the first row that has one, from offset on (the
// line holding offset passed over unless offset is 0). False when none
// follows.
bool row_after(TextFile *file, int64_t offset, int64_t *later)
{
    if (!text_seek(file, offset) || (offset > 0 && !pass_line(file)))
        return false;
    char line[LOG_LINE_SIZE];
    // Damage is passed over; a stretch of it longer than this ends the
    // search, and reading begins before it.
    for (int tries = 0; tries < 64 && text_read_line(file, line, (int)sizeof line); tries++) {
        size_t n = std::strlen(line);
        if (n == 0 || line[n - 1] != '\n') {
            if (!pass_line(file))
                return false;
            continue;
        }
        LogRow row;
        const char *why = nullptr;
        int64_t earlier;
        if (parse_line(line, &row, &why) && clock_utc_of_local(&row.time, &earlier, later) > 0)
            return true;
    }
    return false;
}

} // namespace

int64_t log_offset_before(const char *path, int64_t before_utc)
{
    // Two hours, as much as the clocks have ever gone back at once: a
    // repeated hour that the search begins inside ends before the position,
    // so its rows, whichever pass they are taken for, are behind it.
    const int64_t margin = 2 * 3600;
    TextFile file = {};
    if (before_utc < INT64_MIN + margin || !text_open(&file, path, "r"))
        return 0;
    int64_t target = before_utc - margin;
    int64_t low = 0; // a row before target follows it, or it is the start
    int64_t high = text_size(&file);
    // A small log is read whole: the search would cost more.
    if (high < (1 << 20))
        high = 0;
    while (high - low > (1 << 16)) {
        int64_t middle = low + (high - low) / 2;
        int64_t later;
        if (row_after(&file, middle, &later) && later < target)
            low = middle;
        else
            high = middle;
    }
    text_close(&file);
    return low;
}

long log_lines_before(const char *path, int64_t offset)
{
    TextFile file = {};
    if (!text_open(&file, path, "rb"))
        return -1;
    static char buffer[1 << 16];
    long lines = 0;
    int64_t left = offset;
    while (left > 0) {
        int want = left < (int64_t)sizeof buffer ? (int)left : (int)sizeof buffer;
        int got = text_read_bytes(&file, buffer, want);
        if (got <= 0)
            break;
        for (int i = 0; i < got; i++)
            lines += buffer[i] == '\n';
        left -= got;
    }
    text_close(&file);
    return lines;
}

int logs_before(const char *const *logs, int count, int64_t before_utc, int64_t *newest_utc)
{
    *newest_utc = INT64_MIN;
    for (int i = 0; i < count; i++) {
        LogRow row;
        TailResult tail = last_row(logs[i], &row);
        if (tail == TAIL_NO_ROWS)
            continue;
        if (tail == TAIL_UNKNOWN)
            return i;
        int64_t earlier, later;
        if (clock_utc_of_local(&row.time, &earlier, &later) != 1 || later >= before_utc)
            return i;
        *newest_utc = later;
    }
    return count;
}
