// Totals and rates as the status block and meter.csv print them.
#pragma once

// Room for any double printed with three decimals: up to 309 digits before
// the point, a sign, the point and three decimals.
enum { READING_TEXT_SIZE = 320 };

struct ReadingText {
    char text[READING_TEXT_SIZE];
};

// A channel's total as "%15.3f" prints it: right-aligned in 15 characters,
// three decimals. Returns out->text.
const char *total_text(ReadingText *out, double total);

// A channel's rate, widened to double, as "%12.3f" prints it. Returns
// out->text.
const char *rate_text(ReadingText *out, float rate);
