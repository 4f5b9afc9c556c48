// meter-check [FOLDER]: reads FOLDER/sites.txt as the service does, polls
// every device once, now, with the service's own poll, and tells whether a
// polling cycle of the list fits its period.
#include "check_options.h"
#include "check_poll.h"
#include "check_report.h"
#include "check_verdict.h"
#include "platform/console.h"
#include "platform/net.h"
#include "platform/process.h"
#include "sites/site_list.h"

#include <cstdio>
#include <cstring>

namespace
{

enum {
    EXIT_ALL_ANSWER_AND_FIT = 0,
    EXIT_SITE_LIST_REFUSED = 1,
    EXIT_FITS_WITH_FAILURES = 2,
    EXIT_DOES_NOT_FIT = 3,
    EXIT_CANNOT_CHECK = 4,
    PATH_SIZE = 4096,
    TEXT_SIZE = 4096,
};

const char SITE_LIST_NAME[] = "sites.txt";

// The service's texts end their lines in CR LF: here the platform's own line
// ends are used instead, so CR LF (or CR CR LF) becomes a plain line feed.
void write_plain(std::FILE *out, const char *text, int length)
{
    for (int i = 0; i < length; i++) {
        if (text[i] == '\r' && (i + 1 == length || text[i + 1] == '\r' || text[i + 1] == '\n'))
            continue;
        std::fputc(text[i], out);
    }
}

// While the site list is read: its last text is the refusal's message.
char last_text[TEXT_SIZE];
int last_length;
std::FILE *echo_out; // where --echo sends the reader's echo

void keep_last_text(const char *text, int length)
{
    std::memcpy(last_text, text, (size_t)length);
    last_length = length;
}

void echo_and_keep(const char *text, int length)
{
    write_plain(echo_out, text, length);
    keep_last_text(text, length);
}

// The polls' own messages ("... resolved to : ...", connect failures) are
// what the outcome column says in words.
void discard_text(const char *, int) {}

// Prints the service's message for a refused list on its own line.
void print_refusal(const char *path)
{
    int start = 0;
    int end = last_length;
    while (start < end && (last_text[start] == '\r' || last_text[start] == '\n'))
        start++;
    while (end > start && (last_text[end - 1] == '\r' || last_text[end - 1] == '\n'))
        end--;
    write_plain(stderr, last_text + start, end - start);
    std::fprintf(stderr, "\nmeter-check: the service refuses the site list %s\n", path);
}

// FOLDER/sites.txt, with no second separator after one the folder ends in.
bool site_list_path(const char *folder, char *path, int size)
{
    size_t length = std::strlen(folder);
    bool separated = length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\');
    int n =
        std::snprintf(path, (size_t)size, "%s%s%s", folder, separated ? "" : "/", SITE_LIST_NAME);
    return n > 0 && n < size;
}

// The polls ran fewer at a time than asked for: the system refused threads.
// The outcomes are as good; only the check took longer.
void note_fewer_jobs(int side_by_side, int jobs, int devices)
{
    int wanted = jobs < devices ? jobs : devices;
    if (side_by_side >= wanted)
        return;
    if (side_by_side == 1)
        std::fprintf(stderr, "meter-check: the system refused new threads: the devices were "
                             "polled one after another\n");
    else
        std::fprintf(stderr,
                     "meter-check: the system refused new threads: the devices were polled "
                     "%d at a time\n",
                     side_by_side);
}

MeterTable table;
PollOutcome outcomes[METER_TABLE_SIZE];

} // namespace

int main(int argc, char **argv)
{
    process_startup(); // before anything opens a file
    CheckOptions options;
    char reason[REASON_SIZE];
    if (!parse_check_options(argc, argv, &options, reason, sizeof reason)) {
        std::fprintf(stderr, "meter-check: %s\nTry 'meter-check --help'.\n", reason);
        return EXIT_CANNOT_CHECK;
    }
    if (options.help) {
        print_check_usage(stdout);
        return EXIT_ALL_ANSWER_AND_FIT;
    }
    char path[PATH_SIZE];
    if (!site_list_path(options.folder, path, sizeof path)) {
        std::fprintf(stderr, "meter-check: the folder name is too long\n");
        return EXIT_CANNOT_CHECK;
    }
    // The device table stays clean for scripts: the echo goes beside it.
    std::FILE *out = stdout;
    std::FILE *notes = options.csv ? stderr : stdout;
    echo_out = notes;

    int32_t sample_period = 0;
    console_redirect(options.echo ? echo_and_keep : keep_last_text);
    bool loaded = load_site_list(path, &table, &sample_period);
    console_redirect(discard_text);
    if (!loaded) {
        std::fflush(stdout);
        print_refusal(path);
        return EXIT_SITE_LIST_REFUSED;
    }
    if (options.echo)
        std::fprintf(notes, "\n");
    reset_measurements(&table);
    int error = net_startup();
    if (error != 0) {
        std::fprintf(stderr, "meter-check: WSAStartup() Failed. Error Code : %d\n", error);
        return EXIT_CANNOT_CHECK;
    }

    std::fprintf(notes, "Polling %d %s of %s now, up to %d at a time...\n", table.count,
                 table.count == 1 ? "device" : "devices", path, options.jobs);
    std::fflush(notes);
    int side_by_side = poll_every_device(&table, outcomes, options.jobs);
    note_fewer_jobs(side_by_side, options.jobs, table.count);

    Verdict verdict;
    judge_cycle(outcomes, table.count, sample_period, &verdict);
    if (options.csv) {
        print_device_csv(out, &table, outcomes);
    } else {
        std::fprintf(out, "\n");
        print_device_table(out, &table, outcomes);
    }
    std::fflush(out);
    print_verdict(notes, &verdict, outcomes, table.count);
    if (!verdict.fits)
        return EXIT_DOES_NOT_FIT;
    return verdict.not_answered > 0 ? EXIT_FITS_WITH_FAILURES : EXIT_ALL_ANSWER_AND_FIT;
}
