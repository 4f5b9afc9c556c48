// The three things meter-export does: the latest rows for Prometheus, new
// rows for InfluxDB, and moving the state file on once a batch is stored.
#include "tools/meter_export/export_run.h"

#include "meter_log/output_guard.h"
#include "platform/file_replace.h"
#include "tools/meter_export/export_lock.h"
#include "tools/meter_export/export_state.h"
#include "tools/meter_export/export_token.h"
#include "tools/meter_export/influx_lines.h"
#include "tools/meter_export/log_tail.h"
#include "tools/meter_export/prom_text.h"
#include "meter_log/row_moment.h"
#include "tools/meter_export/utc_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// What went wrong in a run, and whether it is worth saying now: with a
// state file, rows behind the saved position were reported by an earlier
// run already.
struct RunReport {
    int quiet; // inside rows already sent
    const LogReader *reader;
    long first_file_lines; // lines before where the first log was begun; -1 not counted yet
    long damaged_lines;
    long unreadable_files;
    long rows_without_time;
};

// The line's number in its file: the first log may have been begun at an
// offset, and the lines before it are counted only when a message needs it.
long line_in_file(RunReport *report, int file_index, long line_number)
{
    const LogReader *reader = report->reader;
    if (reader == nullptr || file_index != 0 || reader->first_offset == 0)
        return line_number;
    if (report->first_file_lines < 0)
        report->first_file_lines = log_lines_before(reader->paths[0], reader->first_offset);
    return report->first_file_lines + line_number;
}

void on_damage(const char *path, long line_number, const char *why, void *context)
{
    RunReport *report = (RunReport *)context;
    if (line_number > 0 && !report->quiet && report->reader != nullptr)
        line_number = line_in_file(report, report->reader->file_index, line_number);
    if (line_number == 0) {
        report->unreadable_files++;
        std::fprintf(stderr, "meter-export: %s: %s\n", path, why);
        return;
    }
    report->damaged_lines++;
    if (!report->quiet)
        std::fprintf(stderr, "meter-export: %s:%ld: %s\n", path, line_number, why);
}

// The row's UTC moment, or false with the reason told.
bool time_of_row(RowMoment *clock, const LogRow *row, const ExportOptions *options,
                 RunReport *report, int64_t *utc)
{
    RowMomentResult result = row_moment_of(clock, row, utc);
    if (result == ROW_MOMENT_OK && influx_time_fits(*utc))
        return true;
    report->rows_without_time++;
    if (report->quiet)
        return false;
    const char *why = "is outside the years this program handles";
    if (result == ROW_MOMENT_SKIPPED_BY_CLOCKS)
        why = "did not exist in the local time zone (the clocks went forward over it)";
    else if (result == ROW_MOMENT_NOT_ON_CALENDAR)
        why = "is not a date and time of the calendar";
    char minute[LOG_MINUTE_TEXT_SIZE];
    std::fprintf(stderr, "meter-export: %s:%ld: %s %s; row skipped\n",
                 options->logs[row->file_index],
                 line_in_file(report, row->file_index, row->line_number),
                 log_minute_text(minute, sizeof minute, &row->time), why);
    return false;
}

// A state whose position the logs never reach: said, with the way out.
int state_ahead(const char *state_path, const ExportPosition *sent, int64_t newest_utc)
{
    char sent_text[UTC_TEXT_SIZE];
    utc_text(sent->utc, sent_text);
    if (newest_utc == INT64_MIN) {
        std::fprintf(stderr,
                     "meter-export: state file %s says rows up to %s were sent, "
                     "and the logs hold no row\n",
                     state_path, sent_text);
    } else {
        char newest_text[UTC_TEXT_SIZE];
        utc_text(newest_utc, newest_text);
        std::fprintf(stderr,
                     "meter-export: state file %s is ahead of the logs: it says rows up "
                     "to %s were sent, and the newest row is at %s\n",
                     state_path, sent_text, newest_text);
    }
    std::fprintf(stderr,
                 "meter-export: nothing sent; to send the rows from a moment on, run "
                 "meter-export --reset-to TIME --state %s (TIME in UTC, as "
                 "2026-11-01T05:30Z), or remove the state file to send every row\n",
                 state_path);
    return 1;
}

