// meter.csv as the service writes it, for every C++ test that makes a log:
// the header and rows byte for byte (CR CR LF line ends, padded fields).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The column names joined by " , ", without the line end.
#define TEST_LOG_COLUMNS                                                                           \
    "Date , Time , Meter_ID , Network_Fault , Meter_Fault , Meter_Reading , Units , Rate_of_Flow"

// The first line of a new meter.csv, as it is on disk.
inline std::string test_log_header(void)
{
    return TEST_LOG_COLUMNS "\r\r\n";
}

// One row as it is on disk; unit is a word ("GAL"), total and rate finite.
inline std::string test_log_row(int year, int month, int day, int hour, int minute, int32_t id,
                                int network_fault, int fault, double total, const char *unit,
                                double rate)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "%04d/%02d/%02d , %02d:%02d , %04d , %01d , %01d , %15.3f , %s , %12.3f\r\r\n",
                  year, month, day, hour, minute, (int)id, network_fault, fault, total, unit,
                  rate);
    return text;
}
