// meter.csv read back: the service's own bytes, rotated files, headers
// anywhere, and damaged lines named by file and line and skipped.
#include "../unit/capture.h"
#include "../unit/test_log.h"

#include "meter_log/log_reader.h"
#include "meter_log/log_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The header and two rows are built once and then joined into test files. Later tests expect
// ROW_31 and ROW_32 to come back with meter ids "0031" and "0032".
const std::string HEADER = test_log_header();
const std::string ROW_31 = test_log_row(2026, 12, 11, 8, 30, 31, 0, 0, 1000.0, "GAL", 2.5);
const std::string ROW_32 = test_log_row(2026, 12, 11, 8, 30, 32, 1, 1, 2000.0, "KILOGRAMS", 0.0);

// Damage holds one report from the damage callback. The strings are copied into std::string, so
// the tests do not depend on how long the reader keeps the text it passes.
struct Damage {
    std::string path;
    long line_number;
    std::string why;
};

// note_damage is the callback that read_all hands to log_reader_open. The context must be the
// std::vector<Damage>* given there. Reports are kept in the order they arrive, and tests check
// them by index.
void note_damage(const char *path, long line_number, const char *why, void *context)
{
    static_cast<std::vector<Damage> *>(context)->push_back({path, line_number, why});
}

struct ReadBack {
    std::vector<LogRow> rows;
    std::vector<Damage> damage;
};

// read_all opens a reader over the paths and applies the size limit only when sizes is given. It
// then calls log_reader_next until it returns false, collecting rows, and closes the reader.
// Damage reports land in out.damage while the reader runs.
ReadBack read_all(const std::vector<std::string> &paths, const int64_t *sizes = nullptr)
{
    // The pointers stay valid because paths is not changed until the reader is closed.
    std::vector<const char *> names;
    for (const std::string &p : paths)
        names.push_back(p.c_str());
    ReadBack out;
    LogReader reader;
    log_reader_open(&reader, names.data(), (int)names.size(), note_damage, &out.damage);
    // The limit is set after the reader is opened and before the first row is read. sizes needs
    // one entry per path, as log_sizes fills it.
    if (sizes != nullptr)
        log_reader_limit(&reader, sizes);
    // One LogRow is reused for every call; push_back stores a copy, so later reads leave the
    // stored rows unchanged.
    LogRow row;
    while (log_reader_next(&reader, &row))
        out.rows.push_back(row);
    log_reader_close(&reader);
    return out;
}

std::string log_file(const std::string &bytes)
{
    // The counter gives each file a distinct name (meter1.csv, meter2.csv, ...) even if
    // make_temp_dir returns the same directory.
    static int count = 0;
    std::string path = make_temp_dir() + "/meter" + std::to_string(++count) + ".csv";
    write_file(path, bytes);
    return path;
}

// Only channel A is filled in and marked active; everything else stays zero. The caller sets
// fault_a.
MeterRecord channel_a(int32_t id, double total, int32_t units, float rate)
{
    MeterRecord r = {};
    r.ch_a_id = id;
    r.ch_a_active = 1;
    r.total_a = total;
    r.units_a = units;
    r.rate_a = rate;
    return r;
}

