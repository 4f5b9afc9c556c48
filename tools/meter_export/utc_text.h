// Moments in UTC as an operator writes them on the command line and reads
// them in messages: 2026-11-01T05:30Z, seconds optional (05:30:15Z).
#pragma once

#include <cstdint>

enum { UTC_TEXT_SIZE = 96 };

// Seconds since 1970 of text. Returns false for text that is not such a
// moment, or not one of the years 1970 to 9999.
bool utc_of_text(const char *text, int64_t *utc);

// The text of utc, seconds shown only when they are not zero.
void utc_text(int64_t utc, char text[UTC_TEXT_SIZE]);
