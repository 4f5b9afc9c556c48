// The command line: options, then the log files oldest first.
#include "report_options.h"

#include "consumption.h"
#include "meter_log/output_guard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "sites/period.h"
#include "sites/decimal.h"
#include "sites/site_list.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The text printed on standard output for --help and on standard error after every usage error.
const char USAGE[] =
    "Usage: meter-report [--sites FILE] [--from DATE] [--to DATE] [--meter ID...]\n"
    "                    [--consumption day|month --csv FILE [--max-gap HOURS]]\n"
    "                    [--zone NAME] [--list-moments] [-o FILE] [meter.csv ...]\n"
    "Writes one self-contained HTML page (default meter-report.html) of charts and a\n"
    "health summary from the reading logs given, oldest first (default meter.csv).\n"
    "  --sites FILE   take the polling period from this site list, for missed windows\n"
    "                 (else the usual step between rows is taken)\n"
    "  --from DATE    leave out rows before DATE (YYYY-MM-DD, or YYYY-MM-DD HH:MM)\n"
    "  --to DATE      leave out rows after DATE (a date alone includes its whole day)\n"
    "  --meter ID...  only these identifiers (numbers, or several split by commas;\n"
    "                 --meter may be given again)\n"
    "  --consumption day|month\n"
    "                 write each identifier's use per local day or month, with the\n"
    "                 quality of every figure, to the CSV file given with --csv\n"
    "  --csv FILE     the consumption table to write (per day unless --consumption)\n"
    "  --max-gap HOURS  the longest gap between readings interpolated across\n"
    "                 (default 24): a figure across a longer one is missing\n"
    "  --zone NAME    the time zone the log was written in (e.g. Europe/Berlin);\n"
    "                 default TZ when set and not empty, else the system's zone\n"
    "  --list-moments also list every row's UTC moment on standard output, one\n"
    "                 line each: FILE:LINE METER_ID SECONDS\n"
    "  -o FILE        the page to write\n";

// Reads exactly n decimal digits from p into value; any other character fails, and the partial
// value left in *value is then ignored by the callers.
bool digits(const char *p, int n, int *value)
{
    *value = 0;
    for (int i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        *value = *value * 10 + (p[i] - '0');
    }
    return true;
}

// YYYY-MM-DD or YYYY/MM/DD, optionally followed by a space or T and HH:MM.
bool parse_date(const char *text, bool end_of_day, int64_t *minutes)
{
    // Every field starts at zero, so a date without a time means its first minute unless
    // end_of_day moves it.
    LocalTime t = {0, 0, 0, 0, 0, 0};
    size_t length = std::strlen(text);
    // Only two shapes are taken: 10 characters for a date, 16 with a time; anything else, padding
    // included, fails before a character is read.
    if (length != 10 && length != 16)
        return false;
    // text[7] must repeat the separator found at text[4], so "2026/12/11" is taken and
    // "2026-12/11" is refused.
    if (!digits(text, 4, &t.year) || (text[4] != '-' && text[4] != '/') ||
        !digits(text + 5, 2, &t.month) || text[7] != text[4] || !digits(text + 8, 2, &t.day) ||
        t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return false;
    // The date and time may be joined by a space or a T, so "2026-12-11T08:30" and "2026-12-11
    // 08:30" give the same minute.
    if (length == 16) {
        if ((text[10] != ' ' && text[10] != 'T') || !digits(text + 11, 2, &t.hour) ||
            text[13] != ':' || !digits(text + 14, 2, &t.minute) || t.hour > 23 || t.minute > 59)
            return false;
    } else if (end_of_day) {
        // For --to, a bare date stretches to its last minute: "2026-12-11" becomes 23:59 of that
        // day, so rows from the whole day stay in.
        t.hour = 23;
        t.minute = 59;
    }
    *minutes = local_minutes(&t);
    return true;
}

// "31" or "31,32,-5": every part a whole number.
bool is_id_list(const char *text)
{
    // any requires at least one digit, so "," or "-" alone is not an identifier list.
    bool any = false;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p >= '0' && *p <= '9')
            any = true;
        else if (*p != ',' && *p != '-')
            return false;
    }
    return any;
}

