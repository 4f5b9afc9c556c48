// What tells one run of meter-export from another: the token of the batch
// it writes, which --commit must give back, and the names of its
// temporary files.
#pragma once

enum { EXPORT_TOKEN_SIZE = 17 }; // 16 hex digits and the terminator

// A new token, different from every earlier run's: from the clocks and
// where the system placed this process's stack.
void export_token_new(char token[EXPORT_TOKEN_SIZE]);

// A token as --commit --token takes it: 1 to 16 hex digits.
bool export_token_valid(const char *token);

// The name of a temporary file beside path for the run of token:
// "PATH.TOKEN.tmp". Returns false if it does not fit in size.
bool export_temporary_name(const char *path, const char *token, char *name, int size);

// Writes token and a line end to the file at path, replacing it, for the
// script that will --commit the batch. Returns 0, or 1 with the reason on
// standard error.
int export_token_write_file(const char *path, const char *token);