TEST(LogReader, ReadsWhatTheServiceWrites)
{
    // Every unit code, odd identifiers and the totals a double cannot show,
    // written by the service's own writer.
    struct {
        MeterRecord record;
        const char *id;
        int32_t id_value;
        // Units codes outside the table's 0..6 (here 7, 9 and -1) all expect "UNITS".
        const char *units;
        double total;
        double rate;
    } table[] = {
        {channel_a(17, 1000.0, 0, 2.5f), "0017", 17, "GAL", 1000.0, 2.5},
        {channel_a(-5, 0.001, 1, -0.75f), "-005", -5, "LITERS", 0.001, -0.75},
        {channel_a(12345, 123456789.125, 2, 0.0f), "12345", 12345, "CUBIC_FEET", 123456789.125, 0},
        {channel_a(7, 0.0, 3, 1.0f), "0007", 7, "CUBIC_METERS", 0.0, 1.0},
        {channel_a(8, 5.0, 4, 1.0f), "0008", 8, "LBS", 5.0, 1.0},
        {channel_a(9, 5.0, 5, 1.0f), "0009", 9, "KILOGRAMS", 5.0, 1.0},
        {channel_a(10, 5.0, 6, 1.0f), "0010", 10, "ACRE_FEET", 5.0, 1.0},
        {channel_a(11, 5.0, 7, 1.0f), "0011", 11, "UNITS", 5.0, 1.0},
        {channel_a(12, 5.0, -1, 1.0f), "0012", 12, "UNITS", 5.0, 1.0},
        {channel_a(13, INFINITY, 9, 1.0f), "0013", 13, "UNITS", INFINITY, 1.0},
        {channel_a(14, -NAN, 0, 1.0f), "0014", 14, "GAL", NAN, 1.0},
        // 313 characters of total: a row longer than one read of 256 bytes.
        {channel_a(15, 1e300, 0, 4e9f), "0015", 15, "GAL", 1e300, 4e9},
    };
    std::string path = make_temp_dir() + "/meter.csv";
    TextFile log;
    open_reading_log(&log, path.c_str());
    const LocalTime cycle = {2026, 10, 25, 1, 45, 59};
    for (auto &c : table) {
        // The low bit of the id sets the meter fault. For example, 17 gives 1, 8 gives 0, and -5
        // gives 1 in two's complement.
        c.record.fault_a = c.id_value & 1;
        write_reading_rows(&log, &c.record, &cycle);
    }
    close_reading_log(&log);

    ReadBack got = read_all({path});
    for (const Damage &d : got.damage)
        ADD_FAILURE() << d.line_number << ": " << d.why;
    // This is an ASSERT, so the loop below never indexes past the table.
    ASSERT_EQ(std::size(table), got.rows.size());
    for (size_t i = 0; i < got.rows.size(); i++) {
        const LogRow &r = got.rows[i];
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(2026, r.time.year);
        EXPECT_EQ(10, r.time.month);
        EXPECT_EQ(25, r.time.day);
        EXPECT_EQ(1, r.time.hour);
        EXPECT_EQ(45, r.time.minute);
        // The rows hold only hours and minutes, like "08:30" in the lines below. The cycle's 59
        // seconds therefore come back as 0.
        EXPECT_EQ(0, r.time.second);
        EXPECT_STREQ(table[i].id, r.meter_id);
        EXPECT_EQ(table[i].id_value, r.meter_id_value);
        EXPECT_EQ(0, r.network_fault);
        EXPECT_EQ(table[i].id_value & 1, r.meter_fault);
        EXPECT_STREQ(table[i].units, r.units);
        // A NaN total is checked only for being NaN, so the sign of -NAN is ignored. Totals below
        // 1e12 are expected rounded to three decimals: 0.001 gives 1, rounded to 1, divided by
        // 1000, so 0.001. Larger totals such as 1e300 and INFINITY are compared with
        // EXPECT_DOUBLE_EQ.
        if (std::isnan(table[i].total))
            EXPECT_TRUE(std::isnan(r.reading));
        else if (std::fabs(table[i].total) < 1e12)
            EXPECT_EQ(std::round(table[i].total * 1000) / 1000, r.reading);
        else
            EXPECT_DOUBLE_EQ(table[i].total, r.reading);
        EXPECT_DOUBLE_EQ(table[i].rate, r.rate_of_flow);
        EXPECT_EQ(0, r.file_index);
        EXPECT_EQ((long)i + 2, r.line_number); // the header is line 1
    }
}

TEST(LogReader, DamagedLinesAreNamedAndSkipped)
{
    struct {
        const char *line;
        const char *why;
    } table[] = {
        {"2026/12/11 , 08:30 , 0031 , 0 , 0 ,     10002026/12/11 , 08:45 , 0031 , 0 , 0 ,"
         "        1000.000 , GAL ,        2.500\r\r\n",
         "not 8 fields separated by commas"},
        {"2026/12/11 , 08:30 , 0031\r\r\n", "not 8 fields separated by commas"},
        {"2026/13/11 , 08:30 , 0031 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n", "bad Date"},
        {"2026/12/11 , 24:00 , 0031 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n", "bad Time"},
        {"2026/12/11 , 08:30 , 00x1 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n", "bad Meter_ID"},
        {"2026/12/11 , 08:30 , 3000000000 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n", "bad Meter_ID"},
        {"2026/12/11 , 08:30 , 0031 , 2 , 0 , 1.000 , GAL , 2.500\r\r\n", "bad Network_Fault"},
        {"2026/12/11 , 08:30 , 0031 , 0 , , 1.000 , GAL , 2.500\r\r\n", "bad Meter_Fault"},
        {"2026/12/11 , 08:30 , 0031 , 0 , 0 , 1.0.0 , GAL , 2.500\r\r\n", "bad Meter_Reading"},
        {"2026/12/11 , 08:30 , 0031 , 0 , 0 , 1.000 , GALLONS , 2.500\r\r\n", "unknown Units"},
        {"2026/12/11 , 08:30 , 0031 , 0 , 0 , 1.000 , GAL , 2.5e3\r\r\n", "bad Rate_of_Flow"},
        {"Date , Time , Meter , Value\r\r\n", "a header with other columns"},
        {"\x1b[2J garbage\r\r\n", "not 8 fields separated by commas"},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.line);
        std::string path = log_file(HEADER + ROW_31 + c.line + ROW_32);
        ReadBack got = read_all({path});
        ASSERT_EQ(2u, got.rows.size());
        EXPECT_STREQ("0031", got.rows[0].meter_id);
        EXPECT_STREQ("0032", got.rows[1].meter_id);
        EXPECT_EQ(4, got.rows[1].line_number);
        ASSERT_EQ(1u, got.damage.size());
        EXPECT_EQ(path, got.damage[0].path);
        EXPECT_EQ(3, got.damage[0].line_number);
        // Every reason is followed by "; line skipped".
        EXPECT_EQ(std::string(c.why) + "; line skipped", got.damage[0].why);
    }
}

