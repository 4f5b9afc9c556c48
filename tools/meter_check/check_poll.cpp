#include "check_poll.h"

#include "check_options.h"
#include "platform/thread.h"

#include <atomic>

namespace
{

struct PollQueue {
    MeterTable *table;
    PollOutcome *outcomes;
    std::atomic<int> next; // the next record nobody has taken
};

// Takes records in table order until none is left. Every record and
// outcome is touched by the one worker that took its index.
void poll_worker(void *taken)
{
    PollQueue *queue = static_cast<PollQueue *>(taken);
    for (;;) {
        int i = queue->next.fetch_add(1);
        if (i >= queue->table->count)
            return;
        // The first cycle's transaction identifier, as the service would send.
        poll_meter(&queue->table->ms[i], 0, &queue->outcomes[i]);
    }
}

} // namespace

int poll_every_device(MeterTable *table, PollOutcome *outcomes, int jobs)
{
    PollQueue queue;
    queue.table = table;
    queue.outcomes = outcomes;
    queue.next = 0;
    int wanted = jobs < table->count ? jobs : table->count;
    // Workers share one queue, so fewer of them (a process limit) only
    // take longer; with none, this thread polls one device after another.
    static PlatformThread workers[MAX_JOBS];
    int started = 0;
    if (wanted > 1)
        while (started < wanted && thread_start(&workers[started], poll_worker, &queue))
            started++;
    if (started == 0)
        poll_worker(&queue);
    for (int i = 0; i < started; i++)
        thread_join(&workers[i]);
    return started > 0 ? started : 1;
}
