// Console output: the one door every console text goes through.
//
// Text is written as on a Windows console: every line feed goes out as
// CR LF, whatever byte precedes it. On a terminal each print is shown at
// once; to a file or pipe the text leaves in blocks of 4096 bytes and is
// only flushed when the process ends.
//
// Numbers are printed by the C library's printf: a C99 one on both systems,
// alike digit for digit. A negative not-a-number is the exception: Windows
// prints it without its sign, so the reports spell such values themselves.
// One print holds up to 4095 characters; a longer one is cut.
#pragma once

void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Hands every later text, as formatted, to sink instead of the standard
// output; a null sink gives them back to the standard output. For a
// companion that runs the service's code but writes its own output (the
// service never calls it). Change it only while no other thread prints.
typedef void (*ConsoleSink)(const char *text, int length);
void console_redirect(ConsoleSink sink);

// Hands whatever is buffered to the operating system. Called on the way out.
void console_flush(void);
