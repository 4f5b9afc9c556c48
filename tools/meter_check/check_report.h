// What meter-check prints: the device table, as text for a person or as
// comma-separated values, and the verdict.
#pragma once

#include "check_verdict.h"
#include "meter_link/meter_poll.h"
#include "sites/meter_record.h"

#include <cstdio>

// One line per device, in table order, columns aligned.
void print_device_table(std::FILE *out, const MeterTable *table, const PollOutcome *outcomes);

// A header line, then one row per device.
void print_device_csv(std::FILE *out, const MeterTable *table, const PollOutcome *outcomes);

// The predicted cycle against the period, and what to do when it does not fit.
void print_verdict(std::FILE *out, const Verdict *verdict, const PollOutcome *outcomes, int count);
