// The end of the Windows session (logoff, shutdown) as a console event.
#pragma once

#include <windows.h>

// Once a program has user32 loaded (winmm loads it), Windows no longer
// tells its console handler that the session ends; it tells its top-level
// windows instead. This keeps such a window, never shown, on a thread of
// its own and hands the session's end to handler as CTRL_LOGOFF_EVENT or
// CTRL_SHUTDOWN_EVENT, on that thread: Windows waits for the window while
// the handler has not returned, as it waits for a console handler.
void watch_session_end(PHANDLER_ROUTINE handler);
