// Shortest round-trip decimals, so a total reads back exactly as logged.
#include "tools/meter_export/number_text.h"

#include <charconv>

char *number_text(char *out, double value)
{
    return std::to_chars(out, out + NUMBER_TEXT_SIZE, value, std::chars_format::fixed).ptr;
}

char *integer_text(char *out, int64_t value)
{
    return std::to_chars(out, out + 24, value).ptr;
}
