// meter-export: the readings of meter.csv for the time-series stores, as
// Prometheus text for a node exporter's textfile folder or as InfluxDB
// line protocol with true UTC times.
#include "platform/clock.h"
#include "platform/process.h"
#include "tools/meter_export/export_run.h"
#include "tools/meter_export/export_token.h"
#include "tools/meter_export/utc_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Parses the command line into ExportOptions and checks that exactly one mode is chosen. It
// rejects option combinations that do not fit that mode, sets the time zone, and hands over to
// that mode's export function, whose result becomes the exit status. Options come first; the first
// argument that is not an option, or whatever follows --, begins the logs, and meter.csv is read
// when none are given. A mistake in the arguments prints a message and USAGE on standard error and
// gives status 2.
const char USAGE[] =
    "usage: meter-export --prom OUT [--site NAME] [--zone NAME] [LOG ...]\n"
    "       meter-export --influx [--state FILE [--token-file F]] [--max-rows N] [--site NAME]\n"
    "                    [--zone NAME] [LOG ...]\n"
    "       meter-export --commit --state FILE --token T\n"
    "       meter-export --reset-to TIME --state FILE\n"
    "\n"
    "  --prom OUT      write the latest row of every meter to OUT as Prometheus text,\n"
    "                  replacing OUT whole (for a node exporter's textfile folder)\n"
    "  --influx        write rows as InfluxDB line protocol on standard output\n"
    "  --state FILE    with --influx: only rows after the position FILE holds;\n"
    "                  with --commit: the store took the batch of token T, move on\n"
    "  --token-file F  with --influx --state: write the batch's token to F\n"
    "  --token T       with --commit: the token --influx gave for the batch\n"
    "  --reset-to TIME take the rows before TIME as sent, and send the rest from\n"
    "                  the next --influx on (TIME in UTC: 2026-11-01T05:30Z)\n"
    "  --max-rows N    with --influx: at most N rows, the next batch goes on from there\n"
    "  --site NAME     add a site label or tag (letters, digits, . _ : -)\n"
    "  --zone NAME     the time zone the log was written in (e.g. Europe/Berlin);\n"
    "                  default TZ when set and not empty, else the system's zone\n"
    "  LOG             logs to read, oldest first (rotated ones, then meter.csv);\n"
    "                  meter.csv in the current folder when none is given\n";

// The attribute lets the compiler check each call's arguments against its format string.
int usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The 2 it returns is main's exit status for any mistake in the arguments.
int usage_error(const char *format, ...)
{
    std::fputs("meter-export: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n\n", stderr);
    std::fputs(USAGE, stderr);
    return 2;
}

