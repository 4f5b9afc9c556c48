// Reads meter.csv back, as the companions that look at the readings need it:
// the service's own bytes (CR CR LF, padded fields, inf and -nan, every unit
// word), several files one after another (rotated logs, oldest first), a
// header line anywhere, and damaged or partial lines named and skipped.
//
// The bytes are read as they are on disk: a Ctrl-Z (1A) or NUL byte is
// damage inside a line, never the end of the file. Line numbers count the
// line feeds before a line. A run of bytes up to a NUL or Ctrl-Z is one
// damaged stretch, named once on the line it starts on; what follows it on
// the same line is read as a row, so the row the service appends after the
// zeros a power cut leaves is kept. A last line without its line end is
// not taken: it may have been cut anywhere, or still be being written.
#pragma once

#include "meter_log/log_format.h"
#include "platform/clock.h"
#include "platform/text_file.h"

#include <cstdint>

struct LogRow {
    LocalTime time;    // the cycle's local date and minute; second is 0
    char meter_id[16]; // the identifier's canonical text ("0017" for "17")
    int32_t meter_id_value;
    int network_fault;   // 0 or 1
    int meter_fault;     // 0 or 1
    double reading;      // may be inf or nan
    char units[16];      // the unit word as written: "GAL" ... "UNITS"
    double rate_of_flow; // may be inf or nan
    int file_index;      // which of the files given it came from
    long line_number;    // its line in that file, from 1
};

// Called for a line that is not a row nor a header, which the reader skips,
// and for a file that cannot be opened (line_number 0). why names what is
// wrong and what became of the line ("bad Date; line skipped").
typedef void (*LogDamageHandler)(const char *path, long line_number, const char *why,
                                 void *context);

// The longest line taken as a row: a total as large as a double can be
// prints 313 characters, so a real row stays well below this.
enum { LOG_LINE_SIZE = 1024, LOG_READ_SIZE = 16384, LOG_WHY_SIZE = 128 };

struct LogReader {
    const char *const *paths;
    int path_count;
    int file_index; // the file being read, or path_count at the end
    TextFile file;
    long line_number;
    LogDamageHandler on_damage;
    void *damage_context;
    char line[LOG_LINE_SIZE]; // the line in hand, after any damaged stretch
    char block[LOG_READ_SIZE]; // bytes read from the file and not yet taken
    int block_used;
    int block_at;
    char why[LOG_WHY_SIZE];
    const int64_t *sizes; // per file, how many bytes to read; null: all
    int64_t left;         // bytes of the open file still to be read, or -1: all
    int64_t first_offset; // where the first file is read from
};

// Reads the files in the order given. on_damage may be null.
void log_reader_open(LogReader *reader, const char *const *paths, int path_count,
                     LogDamageHandler on_damage, void *damage_context);

// Reads the first file from byte offset on, not from its start: the line
// that holds the offset is passed over, and line numbers count from it
// (it is line 1). A file that cannot be moved in is read from its start,
// and first_offset is then 0. Called before the first log_reader_next.
void log_reader_start_at(LogReader *reader, int64_t offset);

// Reads each file only up to sizes[i] bytes (as log_sizes measured them), so
// that reading again gives the same rows however the files grew; a file of
// size -1 counts as one that cannot be opened. sizes must hold one entry
// per file and outlive the reader.
void log_reader_limit(LogReader *reader, const int64_t *sizes);

// Measures each file's size now into sizes[i]: -1 for one that cannot be
// opened.
void log_sizes(const char *const *paths, int path_count, int64_t *sizes);

// The next row of the files, in file order. Returns false once every file
// has been read. A file that cannot be opened is reported as damage at
// line 0 and skipped.
bool log_reader_next(LogReader *reader, LogRow *row);

void log_reader_close(LogReader *reader);

// Parses one line of meter.csv without its line end. Returns true for a
// row, filling every field of row but file_index and line_number; false for
// anything else, with *why naming what is wrong, or null for a header or
// blank line, which are no damage.
bool log_parse_row(const char *line, int length, LogRow *row, const char **why);