// Appends each comma-separated part to the filter, each part starting right after a comma; a
// trailing comma ends the loop, so "31," adds one identifier. Returns false once MAX_METER_FILTER
// are held, which the caller reports.
bool add_ids(const char *text, ReportOptions *o)
{
    const char *p = text;
    while (*p != '\0') {
        if (o->meter_filter_count == MAX_METER_FILTER)
            return false;
        o->meter_filter[o->meter_filter_count++] = parse_decimal(p);
        const char *comma = std::strchr(p, ',');
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return true;
}

// Hours as a whole or decimal number above zero, to seconds.
bool parse_hours(const char *text, int64_t *seconds)
{
    int64_t whole = 0;
    int64_t fraction = 0; // in millionths
    int64_t place = 1000000;
    const char *p = text;
    // Digits stop being taken once whole reaches 1000000; the test below then refuses the text.
    for (; *p >= '0' && *p <= '9' && whole < 1000000; p++)
        whole = whole * 10 + (*p - '0');
    // A leading point is allowed, so ".5" is half an hour, but text that starts with neither a
    // digit nor a point fails.
    if (p == text && *p != '.')
        return false;
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++)
            fraction += (place /= 10) * (*p - '0');
    if (*p != '\0' || whole >= 1000000)
        return false;
    *seconds = whole * 3600 + fraction * 3600 / 1000000;
    // "1.5" gives 3600 + 500000 * 3600 / 1000000 = 5400 seconds; "0" or "." come to 0 and are
    // refused here.
    return *seconds > 0;
}

// Receives and drops the console output of the site-list reader while read_period runs.
void discard_text(const char *, int) {}

// The period of a site list, read by the service's own reader, which then
// says nothing: a list the service would refuse gives none.
bool read_period(const char *path, int32_t *period)
{
    // Static storage keeps the table off the stack; only the period is used from it.
    static MeterTable table;
    int32_t sample_period = 0;
    console_redirect(discard_text);
    bool loaded = load_site_list(path, &table, &sample_period);
    // The console is restored before any return, so later messages are printed again.
    console_redirect(nullptr);
    if (!loaded)
        return false;
    *period = (int32_t)std::min<int64_t>(period_length(sample_period), INT32_MAX);
    return true;
}

// Prints "meter-report: ", the message and the usage on standard error, and returns 2 so callers
// can hand it straight back as the exit status.
__attribute__((format(printf, 1, 2))) int usage_error(const char *format, ...)
{
    std::fprintf(stderr, "meter-report: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n%s", USAGE);
    return 2;
}

// The page may replace no log, whatever name it is given: one that is the
// same file as a log given, or any file that holds a log.
// Refuses an output that would replace one of the logs read, whatever name
// reaches it, or a file that holds a meter log.
bool output_is_safe(const ReportOptions *o, const char *out_path, const char *consequence)
{
    int input = 0;
    // input receives the index of the log the output collides with, which names that log in the
    // message.
    OutputGuardResult guard = output_guard_check(out_path, o->log_paths, o->log_count, &input);
    if (guard == OUTPUT_OK)
        return true;
    char why[1024];
    output_guard_describe(guard, out_path, o->log_paths[input], why, (int)sizeof why);
    std::fprintf(stderr, "meter-report: %s; %s\n", why, consequence);
    return false;
}

} // namespace