// The allowed characters include none that the Influx tag escapes or the Prometheus label escapes
// change, so the site is written as given; a name that is empty or longer than 64 is refused.
bool site_name_ok(const char *site)
{
    size_t length = std::strlen(site);
    if (length == 0 || length > 64)
        return false;
    for (const char *c = site; *c != '\0'; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                  (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' || *c == ':' || *c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    process_startup(); // before anything opens a file
    static const char *const default_logs[] = {"meter.csv"};
    ExportOptions options = {};
    const char *zone = nullptr;
    int first_log = argc;
    bool after_dashes = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Checked before any branch takes argv[++i], so a value-taking option given last is an
        // error rather than taking argv's terminating null.
        bool takes_value = std::strcmp(arg, "--prom") == 0 || std::strcmp(arg, "--state") == 0 ||
                           std::strcmp(arg, "--site") == 0 || std::strcmp(arg, "--max-rows") == 0 ||
                           std::strcmp(arg, "--token") == 0 ||
                           std::strcmp(arg, "--token-file") == 0 ||
                           std::strcmp(arg, "--reset-to") == 0 || std::strcmp(arg, "--zone") == 0;
        if (takes_value && i + 1 >= argc)
            return usage_error("%s needs a value", arg);
        if (std::strcmp(arg, "--prom") == 0) {
            options.prom_out = argv[++i];
        } else if (std::strcmp(arg, "--state") == 0) {
            options.state_path = argv[++i];
        } else if (std::strcmp(arg, "--site") == 0) {
            options.site = argv[++i];
            if (!site_name_ok(options.site))
                return usage_error("site name '%s' must be 1 to 64 letters, digits, . _ : -",
                                   options.site);
        } else if (std::strcmp(arg, "--zone") == 0) {
            zone = argv[++i];
        } else if (std::strcmp(arg, "--max-rows") == 0) {
            char *end = nullptr;
            // strtol must use up the whole word and give at least 1, which refuses "10x", 0 and
            // negatives. This keeps 0 to mean "not given", which the --max-rows check below relies
            // on.
            options.max_rows = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || options.max_rows < 1)
                return usage_error("--max-rows needs a count of 1 or more, not '%s'", argv[i]);
        } else if (std::strcmp(arg, "--token") == 0) {
            options.token = argv[++i];
            // A token that could never have been written is refused before any file is opened.
            if (!export_token_valid(options.token))
                return usage_error("--token needs the token --influx wrote, not '%s'",
                                   options.token);
        } else if (std::strcmp(arg, "--token-file") == 0) {
            options.token_file = argv[++i];
        } else if (std::strcmp(arg, "--reset-to") == 0) {
            options.reset = 1;
            if (!utc_of_text(argv[++i], &options.reset_to_utc))
                return usage_error("--reset-to needs a moment in UTC such as 2026-11-01T05:30Z, "
                                   "not '%s'",
                                   argv[i]);
        } else if (std::strcmp(arg, "--influx") == 0) {
            options.influx = 1;
        } else if (std::strcmp(arg, "--commit") == 0) {
            options.commit = 1;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (std::strcmp(arg, "--") == 0) {
            // After --, every remaining argument is a log, even one that begins with -.
            first_log = i + 1;
            after_dashes = true;
            break;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error("unknown option %s", arg);
        } else {
            // The first argument that is not an option ends option parsing; the loop below refuses
            // any option that comes after it.
            first_log = i;
            break;
        }
    }
    // For example, "meter-export --influx old.csv --site north" fails here instead of reading a
    // log named --site.
    for (int i = first_log; i < argc && !after_dashes; i++) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage_error("options go before the logs: %s", argv[i]);
    }
    // With no logs given, first_log is still argc, so the default meter.csv is used.
    options.logs = first_log < argc ? (const char *const *)argv + first_log : default_logs;
    options.log_count = first_log < argc ? argc - first_log : 1;

    // prom_out counts as one mode when it is set and the other three are 0 or 1 flags, so the sum
    // is how many modes were given.
    int modes = (options.prom_out != nullptr) + options.influx + options.commit + options.reset;
    if (modes != 1)
        return usage_error("%s", "give one of --prom OUT, --influx, --commit or --reset-to");
    const char *mode = options.commit ? "--commit" : "--reset-to";
    if ((options.commit || options.reset) && options.state_path == nullptr)
        return usage_error("%s needs --state FILE", mode);
    // first_log < argc only when logs were named; the default meter.csv does not count.
    if ((options.commit || options.reset) && first_log < argc)
        return usage_error("%s reads no logs", mode);
    if (options.commit && options.token == nullptr)
        return usage_error("%s", "--commit needs --token T, the token --influx wrote");
    if (!options.commit && options.token != nullptr)
        return usage_error("%s", "--token goes with --commit");
    if (options.token_file != nullptr && !(options.influx && options.state_path != nullptr))
        return usage_error("%s", "--token-file goes with --influx --state");
    if (options.prom_out != nullptr && options.state_path != nullptr)
        return usage_error("%s", "--state goes with --influx, --commit or --reset-to, not --prom");
    if (!options.influx && options.max_rows != 0)
        return usage_error("%s", "--max-rows goes with --influx");
    if ((options.commit || options.reset) && zone != nullptr)
        return usage_error("%s", "--zone goes with --prom or --influx");
    // Before the first local time is converted: the zone is read once.
    if (zone != nullptr && !clock_set_zone(zone))
        return usage_error("unknown time zone '%s'", zone);
    // Written to standard error because with --influx standard output carries the line protocol.
    if (options.prom_out != nullptr || options.influx)
        std::fprintf(stderr, "meter-export: local times read in the zone %s\n", clock_zone_name());
    if (options.prom_out != nullptr)
        return export_prom(&options);
    if (options.influx)
        return export_influx(&options);
    if (options.reset)
        return export_reset(&options);
    // Exactly one mode is set by now, so when none of the first three apply, --commit is the one
    // left.
    return export_commit(&options);
}
