#include "check_verdict.h"

#include "sites/period.h"

#include "sites/meter_record.h"

#include <algorithm>
#include <cmath>

namespace
{

const int64_t STEP_US = (int64_t)WAIT_STEP_MS * 1000;
const int64_t TIME_OUT_US = (int64_t)REPLY_TIMEOUT_MS * 1000;

// An answering device: one step of the reply wait and the rest.
const int64_t ANSWER_COST_US = STEP_US + DEVICE_OVERHEAD_US;
// A device added to the list, or one that stops answering, at the most.
const int64_t SILENT_COST_US = TIME_OUT_US + DEVICE_OVERHEAD_US;

// Folders needed so that no folder's cycle exceeds budget_us, filling them
// largest device first; 0 when one device alone exceeds it.
int count_instances(const PollOutcome *outcomes, int count, int64_t budget_us)
{
    int64_t costs[METER_TABLE_SIZE];
    int64_t filled[METER_TABLE_SIZE];
    for (int i = 0; i < count; i++)
        costs[i] = device_cost_us(&outcomes[i]);
    std::sort(costs, costs + count, [](int64_t a, int64_t b) { return a > b; });
    int instances = 0;
    for (int i = 0; i < count; i++) {
        if (costs[i] > budget_us)
            return 0;
        int j = 0;
        while (j < instances && filled[j] + costs[i] > budget_us)
            j++;
        if (j == instances)
            filled[instances++] = 0;
        filled[j] += costs[i];
    }
    return instances;
}

const int64_t SECONDS_PER_DAY = 86400;

// The shortest period from at_least_s whose every window is that long.
int64_t period_holding(int64_t at_least_s)
{
    int64_t period = at_least_s;
    while (period < SECONDS_PER_DAY && shortest_window_s(period) < at_least_s)
        period++; // a day at the latest: its one window is whole
    return period;
}

} // namespace

int64_t shortest_window_s(int64_t period_s)
{
    if (period_s <= 0)
        return period_s;
    int64_t last = SECONDS_PER_DAY % period_s;
    return last != 0 && last < period_s ? last : period_s;
}

int64_t device_cost_us(const PollOutcome *outcome)
{
    int64_t cost = outcome->resolve_us + outcome->connect_us + DEVICE_OVERHEAD_US;
    switch (outcome->end) {
    case POLL_ANSWERED:
        // A reply already waiting at the first look costs no step here, but
        // a device across a real network never answers that fast.
        return cost + std::max(outcome->pauses, 1) * STEP_US;
    case POLL_SILENT:
    case POLL_WRONG_SIZE:
    case POLL_EXCEPTION:
        return cost + TIME_OUT_US;
    default:
        return cost;
    }
}

void judge_cycle(const PollOutcome *outcomes, int count, int32_t sample_period, Verdict *verdict)
{
    int64_t cycle_us = 0;
    int64_t fixed_us = 0;
    verdict->answered = 0;
    verdict->not_answered = 0;
    for (int i = 0; i < count; i++) {
        int64_t cost = device_cost_us(&outcomes[i]);
        cycle_us += cost;
        if (outcomes[i].end == POLL_ANSWERED) {
            verdict->answered++;
            fixed_us += cost;
        } else {
            verdict->not_answered++;
            fixed_us += ANSWER_COST_US;
        }
    }
    verdict->period_s = period_length(sample_period);
    verdict->window_s = shortest_window_s(verdict->period_s);
    verdict->before_midnight = verdict->window_s < verdict->period_s;
    int64_t budget_us = std::max<int64_t>(verdict->window_s - PERIOD_MARGIN_S, 0) * 1000000;
    verdict->budget_s = (double)budget_us / 1e6;
    verdict->cycle_s = (double)cycle_us / 1e6;
    verdict->fixed_cycle_s = (double)fixed_us / 1e6;
    verdict->fits = cycle_us <= budget_us;
    verdict->room = 0;
    if (verdict->fits) {
        int64_t room = (budget_us - cycle_us) / SILENT_COST_US;
        verdict->room = (int)std::min<int64_t>(room, METER_TABLE_SIZE - verdict->not_answered);
    }
    verdict->period_needed = period_holding((cycle_us + 999999) / 1000000 + PERIOD_MARGIN_S);
    verdict->instances = count_instances(outcomes, count, budget_us);
}
