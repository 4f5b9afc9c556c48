// A total or rate is printed by the C library's printf, but one that is not
// a number is spelled here: the C libraries disagree on it (Windows drops
// the sign of a not-a-number), and both systems print it as glibc does.
#include "meter_log/reading_text.h"

#include <cmath>
#include <cstdio>

namespace
{

enum { TOTAL_WIDTH = 15, RATE_WIDTH = 12 };

// value right-aligned in width characters, three decimals. An infinity or
// not-a-number is "inf" or "nan", with a minus sign when the value's sign
// bit is set ("-nan" is a total of 0 x 10^309).
const char *reading_text(ReadingText *out, int width, double value)
{
    if (std::isfinite(value)) {
        std::snprintf(out->text, sizeof out->text, "%*.3f", width, value);
    } else {
        const char *word = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                             : (std::signbit(value) ? "-inf" : "inf");
        std::snprintf(out->text, sizeof out->text, "%*s", width, word);
    }
    return out->text;
}

} // namespace

const char *total_text(ReadingText *out, double total)
{
    return reading_text(out, TOTAL_WIDTH, total);
}

const char *rate_text(ReadingText *out, float rate)
{
    return reading_text(out, RATE_WIDTH, (double)rate);
}
