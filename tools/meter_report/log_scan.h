// The two passes over the log: the summary of every identifier, then the
// chart columns of the identifiers shown. Neither keeps rows.
#pragma once

#include "report_model.h"

// Measures every log's size, which both passes then read up to: rows
// written meanwhile are left for the next report.
void measure_logs(LogReport *report);

// Reads the whole log once: identifiers, their summaries, the time span
// and the period. Damaged lines are named on standard error. Returns false
// when memory for the identifiers cannot be had.
bool scan_summary(LogReport *report);

// Reads the log a second time into the chart columns, counting missed
// windows. Returns false when memory for the columns cannot be had.
bool scan_columns(LogReport *report);

// Orders the identifiers worst first.
void sort_worst_first(LogReport *report);

void free_report(LogReport *report);
