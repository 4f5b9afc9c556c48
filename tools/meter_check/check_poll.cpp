#include "check_poll.h"

#include "check_options.h"

#include <atomic>
#include <thread>

namespace
{

struct PollQueue {
    MeterTable *table;
    PollOutcome *outcomes;
    std::atomic<int> next; // the next record nobody has taken
};

// Takes records in table order until none is left. Every record and
// outcome is touched by the one worker that took its index.
void poll_worker(PollQueue *queue)
{
    for (;;) {
        int i = queue->next.fetch_add(1);
        if (i >= queue->table->count)
            return;
        // The first cycle's transaction identifier, as the service would send.
        poll_meter(&queue->table->ms[i], 0, &queue->outcomes[i]);
    }
}

} // namespace

void poll_every_device(MeterTable *table, PollOutcome *outcomes, int jobs)
{
    PollQueue queue;
    queue.table = table;
    queue.outcomes = outcomes;
    queue.next = 0;
    int count = jobs < table->count ? jobs : table->count;
    std::thread workers[MAX_JOBS];
    for (int i = 0; i < count; i++)
        workers[i] = std::thread(poll_worker, &queue);
    for (int i = 0; i < count; i++)
        workers[i].join();
}
