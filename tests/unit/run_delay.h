// How long the calling thread has waited for a processor while ready to
// run. An upper bound on a wait leaves this out: on a busy machine the
// scheduler adds it, whatever the code under test does.
#pragma once

// Seconds since the thread started, as the Linux scheduler counts them; 0
// where the system does not say (Windows).
double run_delay_seconds(void);