TEST(LogReader, RotatedFilesInOrderWithHeadersAnywhere)
{
    std::string older = log_file(HEADER + ROW_31 + HEADER + ROW_32);
    std::string missing = make_temp_dir() + "/gone.csv";
    // A blank line, and a last row cut short by a stop in the middle of it.
    std::string newer = log_file(std::string(ROW_32) + "\r\r\n" + ROW_31 +
                                 "2026/12/11 , 08:45 , 0031 , 0 , 0 ,        1000.000 , GAL ,  2");
    // file_index counts positions in the path list, including the missing file, so rows from newer
    // carry index 2.
    ReadBack got = read_all({older, missing, newer});
    ASSERT_EQ(4u, got.rows.size());
    const struct {
        const char *id;
        int file_index;
        long line_number;
    } expected[] = {{"0031", 0, 2}, {"0032", 0, 4}, {"0032", 2, 1}, {"0031", 2, 3}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_STREQ(expected[i].id, got.rows[i].meter_id);
        EXPECT_EQ(expected[i].file_index, got.rows[i].file_index);
        EXPECT_EQ(expected[i].line_number, got.rows[i].line_number);
    }
    ASSERT_EQ(2u, got.damage.size());
    EXPECT_EQ(missing, got.damage[0].path);
    EXPECT_EQ(0, got.damage[0].line_number);
    EXPECT_EQ("cannot be opened", got.damage[0].why);
    EXPECT_EQ(newer, got.damage[1].path);
    EXPECT_EQ(4, got.damage[1].line_number);
    EXPECT_EQ("line cut short: no line end; line skipped", got.damage[1].why);
}

TEST(LogReader, LinesLongerThanAnyRow)
{
    // A long run of bytes without a line end is one damaged line; counting
    // goes on.
    std::string path = log_file(HEADER + std::string(3000, 'x') + "\r\r\n" + ROW_31 +
                                "Date , Time\r\r\n" + ROW_32);
    ReadBack got = read_all({path});
    ASSERT_EQ(2u, got.rows.size());
    EXPECT_EQ(3, got.rows[0].line_number);
    EXPECT_EQ(5, got.rows[1].line_number);
    ASSERT_EQ(2u, got.damage.size());
    EXPECT_EQ(2, got.damage[0].line_number);
    EXPECT_EQ("line longer than 1023 bytes; line skipped", got.damage[0].why);
    EXPECT_EQ(4, got.damage[1].line_number);
    EXPECT_EQ("a header with other columns; line skipped", got.damage[1].why);
}

TEST(LogReader, DamageBytesNeverEndTheLog)
{
    // Ctrl-Z and NUL are bytes of a damaged line; a run of NULs (what some
    // file systems leave after a power cut, with the service's next row
    // appended after them) is one stretch, named once on the line it
    // starts on, and the row after it is read.
    const std::string nul_run(4096, '\0');
    const std::string &row_31 = ROW_31;
    struct {
        const char *name;
        std::string damaged; // between ROW_31 on line 2 and the last line
        std::vector<std::string> ids;
        std::vector<long> lines;
        const char *why; // what is named on line 3
    } table[] = {
        {"Ctrl-Z alone on a line", "\x1a\r\r\n", {"0031", "0032"}, {2, 4},
         "1 Ctrl-Z byte (damage); line skipped"},
        {"Ctrl-Z inside a row", row_31.substr(0, 20) + "\x1a" + row_31.substr(20),
         {"0031", "0032"}, {2, 4}, "1 Ctrl-Z byte (damage); line skipped"},
        {"a NUL inside a row", row_31.substr(0, 20) + std::string(1, '\0') + row_31.substr(21),
         {"0031", "0032"}, {2, 4}, "1 NUL byte (damage); line skipped"},
        {"4 KiB of NULs, then a row", nul_run + ROW_31, {"0031", "0031", "0032"}, {2, 3, 4},
         "4096 NUL bytes (damage) skipped; the row after them is read"},
        {"part of a row, NULs, then a row", row_31.substr(0, 30) + nul_run + ROW_31,
         {"0031", "0031", "0032"}, {2, 3, 4},
         "4096 NUL bytes (damage) skipped; the row after them is read"},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.name);
        std::string path = log_file(HEADER + ROW_31 + c.damaged + ROW_32);
        ReadBack got = read_all({path});
        ASSERT_EQ(c.ids.size(), got.rows.size());
        for (size_t i = 0; i < c.ids.size(); i++) {
            EXPECT_EQ(c.ids[i], got.rows[i].meter_id);
            EXPECT_EQ(c.lines[i], got.rows[i].line_number);
        }
        ASSERT_EQ(1u, got.damage.size());
        EXPECT_EQ(3, got.damage[0].line_number);
        EXPECT_EQ(c.why, got.damage[0].why);
    }
    // A last line without its line end is not taken, damaged or not.
    std::string cut = log_file(HEADER + ROW_31 + nul_run + ROW_32 + nul_run);
    ReadBack got = read_all({cut});
    ASSERT_EQ(2u, got.rows.size());
    EXPECT_EQ(3, got.rows[1].line_number);
    ASSERT_EQ(2u, got.damage.size());
    EXPECT_EQ(4, got.damage[1].line_number);
    EXPECT_EQ("4096 NUL bytes (damage); line skipped", got.damage[1].why);
}

