// Numbers as text for the stores: the shortest decimal that reads back as
// the same double, never in exponent form.
#pragma once

#include <cstdint>

enum { NUMBER_TEXT_SIZE = 400 }; // the longest double in fixed form, and more

// Writes value at out and returns the end of what was written (no NUL).
// value must be finite.
char *number_text(char *out, double value);

char *integer_text(char *out, int64_t value);
