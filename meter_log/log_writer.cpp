// meter.csv written: as text, so every line ends CR CR LF on disk.
#include "meter_log/log_writer.h"

#include "meter_log/log_format.h"
#include "meter_log/reading_text.h"

namespace
{

void write_row(TextFile *log, const LocalTime *t, int32_t id, int32_t network_fault, int32_t fault,
               double total, int32_t units, float rate)
{
    ReadingText text;
    text_printf(log, LOG_DATE_MINUTE_FORMAT "%04d , %01d , %01d , %s , ", t->year, t->month, t->day,
                t->hour, t->minute, (int)id, (int)network_fault, (int)fault,
                total_text(&text, total));
    text_printf(log, "%s", unit_word(units));
    text_printf(log, "%s\r\n", rate_text(&text, rate));
}

} // namespace

LogOpenResult open_reading_log(TextFile *log, const char *path)
{
    // An existing file, even an empty one or one that cannot be read, is
    // appended to at whatever end it has now. The append never creates the
    // file: a rotation that renames the log just before it leaves no room
    // for a new log without its header.
    if (text_open(log, path, "ae"))
        return LOG_OPENED;
    if (text_open(log, path, "wx")) {
        text_printf(log, "%s\r\n", log_header());
        // On disk, with its name, before any row: a power cut never leaves
        // an empty log that later cycles would append to without a header.
        if (text_sync(log) && text_sync_folder(path))
            return LOG_OPENED;
        // A log without its header is no log: the next cycle creates it anew.
        text_close(log);
        text_remove(path);
        return LOG_HEADER_NOT_WRITTEN;
    }
    // Created by another program between the two opens: appended to.
    if (text_open(log, path, "ae"))
        return LOG_OPENED;
    return LOG_NOT_OPENED;
}

bool write_reading_rows(TextFile *log, const MeterRecord *r, const LocalTime *cycle_time)
{
    if (!text_is_open(log) || (r->ch_a_active != 1 && r->ch_b_active != 1))
        return true;
    int64_t whole = text_size(log); // the end of the last whole row
    if (r->ch_a_active == 1)
        write_row(log, cycle_time, r->ch_a_id, r->network_fault, r->fault_a, r->total_a, r->units_a,
                  r->rate_a);
    if (r->ch_b_active == 1)
        write_row(log, cycle_time, r->ch_b_id, r->network_fault, r->fault_b, r->total_b, r->units_b,
                  r->rate_b);
    // Each device's rows reach the system as soon as they are written.
    if (text_flush(log))
        return true;
    // No space, a quota, an I/O error: part of a row may have reached the
    // file. Cut it off; a log that cannot be made whole again takes no more
    // rows this cycle, lest one be glued to the part.
    if (whole < 0 || !text_truncate(log, whole))
        text_close(log);
    return false;
}

bool close_reading_log(TextFile *log)
{
    if (!text_is_open(log))
        return true;
    // The cycle's rows are on the disk before it ends.
    bool synced = text_sync(log);
    text_close(log);
    return synced;
}
