// Prometheus text: every family with its help, type and one sample per
// identifier, identifiers in sorted order so that runs compare easily.
#include "tools/meter_export/prom_text.h"

#include "tools/meter_export/number_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Keeps the last row of each meter in a fixed table and writes the table as Prometheus gauges.
// prom_table_start clears the table, and prom_table_keep takes each row, finding the meter's entry
// through a hash index over its identifier. prom_table_write sorts the entries by identifier, then
// prints each family's HELP and TYPE lines followed by one sample per meter. Writing clears the
// index, so prom_table_start must run again before the table is filled anew.
unsigned hash_of(const char *text)
{
    unsigned hash = 2166136261u;
    for (; *text != '\0'; text++)
        hash = (hash ^ (unsigned char)*text) * 16777619u;
    return hash;
}

int by_meter_id(const void *a, const void *b)
{
    return std::strcmp(((const PromLatest *)a)->row.meter_id,
                       ((const PromLatest *)b)->row.meter_id);
}

// A backslash or double quote gets a backslash before it, and a line feed becomes \n, the escapes
// of a Prometheus label value.
void write_label_value(std::FILE *out, const char *text)
{
    for (; *text != '\0'; text++) {
        if (*text == '\\' || *text == '"')
            std::fputc('\\', out);
        if (*text == '\n')
            std::fputs("\\n", out);
        else
            std::fputc(*text, out);
    }
}

// Each label after the first closes the previous value's quote as it begins. The last quote, the
// brace and the space before the sample value are written once at the end.
void write_labels(std::FILE *out, const LogRow *row, const char *site, bool with_unit)
{
    std::fputs("{meter_id=\"", out);
    write_label_value(out, row->meter_id);
    if (site != nullptr && site[0] != '\0') {
        std::fputs("\",site=\"", out);
        write_label_value(out, site);
    }
    if (with_unit) {
        std::fputs("\",unit=\"", out);
        write_label_value(out, row->units);
    }
    std::fputs("\"} ", out);
}

// Prometheus spells the values that are not numbers +Inf, -Inf and NaN.
void write_value(std::FILE *out, double value)
{
    char text[NUMBER_TEXT_SIZE + 1];
    if (std::isnan(value)) {
        std::fputs("NaN\n", out);
    } else if (std::isinf(value)) {
        std::fputs(value > 0 ? "+Inf\n" : "-Inf\n", out);
    } else {
        *number_text(text, value) = '\0';
        std::fprintf(out, "%s\n", text);
    }
}

// These values index FAMILIES and must stay in its order; READING_TIME must stay last for the loop
// in prom_table_write.
enum Family { READING, FLOW_RATE, NETWORK_FAULT, METER_FAULT, READING_TIME };

struct FamilyText {
    const char *name;
    const char *help;
    bool with_unit;
};

const FamilyText FAMILIES[] = {
    {"meter_reading",
     "Total of the channel as last logged, in the unit named by the unit label. A gauge: "
     "a meter replaced or reset starts again lower.",
     true},
    {"meter_flow_rate",
     "Rate of flow of the channel as last logged, in the unit of the unit label "
     "per the meter's time base.",
     true},
    {"meter_network_fault",
     "1 if the device did not answer the last poll; the values are then the ones before.", false},
    {"meter_fault", "1 if the meter reported a fault on this channel in the last reading.", false},
    {"meter_reading_timestamp_seconds",
     "When the last logged reading was taken, in seconds since 1970-01-01 UTC.", false},
};

double value_of(const PromLatest *latest, int family)
{
    switch (family) {
    case READING:
        return latest->row.reading;
    case FLOW_RATE:
        return latest->row.rate_of_flow;
    case NETWORK_FAULT:
        return latest->row.network_fault ? 1.0 : 0.0;
    case METER_FAULT:
        return latest->row.meter_fault ? 1.0 : 0.0;
    default:
        return (double)latest->utc;
    }
}

} // namespace

void prom_table_start(PromTable *table)
{
    table->count = 0;
    table->meters_left_out = 0;
    // A zero slot is empty; a filled slot holds an index into latest plus one.
    std::memset(table->slot_of, 0, sizeof table->slot_of);
}

void prom_table_keep(PromTable *table, const LogRow *row, int64_t utc)
{
    const unsigned slots = 2 * PROM_MAX_METERS;
    // Linear probing in twice as many slots as entries: at most half are ever filled, so every
    // probe meets an empty slot or a match. A known meter gets its row replaced, so the table ends
    // with the last row seen of each meter.
    unsigned at = hash_of(row->meter_id) % slots;
    while (table->slot_of[at] != 0) {
        PromLatest *latest = &table->latest[table->slot_of[at] - 1];
        if (std::strcmp(latest->row.meter_id, row->meter_id) == 0) {
            latest->row = *row;
            latest->utc = utc;
            return;
        }
        at = (at + 1) % slots;
    }
    // A new meter past PROM_MAX_METERS is not stored; each of its rows adds one to
    // meters_left_out.
    if (table->count == PROM_MAX_METERS) {
        table->meters_left_out++;
        return;
    }
    table->latest[table->count].row = *row;
    table->latest[table->count].utc = utc;
    // ++count is the new entry's index plus one, for example 1 for latest[0], so 0 stays free to
    // mean empty.
    table->slot_of[at] = ++table->count;
}

void prom_table_write(PromTable *table, const char *site, std::FILE *out)
{
    // Sorting breaks the hash's slots; nothing is kept after writing.
    std::qsort(table->latest, (size_t)table->count, sizeof table->latest[0], by_meter_id);
    std::memset(table->slot_of, 0, sizeof table->slot_of);
    // Family by family, so all samples of a metric come together after its HELP and TYPE lines, as
    // the text format requires.
    for (int family = READING; family <= READING_TIME; family++) {
        std::fprintf(out, "# HELP %s %s\n# TYPE %s gauge\n", FAMILIES[family].name,
                     FAMILIES[family].help, FAMILIES[family].name);
        for (int i = 0; i < table->count; i++) {
            std::fputs(FAMILIES[family].name, out);
            write_labels(out, &table->latest[i].row, site, FAMILIES[family].with_unit);
            write_value(out, value_of(&table->latest[i], family));
        }
    }
}
