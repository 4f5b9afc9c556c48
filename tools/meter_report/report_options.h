// meter-report's command line.
#pragma once

#include "report_model.h"

// Fills options from the arguments. Returns 0 to go on, else the exit
// status to end with (after printing the usage or the problem).
int parse_report_options(int argc, char **argv, ReportOptions *options);
