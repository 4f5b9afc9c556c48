// The page's consumption parts: a bar chart of each identifier's use per
// day (or month) and its total use in the summary table.
#pragma once

#include "platform/text_file.h"
#include "report_model.h"

// The header cells the summary table gains, and an identifier's cells.
void write_use_headings(TextFile *page);
void write_use_cells(TextFile *page, const MeterSummary *m);

// What the bars' looks mean, once above the charts.
void write_use_legend(TextFile *page);

// The identifier's bar chart, as wide as its other charts.
void write_use_chart(TextFile *page, const MeterSummary *m);
