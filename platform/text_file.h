// Text files, read and written as a Windows C runtime does in text mode.
//
// Reading: CR LF arrives as LF, a CR that no LF follows stays, and a byte
// 1A (Ctrl-Z) ends the file. Writing: every line feed goes out as CR LF.
#pragma once

#include <cstdint>
#include <cstdio>

// Its fields belong to the platform layer. A TextFile{} is a closed file.
struct TextFile {
    std::FILE *fp;
    int at_end; // set once Ctrl-Z or the real end of the file was met
};

// Modes as the C runtime spells them: "r", "rt", "at", "wt", "wx", which
// creates a new file for writing and fails if one exists (a file it made but
// could not open as a stream is removed again); "ae", which appends to a
// file that exists and never creates one (nor the missing target of a
// symbolic link); and "rb", which reads the bytes as they are on disk with
// text_read_bytes. Other programs
// may read and write the file while it is open, but only read it while it
// is open with "rt" (where the system enforces it: Windows). Only a regular
// file is opened: a FIFO, a device or a folder counts as a file that cannot
// be opened, and opening never waits for another program. Returns false if
// the file cannot be opened; the TextFile is then left closed.
bool text_open(TextFile *file, const char *path, const char *mode);

// Whether the file is open: text_open succeeded and it was not closed since.
bool text_is_open(const TextFile *file);

// Reads one line into line[0..size-1] like fgets: up to size - 1 characters,
// the line feed kept, the rest of a longer line left for the next call.
// Returns false at the end of the file when nothing was read.
bool text_read_line(TextFile *file, char *line, int size);

// Reads up to size bytes of a file opened with "rb", untranslated: a line
// end is CR CR LF as written, and a byte 1A or 00 is a byte like any other,
// not the end of the file (a damaged log goes on after them). Returns how
// many were read: 0 at the end of the file or on a read error.
int text_read_bytes(TextFile *file, char *buffer, int size);

// Formats as console_printf does. Written text is held until text_flush.
void text_printf(TextFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Pushes written text to the operating system, so that a row that has been
// written survives the process being killed. Returns false when the system
// refused some of it (no space, quota, I/O error): what it refused is
// dropped, and the file may end in part of the text, which text_truncate
// can cut off again.
bool text_flush(TextFile *file);

// The file's size in bytes as the system has it (text not yet flushed is
// not counted), or -1 if it cannot be told.
int64_t text_size(TextFile *file);

// Moves a file open for reading to byte offset from its start, where the
// next read begins (in the middle of a line, it reads that line's rest).
bool text_seek(TextFile *file, int64_t offset);

// Cuts the file back to size bytes; later writes go to its new end.
bool text_truncate(TextFile *file, int64_t size);

// Flushes, then has the system write the file's data through to the disk,
// so that it survives a power cut. Returns false if either failed.
bool text_sync(TextFile *file);

// Makes a file just created survive a power cut as a name in its folder:
// on Linux the folder holding path is synced; on Windows the file system
// keeps its folders by itself.
bool text_sync_folder(const char *path);

// Removes a closed file.
bool text_remove(const char *path);

void text_close(TextFile *file);
