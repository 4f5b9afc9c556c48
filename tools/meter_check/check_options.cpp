/*
 * Turns meter-check's arguments into CheckOptions and prints its usage text. parse_check_options
 * first sets every field to its default, then walks argv once. Before any "--", an argument that
 * starts with a dash is an option; anything else is the one folder. parse_jobs checks the number
 * given to --jobs in either of its two spellings. On the first bad argument it stops and leaves a
 * one-line message in the caller's reason buffer.
 */
#include "check_options.h"

#include <cstring>

namespace
{

// A whole decimal number from 1 to MAX_JOBS, nothing else.
bool parse_jobs(const char *text, int *jobs)
{
    int value = 0;
    if (*text == '\0')
        return false;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // The value is checked against MAX_JOBS after each digit, so a long string is refused
        // before it can overflow: "600" reaches 600 on its third digit and fails. Leading zeros
        // pass, so "007" gives 7.
        if (value > MAX_JOBS)
            return false;
    }
    // Catches all-zero text such as "0" or "000". *jobs is written only on success.
    if (value < 1)
        return false;
    *jobs = value;
    return true;
}

} // namespace

bool parse_check_options(int argc, char **argv, CheckOptions *options, char *reason,
                         int reason_size)
{
    // Every field is set before parsing, so the caller need not initialise options, and fields not
    // named on the command line keep these defaults.
    options->folder = nullptr;
    options->csv = false;
    options->echo = false;
    options->help = false;
    options->jobs = DEFAULT_JOBS;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" fails the arg[1] test and is taken as a folder name. After "--", every
        // argument is a folder name, even one that starts with a dash.
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            const char *jobs_text = nullptr;
            if (std::strcmp(arg, "--") == 0) {
                options_end = true;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                options->help = true;
            } else if (std::strcmp(arg, "--csv") == 0) {
                options->csv = true;
            } else if (std::strcmp(arg, "--echo") == 0) {
                options->echo = true;
            } else if (std::strcmp(arg, "--jobs") == 0) {
                // The separate form takes the next argument whatever it is, so "--jobs --csv"
                // reads "--csv" as the number and fails with the jobs message. A repeated --jobs
                // overwrites the earlier value.
                if (i + 1 == argc) {
                    std::snprintf(reason, (size_t)reason_size, "--jobs needs a number");
                    return false;
                }
                jobs_text = argv[++i];
            } else if (std::strncmp(arg, "--jobs=", 7) == 0) {
                jobs_text = arg + 7;
            } else {
                std::snprintf(reason, (size_t)reason_size, "unknown option '%s'", arg);
                return false;
            }
            if (jobs_text != nullptr && !parse_jobs(jobs_text, &options->jobs)) {
                std::snprintf(reason, (size_t)reason_size,
                              "--jobs takes a whole number from 1 to %d, not '%s'", MAX_JOBS,
                              jobs_text);
                return false;
            }
            continue;
        }
        // folder points into argv rather than holding a copy. A second folder is refused rather
        // than replacing the first.
        if (options->folder != nullptr) {
            std::snprintf(reason, (size_t)reason_size,
                          "one folder only: '%s' and '%s' were both given", options->folder, arg);
            return false;
        }
        options->folder = arg;
    }
    if (options->folder == nullptr)
        options->folder = ".";
    return true;
}

void print_check_usage(std::FILE *out)
{
    // The Options text holds two %d, which take MAX_JOBS and DEFAULT_JOBS in that order.
    std::fprintf(out,
                 "Usage: meter-check [--csv] [--echo] [--jobs N] [FOLDER]\n"
                 "\n"
                 "Checks a site list before the service's first window. Reads FOLDER/sites.txt\n"
                 "(default: the current folder) with the service's own reader, polls every\n"
                 "device in it once, now, with the service's own poll and reply wait, shows\n"
                 "what each device did, and tells whether a polling cycle of this list fits\n"
                 "its period. It never writes meter.csv.\n"
                 "\n"
                 "Options:\n"
                 "  --csv      the device table as comma-separated values, one row per device;\n"
                 "             the verdict goes to standard error\n"
                 "  --echo     show the reader's echo of every line and field of sites.txt, as\n"
                 "             the service prints it at start-up\n"
                 "  --jobs N   poll at most N devices at once, 1 to %d (default %d); each poll\n"
                 "             is made exactly as the service makes it, and 1 polls them one\n"
                 "             after another as the service does\n"
                 "  --help     show this text\n"
                 "\n"
                 "Outcomes: answered after N ms (with the totals, rates, units and faults\n"
                 "read), silent, wrong size (N bytes), exception reply (code N), connection\n"
                 "refused, connection not answered within 5 s, name not resolved.\n"
                 "\n"
                 "The verdict: a cycle may start up to 2 s into its window and must end at\n"
                 "least 3 s before the next one; with a second to spare, a cycle may take the\n"
                 "period minus 6 s. An answering device costs its cycle about 10.3 ms, a silent\n"
                 "one (or a wrong size, an exception reply, an unanswered connection) 5.0 s.\n"
                 "\n"
                 "Exit status:\n"
                 "  0  every device answered, and a cycle fits the period\n"
                 "  1  the site list is refused (with the service's own message)\n"
                 "  2  a cycle fits the period, but some devices did not answer\n"
                 "  3  a cycle does not fit the period\n"
                 "  4  bad arguments, or the check could not run\n",
                 MAX_JOBS, DEFAULT_JOBS);
}
