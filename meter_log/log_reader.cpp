// meter.csv read back: the rows as the service wrote them, whatever the
// line ends, padding or rotation, with every line that is not a row named.
#include "meter_log/log_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

enum { FIELD_COUNT = LOG_COLUMN_COUNT, CTRL_Z = 0x1A };

const char *const *const COLUMN_NAMES = LOG_COLUMN_NAMES;

struct Field {
    const char *text; // not terminated: length counts
    int length;
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool field_is(const Field &f, const char *word)
{
    return (int)std::strlen(word) == f.length && std::memcmp(f.text, word, (size_t)f.length) == 0;
}

// Splits at commas and trims the spaces around each field. Returns the
// number of fields, or FIELD_COUNT + 1 when there are more.
int split_fields(const char *line, int length, Field *fields)
{
    int count = 0;
    int start = 0;
    for (int i = 0; i <= length; i++) {
        if (i < length && line[i] != ',')
            continue;
        if (count == FIELD_COUNT)
            return FIELD_COUNT + 1;
        int a = start;
        int b = i;
        while (a < b && line[a] == ' ')
            a++;
        while (b > a && line[b - 1] == ' ')
            b--;
        fields[count].text = line + a;
        fields[count].length = b - a;
        count++;
        start = i + 1;
    }
    return count;
}

// Exactly `digits` decimal digits at text, as a number.
bool fixed_digits(const char *text, int digits, int *value)
{
    int v = 0;
    for (int i = 0; i < digits; i++) {
        if (!is_digit(text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

bool parse_date(const Field &f, LocalTime *t)
{
    // YYYY/MM/DD
    return f.length == 10 && fixed_digits(f.text, 4, &t->year) && f.text[4] == '/' &&
           fixed_digits(f.text + 5, 2, &t->month) && f.text[7] == '/' &&
           fixed_digits(f.text + 8, 2, &t->day) && t->month >= 1 && t->month <= 12 && t->day >= 1 &&
           t->day <= 31;
}

bool parse_time(const Field &f, LocalTime *t)
{
    // HH:MM
    t->second = 0;
    return f.length == 5 && fixed_digits(f.text, 2, &t->hour) && f.text[2] == ':' &&
           fixed_digits(f.text + 3, 2, &t->minute) && t->hour <= 23 && t->minute <= 59;
}

bool parse_meter_id(const Field &f, LogRow *row)
{
    if (f.length == 0 || f.length >= (int)sizeof row->meter_id)
        return false;
    int i = f.text[0] == '-' ? 1 : 0;
    if (i == f.length)
        return false;
    int64_t value = 0;
    for (; i < f.length; i++) {
        if (!is_digit(f.text[i]))
            return false;
        value = value * 10 + (f.text[i] - '0');
        if (value > INT32_MAX + (int64_t)1)
            return false;
    }
    if (f.text[0] == '-')
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    row->meter_id_value = (int32_t)value;
    if (f.length == 4 && f.text[0] != '-') {
        // Four digits: already the canonical text, as the service writes it.
        std::memcpy(row->meter_id, f.text, 4);
        row->meter_id[4] = '\0';
    } else {
        log_id_text(row->meter_id, row->meter_id_value);
    }
    return true;
}

bool parse_flag(const Field &f, int *flag)
{
    if (f.length != 1 || (f.text[0] != '0' && f.text[0] != '1'))
        return false;
    *flag = f.text[0] - '0';
    return true;
}

// A number as "%.3f" prints it, inf and nan included, in either sign.
bool parse_number(const Field &f, double *value)
{
    const char *p = f.text;
    int length = f.length;
    bool negative = length > 0 && p[0] == '-';
    if (negative) {
        p++;
        length--;
    }
    if (length == 3 && std::memcmp(p, "inf", 3) == 0) {
        *value = negative ? -INFINITY : INFINITY;
        return true;
    }
    if (length == 3 && std::memcmp(p, "nan", 3) == 0) {
        *value = negative ? -NAN : NAN;
        return true;
    }
    // Digits, then an optional point and digits: nothing else.
    int64_t scaled = 0; // every digit, as one integer
    int digits = 0;
    int decimals = -1;
    for (int i = 0; i < length; i++) {
        if (p[i] == '.' && decimals < 0 && i > 0) {
            decimals = 0;
            continue;
        }
        if (!is_digit(p[i]))
            return false;
        if (digits < 18)
            scaled = scaled * 10 + (p[i] - '0');
        digits++;
        if (decimals >= 0)
            decimals++;
    }
    if (digits == 0 || (decimals == 0))
        return false;
    static const double POWERS[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (digits <= 15 && decimals <= 6) {
        // Both exact as doubles: one correctly rounded division gives what
        // a full decimal conversion would.
        double v = (double)scaled / POWERS[decimals < 0 ? 0 : decimals];
        *value = negative ? -v : v;
        return true;
    }
    char text[LOG_LINE_SIZE];
    std::memcpy(text, f.text, (size_t)f.length);
    text[f.length] = '\0';
    *value = std::strtod(text, nullptr);
    return true;
}

bool parse_units(const Field &f, LogRow *row)
{
    int32_t code = unit_code_of_name(f.text, f.length);
    if (code < 0)
        return false;
    std::memcpy(row->units, unit_name(code), (size_t)f.length + 1);
    return true;
}

// What a line held besides its text: damage bytes, and whether it ended.
struct LineRead {
    bool ended;        // a line feed ended it
    bool too_long;     // the text after any damage was longer than a line
    long nul_bytes;    // NUL bytes met in it
    long ctrl_z_bytes; // Ctrl-Z bytes met in it
    int length;        // of the text in reader->line, after the last damage byte
};

// Reads the next line's bytes up to and without its line feed. The text
// after the last NUL or Ctrl-Z is kept in reader->line; what came before
// is the damaged stretch. Returns false at the end of the file when
// nothing was read.
bool read_line(LogReader *reader, LineRead *out)
{
    *out = LineRead{};
    bool any = false;
    int used = 0;
    for (;;) {
        if (reader->block_at == reader->block_used) {
            int want = (int)sizeof reader->block;
            if (reader->left >= 0 && reader->left < want)
                want = (int)reader->left;
            reader->block_used = want > 0 ? text_read_bytes(&reader->file, reader->block, want) : 0;
            if (reader->left >= 0 && reader->block_used > 0)
                reader->left -= reader->block_used;
            reader->block_at = 0;
            if (reader->block_used <= 0) {
                reader->block_used = 0;
                break;
            }
        }
        any = true;
        const char *from = reader->block + reader->block_at;
        int available = reader->block_used - reader->block_at;
        const char *feed = static_cast<const char *>(std::memchr(from, '\n', (size_t)available));
        int take = feed != nullptr ? (int)(feed - from) : available;
        for (int i = 0; i < take; i++) {
            char c = from[i];
            if (c == '\0' || c == CTRL_Z) {
                if (c == '\0')
                    out->nul_bytes++;
                else
                    out->ctrl_z_bytes++;
                used = 0;
                out->too_long = false;
            } else if (used < LOG_LINE_SIZE - 1) {
                reader->line[used++] = c;
            } else {
                out->too_long = true;
            }
        }
        reader->block_at += take;
        if (feed != nullptr) {
            reader->block_at++;
            out->ended = true;
            break;
        }
    }
    // The line ends CR CR LF as the service writes it; a CR before the end
    // is no part of the row.
    while (used > 0 && reader->line[used - 1] == '\r')
        used--;
    reader->line[used] = '\0';
    out->length = used;
    return any;
}

// The damaged stretch of a line, named: what it held and what became of
// the line.
const char *damage_text(LogReader *reader, const LineRead *read, bool row_follows)
{
    const char *bytes = read->ctrl_z_bytes == 0 ? "NUL"
                        : read->nul_bytes == 0  ? "Ctrl-Z"
                                                : "NUL and Ctrl-Z";
    long count = read->nul_bytes + read->ctrl_z_bytes;
    std::snprintf(reader->why, sizeof reader->why, "%ld %s byte%s (damage)%s", count, bytes,
                  count == 1 ? "" : "s",
                  row_follows ? " skipped; the row after them is read" : "; line skipped");
    return reader->why;
}

} // namespace

bool log_parse_row(const char *line, int length, LogRow *row, const char **why)
{
    Field fields[FIELD_COUNT];
    int count = split_fields(line, length, fields);
    *why = nullptr;
    if (count == 1 && fields[0].length == 0)
        return false; // a blank line
    if (count >= 1 && field_is(fields[0], COLUMN_NAMES[0])) {
        bool header = count == FIELD_COUNT;
        for (int i = 1; header && i < FIELD_COUNT; i++)
            header = field_is(fields[i], COLUMN_NAMES[i]);
        if (!header)
            *why = "a header with other columns; line skipped";
        return false;
    }
    if (count != FIELD_COUNT) {
        *why = "not 8 fields separated by commas; line skipped";
        return false;
    }
    if (!parse_date(fields[0], &row->time))
        *why = "bad Date; line skipped";
    else if (!parse_time(fields[1], &row->time))
        *why = "bad Time; line skipped";
    else if (!parse_meter_id(fields[2], row))
        *why = "bad Meter_ID; line skipped";
    else if (!parse_flag(fields[3], &row->network_fault))
        *why = "bad Network_Fault; line skipped";
    else if (!parse_flag(fields[4], &row->meter_fault))
        *why = "bad Meter_Fault; line skipped";
    else if (!parse_number(fields[5], &row->reading))
        *why = "bad Meter_Reading; line skipped";
    else if (!parse_units(fields[6], row))
        *why = "unknown Units; line skipped";
    else if (!parse_number(fields[7], &row->rate_of_flow))
        *why = "bad Rate_of_Flow; line skipped";
    return *why == nullptr;
}

void log_reader_open(LogReader *reader, const char *const *paths, int path_count,
                     LogDamageHandler on_damage, void *damage_context)
{
    reader->paths = paths;
    reader->path_count = path_count;
    reader->file_index = 0;
    reader->file = TextFile{};
    reader->line_number = 0;
    reader->on_damage = on_damage;
    reader->damage_context = damage_context;
    reader->line[0] = '\0';
    reader->block_used = 0;
    reader->block_at = 0;
    reader->sizes = nullptr;
    reader->left = -1;
    reader->first_offset = 0;
}

void log_reader_start_at(LogReader *reader, int64_t offset)
{
    reader->first_offset = offset;
}

void log_reader_limit(LogReader *reader, const int64_t *sizes)
{
    reader->sizes = sizes;
}

void log_sizes(const char *const *paths, int path_count, int64_t *sizes)
{
    for (int i = 0; i < path_count; i++) {
        TextFile file;
        sizes[i] = -1;
        if (text_open(&file, paths[i], "rb")) {
            sizes[i] = text_size(&file);
            text_close(&file);
        }
    }
}

bool log_reader_next(LogReader *reader, LogRow *row)
{
    while (reader->file_index < reader->path_count) {
        const char *path = reader->paths[reader->file_index];
        if (!text_is_open(&reader->file)) {
            reader->line_number = 0;
            reader->block_used = reader->block_at = 0;
            // A file that could not be measured is one that could not be
            // opened, for every read alike.
            bool measured = reader->sizes == nullptr || reader->sizes[reader->file_index] >= 0;
            if (!measured || !text_open(&reader->file, path, "rb")) {
                if (reader->on_damage != nullptr)
                    reader->on_damage(path, 0, "cannot be opened", reader->damage_context);
                reader->file_index++;
                continue;
            }
            // Begun at an offset, a limit counts the bytes from there.
            bool at_offset = reader->file_index == 0 && reader->first_offset > 0;
            if (at_offset && !text_seek(&reader->file, reader->first_offset)) {
                reader->first_offset = 0;
                at_offset = false;
            }
            reader->left = -1;
            if (reader->sizes != nullptr) {
                int64_t left = reader->sizes[reader->file_index] -
                               (at_offset ? reader->first_offset : 0);
                reader->left = left < 0 ? 0 : left;
            }
            if (at_offset) {
                LineRead passed;
                reader->line_number = read_line(reader, &passed) ? 1 : 0;
            }
        }
        LineRead read;
        if (!read_line(reader, &read)) {
            text_close(&reader->file);
            reader->file_index++;
            continue;
        }
        reader->line_number++;
        const char *why = nullptr;
        bool is_row = false;
        if (read.too_long)
            why = "line longer than 1023 bytes; line skipped";
        else
            is_row = log_parse_row(reader->line, read.length, row, &why);
        // A line without its line end may have been cut anywhere, even in
        // a row's last number: it is not taken.
        if (!read.ended && (is_row || why != nullptr)) {
            is_row = false;
            why = "line cut short: no line end; line skipped";
        }
        if (read.nul_bytes + read.ctrl_z_bytes > 0)
            why = damage_text(reader, &read, is_row);
        if (why != nullptr && reader->on_damage != nullptr)
            reader->on_damage(path, reader->line_number, why, reader->damage_context);
        if (is_row) {
            row->file_index = reader->file_index;
            row->line_number = reader->line_number;
            return true;
        }
    }
    return false;
}

void log_reader_close(LogReader *reader)
{
    text_close(&reader->file);
    reader->file_index = reader->path_count;
}
