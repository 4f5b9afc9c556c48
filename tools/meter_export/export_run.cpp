// The three things meter-export does: the latest rows for Prometheus, new
// rows for InfluxDB, and moving the state file on once a batch is stored.
#include "tools/meter_export/export_run.h"

#include "platform/file_replace.h"
#include "tools/meter_export/export_state.h"
#include "tools/meter_export/influx_lines.h"
#include "tools/meter_export/prom_text.h"
#include "meter_log/row_moment.h"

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
    long damaged_lines;
    long unreadable_files;
    long rows_without_time;
};

void on_damage(const char *path, long line_number, const char *why, void *context)
{
    RunReport *report = (RunReport *)context;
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
                 options->logs[row->file_index], row->line_number,
                 log_minute_text(minute, sizeof minute, &row->time), why);
    return false;
}

PromTable prom_table; // large: kept out of the stack

} // namespace

int export_prom(const ExportOptions *options)
{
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
    // reads only names ending .prom, and never a half-written file.
    char temporary[4096];
    int length = std::snprintf(temporary, sizeof temporary, "%s.tmp", options->prom_out);
    if (length < 0 || length >= (int)sizeof temporary) {
        std::fprintf(stderr, "meter-export: %s: name too long\n", options->prom_out);
        return 1;
    }
    std::FILE *out = std::fopen(temporary, "wb");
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
    if (options->state_path != nullptr &&
        !export_state_read(options->state_path, &state, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    static char out_buffer[1 << 20];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    stdout_binary();

    RunReport report = {};
    report.quiet = state.sent.utc != INT64_MIN;
    LogReader reader;
    log_reader_open(&reader, options->logs, options->log_count, on_damage, &report);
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
    state.pending = last_sent;
    state.has_pending = 1;
    if (!export_state_write(options->state_path, &state, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    return 0;
}

int export_commit(const ExportOptions *options)
{
    ExportState state;
    char why[512];
    if (!export_state_read(options->state_path, &state, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    if (!state.has_pending)
        return 0; // no batch written since the last commit
    state.sent = state.pending;
    state.has_pending = 0;
    if (!export_state_write(options->state_path, &state, why, sizeof why)) {
        std::fprintf(stderr, "meter-export: state file %s %s\n", options->state_path, why);
        return 1;
    }
    return 0;
}
