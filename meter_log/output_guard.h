// The check a companion makes before it writes an output: nothing it
// writes may replace a file it reads, or any meter log.
#pragma once

enum OutputGuardResult {
    OUTPUT_OK,
    OUTPUT_IS_INPUT,  // the output is the same file as one of the inputs
    OUTPUT_HOLDS_LOG, // the output exists and its first line is the log's header
};

// Checks out_path against the input_count paths of inputs. Files are
// compared, not names: another spelling, a symbolic link or a hard link of
// an input is that input. For OUTPUT_IS_INPUT, *which_input (when not
// null) is the index of the input. A path that names no file yet is no
// input and holds no log.
OutputGuardResult output_guard_check(const char *out_path, const char *const *inputs,
                                     int input_count, int *which_input);

// What a refused output is, in words, for the program to print: into
// text[0..size-1], always terminated. input is the input the output is,
// for OUTPUT_IS_INPUT.
void output_guard_describe(OutputGuardResult result, const char *out_path, const char *input,
                           char *text, int size);
