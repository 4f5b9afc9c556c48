// Process start-up and stop.
#pragma once

// The very first call of the service and of every companion: a standard
// stream (input, output, error) that was closed when the process was
// started is opened on the null device, so that no file or socket opened
// later takes its place and receives text meant for the console; and a
// file-size limit makes a write fail rather than end the process.
void process_startup(void);

// Catches the operator's stop requests (SIGINT, SIGTERM and SIGHUP on Linux;
// Ctrl-C, Ctrl-Break, closing the console window, logging off and shutting
// down on Windows). The first one only raises a flag that the schedule
// checks; a second SIGINT, SIGTERM, Ctrl-C or Ctrl-Break ends the process at
// once. A hang-up may come twice (from the shell and from the terminal), so
// a second one waits for the clean stop like the first. Windows ends the
// process soon after the window is closed or the session ends (within about
// 5 s): a clean stop that takes longer is cut short there.
void stop_handlers_install(void);

bool stop_requested(void);

// Pauses ms milliseconds, or less when a stop is requested: one that comes
// before or during the pause ends it at once. An idle service thus wakes
// once a second, not every few milliseconds to look at the flag.
void pause_unless_stopped(int ms);

// Flushes the console and ends the process with the given status.
[[noreturn]] void process_exit(int status);