// Refuses an output that would replace one of the logs, or any meter log:
// the status 2 with the reason, or 0.
int refuse_log_as_output(const char *out_path, const ExportOptions *options)
{
    int input = 0;
    OutputGuardResult guard =
        output_guard_check(out_path, options->logs, options->log_count, &input);
    if (guard == OUTPUT_OK)
        return 0;
    char why[8192];
    output_guard_describe(guard, out_path, options->logs[input], why, (int)sizeof why);
    std::fprintf(stderr, "meter-export: %s; nothing written\n", why);
    return 2;
}

PromTable prom_table; // large: kept out of the stack

} // namespace

int export_prom(const ExportOptions *options)
{
    int refused = refuse_log_as_output(options->prom_out, options);
    if (refused != 0)
        return refused;
    RunReport report = {};
    LogReader reader;
    log_reader_open(&reader, options->logs, options->log_count, on_damage, &report);
    static RowMoment clock; // large: kept out of the stack
    row_moment_start(&clock, 0);
    prom_table_start(&prom_table);
    LogRow row;
    while (log_reader_next(&reader, &row)) {
        int64_t utc;
        if (time_of_row(&clock, &row, options, &report, &utc))
            prom_table_keep(&prom_table, &row, utc);
    }
    log_reader_close(&reader);
    if (report.unreadable_files > 0) {
        std::fprintf(stderr, "meter-export: %s left as it was\n", options->prom_out);
        return 1;
    }
    if (prom_table.meters_left_out > 0)
        std::fprintf(stderr, "meter-export: more than %d identifiers; %ld rows left out\n",
                     PROM_MAX_METERS, prom_table.meters_left_out);

    // A temporary file beside the output, renamed over it: the collector
    // reads only names ending .prom, and never a half-written file. Its
    // name is this run's own.
    char temporary[4096];
    char token[EXPORT_TOKEN_SIZE];
    export_token_new(token);
    if (!export_temporary_name(options->prom_out, token, temporary, (int)sizeof temporary)) {
        std::fprintf(stderr, "meter-export: %s: name too long\n", options->prom_out);
        return 1;
    }
    std::FILE *out = file_create_new(temporary);
    if (out == nullptr) {
        std::fprintf(stderr, "meter-export: cannot write %s: %s\n", temporary,
                     std::strerror(errno));
        return 1;
    }
    prom_table_write(&prom_table, options->site, out);
    bool ok = !std::ferror(out) && file_sync(out);
    ok = std::fclose(out) == 0 && ok;
    if (!ok || !file_replace(temporary, options->prom_out)) {
        std::fprintf(stderr, "meter-export: cannot write %s: %s\n", options->prom_out,
                     std::strerror(errno));
        std::remove(temporary);
        return 1;
    }
    return 0;
}

