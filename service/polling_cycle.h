// One polling cycle: every device polled, reported and logged once.
#pragma once

#include "platform/clock.h"
#include "sites/meter_record.h"

#include <cstdint>

enum { CYCLE_PAUSE_MS = 4000 };

// Polls every record in table order with the cycle's message_count, prints
// its status block and appends its rows to the log, then advances
// message_count. A stop request ends the cycle after the device in hand.
// The service manager is told how the cycle went and, from sample_period,
// when the next one is due, followed by status_note (empty for none).
void run_polling_cycle(MeterTable *table, int32_t *message_count, int32_t sample_period,
                       const LocalTime *cycle_time, const char *log_path,
                       const char *status_note);
