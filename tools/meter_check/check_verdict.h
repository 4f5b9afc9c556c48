// What one cycle of the site list costs, and whether it fits its period.
#pragma once

#include "meter_link/meter_poll.h"

#include <cstdint>

enum {
    // A cycle may start up to 2 s into its window and must end at least 3 s
    // before the next one (its 4 s and 1 s pauses then end inside it); one
    // second more is kept to spare.
    PERIOD_MARGIN_S = 6,
    // Per device, besides its poll: the status block, the log rows and the
    // socket's opening and closing.
    DEVICE_OVERHEAD_US = 300,
};

// What polling the device as it did now costs a cycle, in microseconds:
// resolving and connecting as measured, and the reply wait on its 10 ms
// grid (at least one step for a reply, the whole 5 s for none).
int64_t device_cost_us(const PollOutcome *outcome);

// The shortest window of the day: the period, or the last window before
// midnight when a day is not a whole number of periods (the windows start
// again at midnight), 86400 mod period seconds long.
int64_t shortest_window_s(int64_t period_s);

struct Verdict {
    int64_t period_s;      // the site list's period, as a positive number
    int64_t window_s;      // the shortest window of the day
    bool before_midnight;  // that window is the one before midnight, shorter than the period
    double budget_s;       // the longest cycle that fits: the shortest window less the margin
    double cycle_s;        // the predicted cycle
    int answered;          // devices that answered
    int not_answered;      // devices that did not
    bool fits;             // cycle_s <= budget_s
    int room;              // when it fits: silent devices it still holds
    double fixed_cycle_s;  // the cycle if every device answered
    int64_t period_needed; // the shortest period whose every window holds the cycle
    int instances;         // folders a split needs; 0 when one device alone is too long
};

void judge_cycle(const PollOutcome *outcomes, int count, int32_t sample_period, Verdict *verdict);
