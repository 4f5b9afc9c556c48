// The text of one print, as the console and the text files write it.
// Internal to the Linux platform layer.
#pragma once

#include <cstdarg>

// One print holds at most TEXT_PRINT_SIZE - 1 characters; the longest the
// service makes holds a channel's total, about 330.
enum { TEXT_PRINT_SIZE = 4096 };

// Formats like vsnprintf into text[TEXT_PRINT_SIZE], cutting a longer text
// to what fits. Returns the number of characters stored, or -1 when the
// format cannot be printed.
int format_print(char *text, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Copies text[0..length-1] to crlf with every line feed as CR LF, whatever
// byte precedes it; crlf has room for 2 * length bytes. Returns the number
// of bytes copied.
int to_crlf(const char *text, int length, char *crlf);
