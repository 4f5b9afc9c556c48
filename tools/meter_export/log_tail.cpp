// The last row of a log, read from the end of the file.
#include "tools/meter_export/log_tail.h"

#include "report/log_reader.h"

#include <cstdio>
#include <cstring>

namespace
{

enum TailResult { TAIL_ROW, TAIL_NO_ROWS, TAIL_UNKNOWN };

// The last complete row of the file at path, from its last TAIL_SIZE
// bytes. TAIL_NO_ROWS for a file that holds nothing but a header or blank
// lines; TAIL_UNKNOWN when the end cannot tell (the file cannot be read,
// damage fills the tail, or a byte that text mode reads otherwise).
TailResult last_row(const char *path, LogRow *row)
{
    enum { TAIL_SIZE = 8192 };
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return TAIL_UNKNOWN;
    bool whole = std::fseek(file, -(long)TAIL_SIZE, SEEK_END) != 0;
    if (whole)
        std::rewind(file); // smaller than the tail: the file from its start
    static char tail[TAIL_SIZE + 1];
    size_t length = std::fread(tail, 1, TAIL_SIZE, file);
    bool read_ok = !std::ferror(file);
    std::fclose(file);
    // A NUL or a 1A would end a line or the file where text mode reads it.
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
        if (log_parse_row(tail + start, row, &why))
            return TAIL_ROW;
        damaged = damaged || why != nullptr;
        end = start;
    }
    // Damage in a log without rows is read, so that it is named.
    return whole && !damaged ? TAIL_NO_ROWS : TAIL_UNKNOWN;
}

} // namespace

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
