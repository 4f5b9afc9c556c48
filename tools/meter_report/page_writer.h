// The report page: one HTML file with its charts as inline SVG, nothing
// fetched and nothing run, that any browser opens from the disk.
#pragma once

#include "report_model.h"

// Writes the page for the identifiers of the report, in their order.
// Returns false when the file cannot be written.
bool write_page(const LogReport *report, const char *path);