int export_influx(const ExportOptions *options)
{
    ExportState state;
    char why[512];
    export_state_start(&state);
    FileLock lock = {-1, 0};
    if (options->token_file != nullptr) {
        int refused = refuse_log_as_output(options->token_file, options);
        if (refused != 0)
            return refused;
    }
    if (options->state_path != nullptr) {
        int status = export_lock_state(options->state_path, &lock);
        if (status != 0)
            return status;
        if (!export_state_read(options->state_path, &state, why, sizeof why)) {
            std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
            return 1;
        }
    }
    // Rotated logs that end before the position are not read at all.
    int64_t skipped_newest_utc = INT64_MIN;
    int skipped = 0;
    if (state.sent.utc != INT64_MIN)
        skipped =
            logs_before(options->logs, options->log_count, state.sent.utc, &skipped_newest_utc);
    ExportOptions rest = *options;
    rest.logs += skipped;
    rest.log_count -= skipped;
    options = &rest;
    static char out_buffer[1 << 20];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    stdout_binary();

    RunReport report = {};
    report.quiet = state.sent.utc != INT64_MIN;
    LogReader reader;
    log_reader_open(&reader, options->logs, options->log_count, on_damage, &report);
    report.reader = &reader;
    report.first_file_lines = -1;
    if (state.sent.utc != INT64_MIN && options->log_count > 0)
        log_reader_start_at(&reader, log_offset_before(options->logs[0], state.sent.utc));
    static RowMoment clock; // large: kept out of the stack
    row_moment_start(&clock, 0);
    ExportPosition at = {INT64_MIN, 0}; // the row just read
    ExportPosition last_sent = state.sent;
    long rows_sent = 0;
    LogRow row;
    char line[INFLUX_LINE_SIZE];
    while ((options->max_rows == 0 || rows_sent < options->max_rows) &&
           log_reader_next(&reader, &row)) {
        int64_t utc;
        if (!time_of_row(&clock, &row, options, &report, &utc))
            continue;
        if (utc == at.utc) {
            at.rows_at_utc++;
        } else {
            at.utc = utc;
            at.rows_at_utc = 1;
        }
        if (export_position_covers(&state.sent, at.utc, at.rows_at_utc)) {
            // What follows the last row sent is new, and worth a word.
            report.quiet = at.utc != state.sent.utc || at.rows_at_utc != state.sent.rows_at_utc;
            continue;
        }
        report.quiet = 0;
        last_sent = at;
        rows_sent++;
        int length = influx_line(line, &row, options->site, utc);
        std::fwrite(line, 1, (size_t)length, stdout);
    }
    log_reader_close(&reader);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "meter-export: cannot write the lines: %s\n", std::strerror(errno));
        return 1;
    }
    if (report.unreadable_files > 0) {
        // Rows after an unreadable file must not pass the rows inside it.
        std::fprintf(stderr, "meter-export: batch not to be sent; state left as it was\n");
        return 1;
    }
    if (options->state_path == nullptr)
        return 0;
    if (rows_sent == 0) {
        // Every row read is behind the position. The logs ending before it
        // means the position was never reached: nothing would be sent
        // until the log catches up with it.
        ExportPosition newest = at;
        if (newest.utc == INT64_MIN)
            newest.utc = skipped_newest_utc; // strictly before the position
        if (!export_position_covers(&newest, state.sent.utc, state.sent.rows_at_utc))
            return state_ahead(options->state_path, &state.sent, newest.utc);
        return 0; // nothing new
    }
    state.pending = last_sent;
    state.has_pending = 1;
    export_token_new(state.pending_token);
    if (!export_state_write(options->state_path, &state, state.pending_token, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    if (options->token_file != nullptr)
        return export_token_write_file(options->token_file, state.pending_token);
    return 0;
}

int export_commit(const ExportOptions *options)
{
    FileLock lock = {-1, 0};
    int status = export_lock_state(options->state_path, &lock);
    if (status != 0)
        return status;
    ExportState state;
    char why[512];
    if (!export_state_read(options->state_path, &state, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    // Only the batch of the run that gave this token: another run's batch
    // may end later, and its rows were not sent.
    if (!state.has_pending || std::strcmp(state.pending_token, options->token) != 0) {
        std::fprintf(stderr,
                     "meter-export: state file %s: the batch of token %s is not the "
                     "one pending (%s); nothing committed\n",
                     options->state_path, options->token,
                     state.has_pending ? "another run wrote a batch since" : "none is");
        return 1;
    }
    state.sent = state.pending;
    state.has_pending = 0;
    char token[EXPORT_TOKEN_SIZE];
    export_token_new(token);
    if (!export_state_write(options->state_path, &state, token, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    return 0;
}

int export_reset(const ExportOptions *options)
{
    // The state file is replaced unread: it must not be a log.
    int refused = refuse_log_as_output(options->state_path, options);
    if (refused != 0)
        return refused;
    FileLock lock = {-1, 0};
    int status = export_lock_state(options->state_path, &lock);
    if (status != 0)
        return status;
    ExportState state;
    export_state_start(&state);
    state.sent.utc = options->reset_to_utc; // rows before it count as sent
    char token[EXPORT_TOKEN_SIZE];
    char why[512];
    export_token_new(token);
    if (!export_state_write(options->state_path, &state, token, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    return 0;
}
