// The one way a stop request reaches the schedule on Windows, whether it
// comes from the console (Ctrl-C, Ctrl-Break) or from the Service Control
// Manager. Internal to the Windows platform layer.
#pragma once

// Raises the stop flag and ends a pause in progress. A second request, while
// the first is still being carried out, ends the process at once with
// status 1. Safe to call from any thread.
void request_stop(void);
