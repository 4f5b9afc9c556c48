// Replacing a file whole, so that a reader sees the old one or the new one
// and never a part.
#pragma once

#include <cstdio>

// Creates a new, empty file at path for writing bytes as given, and fails
// (null) when a file of that name exists already, so that two runs never
// write into one temporary file.
std::FILE *file_create_new(const char *path);

// Flushes what was written to file and waits until the disk holds it.
// Returns false if either step fails.
bool file_sync(std::FILE *file);

// Renames from to to in one step, replacing a file that is there, and
// makes the rename itself lasting. Both must be in the same folder.
// Returns false, leaving to as it was, if the rename fails.
bool file_replace(const char *from, const char *to);

// Makes standard output carry bytes as written: no CR before each LF.
void stdout_binary(void);
