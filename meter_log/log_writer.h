// The writer of the reading log meter.csv, which the service uses: one row
// per active channel per cycle, in the layout of log_format.h. The record
// is only read (a plain struct of the site list's).
#pragma once

#include "meter_log/log_format.h"
#include "platform/clock.h"
#include "platform/text_file.h"
#include "sites/meter_record.h"

enum LogOpenResult {
    LOG_OPENED,
    LOG_NOT_OPENED,         // it cannot be opened nor created
    LOG_HEADER_NOT_WRITTEN, // a new log's header could not be written
};

// Opens the log for appending, creating it with its header when it is
// missing; a new log is on the disk, header and name, before any row. When
// it cannot be opened, or a new log's header cannot be written (the new
// file is then removed again), leaves log closed, so that the cycle's rows
// are skipped, and says which.
LogOpenResult open_reading_log(TextFile *log, const char *path);

// Appends the rows of the record's active channels, channel A first, stamped
// with the cycle's date and minute, and hands them to the system. Returns
// false when they could not be written: the log is then cut back to the
// end of its last whole row, so it never holds part of one. Does nothing
// when the log is closed.
bool write_reading_rows(TextFile *log, const MeterRecord *record, const LocalTime *cycle_time);

// Syncs the log to the disk and closes it. Returns false when the sync
// failed, so that rows handed to the system may not be on the disk.
bool close_reading_log(TextFile *log);