TEST(LogReader, IdentifiersInTheirCanonicalForm)
{
    // "17", "0017" and "00017" are one meter, shown as the service writes it.
    std::string path = log_file(HEADER +
                                "2026/12/11 , 08:30 , 17 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n"
                                "2026/12/11 , 08:30 , 00017 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n"
                                "2026/12/11 , 08:30 , -5 , 0 , 0 , 1.000 , GAL , 2.500\r\r\n" +
                                ROW_31);
    ReadBack got = read_all({path});
    ASSERT_EQ(4u, got.rows.size());
    const char *ids[] = {"0017", "0017", "-005", "0031"};
    for (size_t i = 0; i < 4; i++)
        EXPECT_STREQ(ids[i], got.rows[i].meter_id);
    EXPECT_EQ(17, got.rows[1].meter_id_value);
}

TEST(LogReader, NoFilesAndEmptyFiles)
{
    // An empty path list reads no rows.
    EXPECT_TRUE(read_all({}).rows.empty());
    // An empty file and a header-only file give neither rows nor damage.
    ReadBack got = read_all({log_file(""), log_file(HEADER)});
    EXPECT_TRUE(got.rows.empty());
    EXPECT_TRUE(got.damage.empty());
}

TEST(LogReader, ReadsEachFileAsItWasWhenMeasured)
{
    // Plain line ends, and a row cut between the CR and the LF of its end.
    std::string whole = log_file(std::string(HEADER) + ROW_31 + "2026/12/11 , 08:45 , 0031 , 0 , "
                                                                "0 , 1001.000 , GAL , 2.500\n");
    std::string cut_row(ROW_32);
    cut_row.pop_back();
    std::string cut = log_file(std::string(HEADER) + cut_row);
    std::string missing = make_temp_dir() + "/missing.csv";
    std::vector<std::string> paths = {whole, cut, missing};
    const char *names[] = {whole.c_str(), cut.c_str(), missing.c_str()};
    int64_t sizes[3];
    // Sizes are measured before any appending. The missing file gets -1.
    log_sizes(names, 3, sizes);
    EXPECT_EQ(-1, sizes[2]);
    ReadBack before = read_all(paths, sizes);

    // Rows written meanwhile, and the missing file made: none of it is read.
    write_file(whole, read_file(whole) + ROW_32);
    // Adding "\n" completes the cut row, and ROW_31 follows it.
    write_file(cut, read_file(cut) + "\n" + ROW_31);
    write_file(missing, std::string(HEADER) + ROW_31);
    for (const ReadBack &back : {before, read_all(paths, sizes)}) {
        ASSERT_EQ(2u, back.rows.size());
        EXPECT_STREQ("0031", back.rows[0].meter_id);
        EXPECT_EQ(45, back.rows[1].time.minute);
        ASSERT_EQ(2u, back.damage.size());
        EXPECT_EQ("line cut short: no line end; line skipped", back.damage[0].why);
        EXPECT_EQ(2, back.damage[0].line_number);
        EXPECT_EQ(missing, back.damage[1].path);
        EXPECT_EQ(0, back.damage[1].line_number);
    }
    // Without a limit all six rows are read: three from whole (31, the 08:45 row and 32), two from
    // cut (the completed 32 and 31) and one from the new file.
    EXPECT_EQ(6u, read_all(paths).rows.size()); // without the limit: all of them
}

} // namespace
