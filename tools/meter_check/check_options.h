// meter-check's command line.
#pragma once

#include <cstdio>

enum { DEFAULT_JOBS = 64, MAX_JOBS = 512, REASON_SIZE = 512 };

struct CheckOptions {
    const char *folder; // where sites.txt is; "." unless given
    bool csv;           // the device table as comma-separated values
    bool echo;          // show the site-list reader's echo
    bool help;
    int jobs; // devices polled at once
};

// Fills options from the arguments. Returns false with a one-line reason
// when an argument is not understood.
bool parse_check_options(int argc, char **argv, CheckOptions *options, char *reason,
                         int reason_size);

void print_check_usage(std::FILE *out);