// Fills o in one pass over argv, options and log paths mixed in any order; checks that need the
// whole line run after the loop. Returns 0 to go on, -1 after --help, 2 on any problem.
int parse_report_options(int argc, char **argv, ReportOptions *o)
{
    // Zeroing leaves every pointer null, every count 0 and consumption_kind 0, the "not given"
    // values of ReportOptions.
    std::memset(o, 0, sizeof *o);
    o->out_path = "meter-report.html";
    // Without --from or --to the limits are open, so every row's minute lies between them.
    o->from_minute = INT64_MIN;
    o->to_minute = INT64_MAX;
    o->max_gap_seconds = 24 * 3600;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Known before the value is taken, so a value-taking option last on the line is reported
        // instead of reading past argv.
        bool takes_value = std::strcmp(arg, "--sites") == 0 || std::strcmp(arg, "--from") == 0 ||
                           std::strcmp(arg, "--to") == 0 || std::strcmp(arg, "--meter") == 0 ||
                           std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--csv") == 0 ||
                           std::strcmp(arg, "--consumption") == 0 ||
                           std::strcmp(arg, "--max-gap") == 0 || std::strcmp(arg, "--zone") == 0;
        // Help wins at once: anything after it is not parsed.
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::printf("%s", USAGE);
            return -1;
        }
        if (takes_value && i + 1 >= argc)
            return usage_error("%s needs a value", arg);
        if (std::strcmp(arg, "--sites") == 0) {
            o->sites_path = argv[++i];
            // The site list is read while parsing, so a list with no readable period ends here as
            // a usage error.
            if (!read_period(o->sites_path, &o->period_seconds))
                return usage_error("no polling period could be read from '%s'", o->sites_path);
        } else if (std::strcmp(arg, "--from") == 0 || std::strcmp(arg, "--to") == 0) {
            // "--from" and "--to" differ at index 2, 'f' or 't'.
            bool to = arg[2] == 't';
            if (!parse_date(argv[++i], to, to ? &o->to_minute : &o->from_minute))
                return usage_error("'%s' is not a date like 2026-12-11 or 2026-12-11 08:30",
                                   argv[i]);
        } else if (std::strcmp(arg, "--meter") == 0) {
            // The first value must be an identifier list; further arguments are taken while they
            // look like one, so "--meter 31 32 meter.csv" takes 31 and 32 and leaves meter.csv as
            // a log.
            if (!is_id_list(argv[i + 1]))
                return usage_error("'%s' is not an identifier", argv[i + 1]);
            while (i + 1 < argc && is_id_list(argv[i + 1]))
                if (!add_ids(argv[++i], o))
                    return usage_error("more than %d identifiers after --meter", MAX_METER_FILTER);
        } else if (std::strcmp(arg, "--consumption") == 0) {
            const char *kind = argv[++i];
            // day and month map to their kinds; anything else yields CONSUMPTION_NONE, which is
            // refused next.
            o->consumption_kind = std::strcmp(kind, "day") == 0     ? CONSUMPTION_DAY
                                  : std::strcmp(kind, "month") == 0 ? CONSUMPTION_MONTH
                                                                    : CONSUMPTION_NONE;
            if (o->consumption_kind == CONSUMPTION_NONE)
                return usage_error("--consumption takes day or month, not '%s'", kind);
        } else if (std::strcmp(arg, "--csv") == 0) {
            o->csv_path = argv[++i];
        } else if (std::strcmp(arg, "--max-gap") == 0) {
            if (!parse_hours(argv[++i], &o->max_gap_seconds))
                return usage_error("'%s' is not a number of hours above 0", argv[i]);
        } else if (std::strcmp(arg, "--zone") == 0) {
            o->zone = argv[++i];
        } else if (std::strcmp(arg, "--list-moments") == 0) {
            o->list_moments = 1;
        } else if (std::strcmp(arg, "-o") == 0) {
            o->out_path = argv[++i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error("unknown option '%s'", arg);
        } else if (o->log_count == MAX_FILES) {
            return usage_error("more than %d log files", MAX_FILES);
        } else {
            o->log_paths[o->log_count++] = arg;
        }
    }
    if (o->log_count == 0)
        o->log_paths[o->log_count++] = "meter.csv";
    // Catches only the same spelling; output_is_safe below also catches other names of the same
    // file.
    for (int i = 0; i < o->log_count; i++)
        if (std::strcmp(o->out_path, o->log_paths[i]) == 0)
            return usage_error("the page would overwrite the log '%s'", o->out_path);
    // --consumption needs a file to write to, while --csv alone means a table per day.
    if (o->consumption_kind != CONSUMPTION_NONE && o->csv_path == nullptr)
        return usage_error("--consumption needs --csv FILE");
    if (o->csv_path != nullptr) {
        if (o->consumption_kind == CONSUMPTION_NONE)
            o->consumption_kind = CONSUMPTION_DAY;
        for (int i = 0; i < o->log_count; i++)
            if (std::strcmp(o->csv_path, o->log_paths[i]) == 0)
                return usage_error("the table would overwrite the log '%s'", o->csv_path);
        if (std::strcmp(o->csv_path, o->out_path) == 0)
            return usage_error("the table and the page are both '%s'", o->csv_path);
    }
    // If the page is refused the table is not checked; either refusal ends with status 2 after
    // output_is_safe has printed why.
    if (!output_is_safe(o, o->out_path, "no page written") ||
        (o->csv_path != nullptr && !output_is_safe(o, o->csv_path, "no table written")))
        return 2;
    // The table is written before the page: one file by two names would
    // lose the table.
    if (o->csv_path != nullptr &&
        output_guard_check(o->out_path, &o->csv_path, 1, nullptr) == OUTPUT_IS_INPUT)
        return usage_error("the table and the page are one file: '%s' and '%s'", o->csv_path,
                           o->out_path);
    // A range that ends before it begins would keep no row, so it is refused.
    if (o->from_minute > o->to_minute)
        return usage_error("--from is after --to");
    // Before the first local time is converted: the zone is read once.
    if (o->zone != nullptr && !clock_set_zone(o->zone))
        return usage_error("unknown time zone '%s'", o->zone);
    return 0;
}
