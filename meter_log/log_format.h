// The layout of meter.csv, in one place for the service that writes it and
// the companions that read it: the columns and header, the unit words, the
// date-and-minute text and the canonical form of an identifier. The number
// text of totals and rates is in reading_text.h.
#pragma once

#include "platform/clock.h"

#include <cstdint>

enum { LOG_COLUMN_COUNT = 8 };

// "Date", "Time", "Meter_ID", "Network_Fault", "Meter_Fault",
// "Meter_Reading", "Units", "Rate_of_Flow", in the order of a row.
extern const char *const LOG_COLUMN_NAMES[LOG_COLUMN_COUNT];

// The header line without its line end: the column names joined by the
// separator " , ".
const char *log_header(void);

// The word written for a unit code, with its trailing separator " , ", as
// a row carries it: "GAL , " ... "ACRE_FEET , ", and "UNITS , " for 7 and
// every other code.
const char *unit_word(int32_t units);

// The same word without the separator: "GAL" ... "UNITS".
const char *unit_name(int32_t units);

// The unit code of a word without its separator (length bytes at text),
// the lowest code for "UNITS"; -1 when it is none of the words.
int32_t unit_code_of_name(const char *text, int length);

// The two leading columns of a row, "2026/11/01 , 01:30 , " (with the
// separator after the minute), as the service writes them.
#define LOG_DATE_MINUTE_FORMAT "%04d/%02d/%02d , %02d:%02d , "

// A row's date and minute for people to read: "2026/11/01 01:30".
enum { LOG_MINUTE_TEXT_SIZE = 48 };
const char *log_minute_text(char *out, int size, const LocalTime *t);

// An identifier's canonical text: the form the service writes, "%04d" of
// its value (0017, 12345, -005). Two identifiers are the same meter when
// their values are equal, so "17", "0017" and "00017" all stand for 0017.
enum { LOG_ID_TEXT_SIZE = 16 };
const char *log_id_text(char *out, int32_t id);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (month 1-12), negative before it: a row's date as a number of days.
int64_t log_days_since_1970(int64_t year, int64_t month, int64_t day);
