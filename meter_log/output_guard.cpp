// Output paths checked against the inputs by file identity, and against
// the log's header, before anything is written.
#include "meter_log/output_guard.h"

#include "meter_log/log_format.h"
#include "platform/file_identity.h"
#include "platform/text_file.h"

#include <cstdio>
#include <cstring>

namespace
{

// Whether the file at path starts with the log's header line, whatever its
// line end.
bool starts_with_log_header(const char *path)
{
    TextFile file;
    if (!text_open(&file, path, "r"))
        return false;
    const char *header = log_header();
    size_t header_length = std::strlen(header);
    char line[256]; // room for the header (under 100 bytes) and its line end
    bool read = text_read_line(&file, line, (int)sizeof line);
    text_close(&file);
    if (!read)
        return false;
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        length--;
    return length == header_length && std::memcmp(line, header, length) == 0;
}

} // namespace

OutputGuardResult output_guard_check(const char *out_path, const char *const *inputs,
                                     int input_count, int *which_input)
{
    FileIdentity out;
    if (!file_identity(out_path, &out))
        return OUTPUT_OK; // a fresh path
    for (int i = 0; i < input_count; i++) {
        FileIdentity in;
        if (file_identity(inputs[i], &in) && file_identity_same(&out, &in)) {
            if (which_input != nullptr)
                *which_input = i;
            return OUTPUT_IS_INPUT;
        }
    }
    return starts_with_log_header(out_path) ? OUTPUT_HOLDS_LOG : OUTPUT_OK;
}

void output_guard_describe(OutputGuardResult result, const char *out_path, const char *input,
                           char *text, int size)
{
    if (size <= 0)
        return;
    if (result == OUTPUT_IS_INPUT)
        std::snprintf(text, (size_t)size,
                      "the output '%s' is the same file as the input '%s': writing it would "
                      "replace what is read",
                      out_path, input);
    else if (result == OUTPUT_HOLDS_LOG)
        std::snprintf(text, (size_t)size,
                      "the output '%s' holds a meter log (its first line is the log's header): "
                      "writing it would replace the readings",
                      out_path);
    else
        text[0] = '\0';
}
