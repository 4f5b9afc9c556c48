// One poll of every device of the table, several at a time.
#pragma once

#include "meter_link/meter_poll.h"
#include "sites/meter_record.h"

// Polls every record of table once with the service's own poll, at most
// jobs at a time, and leaves each one's outcome at the same index of
// outcomes. Each poll runs exactly as in a cycle; only their order in time
// differs. The poll's console messages go wherever the console is sent.
// When the system refuses threads, fewer polls run at a time, down to one
// after another. Returns how many ran at a time.
int poll_every_device(MeterTable *table, PollOutcome *outcomes, int jobs);
