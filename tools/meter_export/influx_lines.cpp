// Line protocol text: measurement, tags, fields, nanosecond time.
#include "tools/meter_export/influx_lines.h"

#include "tools/meter_export/number_text.h"

#include <cmath>
#include <cstring>

namespace
{

// Builds one line-protocol line per row in the caller's buffer. It writes the escaped meter_id,
// optional site and unit tags, the finite reading and flow_rate fields, and both fault flags as
// integers, then the UTC time in nanoseconds. No terminator is written; influx_line returns the
// length.
char *append(char *out, const char *text)
{
    size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// Tag values escape commas, spaces and equals signs with a backslash.
char *append_tag_value(char *out, const char *text)
{
    for (; *text != '\0'; text++) {
        if (*text == ',' || *text == ' ' || *text == '=' || *text == '\\')
            *out++ = '\\';
        *out++ = *text;
    }
    return out;
}

} // namespace

// 9e9 seconds is 9e18 nanoseconds, below INT64_MAX of about 9.22e18, so a moment that fits stays
// within a signed 64-bit count once nine zeros are appended.
bool influx_time_fits(int64_t utc)
{
    return utc > -9000000000LL && utc < 9000000000LL;
}

int influx_line(char *out, const LogRow *row, const char *site, int64_t utc)
{
    char *at = append(out, "meter,meter_id=");
    at = append_tag_value(at, row->meter_id);
    if (site != nullptr && site[0] != '\0') {
        at = append(at, ",site=");
        at = append_tag_value(at, site);
    }
    at = append(at, ",unit=");
    at = append_tag_value(at, row->units);
    *at++ = ' ';
    if (std::isfinite(row->reading)) {
        at = append(at, "reading=");
        at = number_text(at, row->reading);
        *at++ = ',';
    }
    if (std::isfinite(row->rate_of_flow)) {
        at = append(at, "flow_rate=");
        at = number_text(at, row->rate_of_flow);
        *at++ = ',';
    }
    at = append(at, row->network_fault ? "network_fault=1i," : "network_fault=0i,");
    at = append(at, row->meter_fault ? "fault=1i " : "fault=0i ");
    at = integer_text(at, utc);
    at = append(at, "000000000\n");
    return (int)(at - out);
}
