// meter-export's parts: local time to UTC in the zone of the run (TZ is
// set by the test list, one zone per process, as the zone is read once),
// the passes of a repeated hour, the line protocol, the Prometheus text
// and the state file.
#include "tools/meter_export/export_state.h"
#include "tools/meter_export/influx_lines.h"
#include "tools/meter_export/prom_text.h"
#include "meter_log/row_moment.h"
#include "tools/meter_export/utc_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// True only when TZ is set to exactly this zone name; with TZ unset, every zone-bound test below
// skips.
bool zone_is(const char *zone)
{
    const char *tz = std::getenv("TZ");
    return tz != nullptr && std::strcmp(tz, zone) == 0;
}

// One local time and what clock_utc_of_local must return: count 2 for a time passed twice, 1 for
// an ordinary one, 0 for a skipped one, -1 for one not on the calendar.
struct ZoneCase {
    const char *zone;
    LocalTime local;
    int count;
    int64_t earlier;
    int64_t later;
};

// Expected moments worked out with Python's zoneinfo.
const ZoneCase ZONE_CASES[] = {
    {"America/New_York", {2026, 11, 1, 1, 30, 0}, 2, 1793511000, 1793514600},
    {"America/New_York", {2026, 11, 1, 0, 59, 0}, 1, 1793509140, 1793509140},
    {"America/New_York", {2026, 11, 1, 2, 0, 0}, 1, 1793516400, 1793516400},
    {"America/New_York", {2026, 3, 8, 2, 30, 0}, 0, 0, 0},
    {"America/New_York", {2026, 7, 1, 12, 0, 0}, 1, 1782921600, 1782921600},
    {"America/New_York", {2026, 2, 29, 12, 0, 0}, -1, 0, 0},
    {"America/New_York", {2026, 13, 1, 12, 0, 0}, -1, 0, 0},
    {"America/New_York", {2026, 4, 1, 24, 0, 0}, -1, 0, 0},
    {"Europe/Berlin", {2026, 10, 25, 2, 15, 0}, 2, 1792887300, 1792890900},
    {"Europe/Berlin", {2026, 3, 29, 2, 15, 0}, 0, 0, 0},
    {"Europe/Berlin", {2026, 1, 15, 8, 0, 0}, 1, 1768460400, 1768460400},
    // Half an hour repeated and half an hour skipped.
    {"Australia/Lord_Howe", {2026, 4, 5, 1, 45, 0}, 2, 1775313900, 1775315700},
    {"Australia/Lord_Howe", {2026, 4, 5, 1, 29, 0}, 1, 1775312940, 1775312940},
    {"Australia/Lord_Howe", {2026, 10, 4, 2, 15, 0}, 0, 0, 0},
    {"Australia/Lord_Howe", {2026, 10, 4, 2, 30, 0}, 1, 1791041400, 1791041400},
};

// Only the cases for the zone in TZ are checked, so each zone needs its own process; a zone with
// no case reports a skip, not a pass.
TEST(LocalToUtc, MomentsOfLocalTimes)
{
    int checked = 0;
    for (const ZoneCase &c : ZONE_CASES) {
        if (!zone_is(c.zone))
            continue;
        int64_t earlier = -1, later = -1;
        int count = clock_utc_of_local(&c.local, &earlier, &later);
        SCOPED_TRACE(testing::Message()
                     << c.zone << " " << c.local.year << "/" << c.local.month << "/" << c.local.day
                     << " " << c.local.hour << ":" << c.local.minute);
        EXPECT_EQ(count, c.count);
        // For a count of 0 or -1, the table's zero moments are not compared.
        if (count > 0) {
            EXPECT_EQ(earlier, c.earlier);
            EXPECT_EQ(later, c.later);
        }
        checked++;
    }
    if (checked == 0)
        GTEST_SKIP() << "no cases for this zone";
}

// Builds a log row at the given local minute with second 0. The meter id is kept both as text and
// as its atoi value ("0017" gives 17), the units are GAL, and every other field is zero.
LogRow row_at(int year, int month, int day, int hour, int minute, const char *id)
{
    LogRow row = {};
    row.time = {year, month, day, hour, minute, 0};
    std::snprintf(row.meter_id, sizeof row.meter_id, "%s", id);
    row.meter_id_value = std::atoi(id);
    std::snprintf(row.units, sizeof row.units, "GAL");
    return row;
}

// One row fed to the row clock on 2026-11-01: its local hour and minute, its meter id, and the UTC
// second it must map to.
struct Step {
    int hour, minute;
    const char *id;
    int64_t utc; // -1: the row has no moment
};

// The clock is started again for each list and then fed the steps in order, because the same local
// time maps to different moments depending on the rows before it.
void expect_times(const std::vector<Step> &steps)
{
    static RowMoment clock;
    row_moment_start(&clock, 0);
    for (const Step &step : steps) {
        LogRow row = row_at(2026, 11, 1, step.hour, step.minute, step.id);
        int64_t utc = 0;
        RowMomentResult result = row_moment_of(&clock, &row, &utc);
        SCOPED_TRACE(testing::Message() << step.hour << ":" << step.minute << " " << step.id);
        if (step.utc < 0) {
            EXPECT_NE(result, ROW_MOMENT_OK);
        } else {
            EXPECT_EQ(result, ROW_MOMENT_OK);
            EXPECT_EQ(utc, step.utc);
        }
    }
}

// The two moments of 1:30 local on 2026-11-01 in New York, as in the zone table: daylight time
// first, standard time an hour later.
const int64_t EDT_0130 = 1793511000, EST_0130 = 1793514600;

// First list: 1:45 is 900 s after the daylight 1:30, and the 1:00 after it goes back, so it opens
// the standard pass. Second list: 0017 at 1:30 coming again moves to standard.
TEST(RowMoment, RepeatedHourToldApartByOrder)
{
    if (!zone_is("America/New_York"))
        GTEST_SKIP() << "runs in America/New_York";
    // A quarter-hour period: the times go back when the second pass starts.
    expect_times({{1, 30, "0017", EDT_0130},
                  {1, 30, "0018", EDT_0130},
                  {1, 45, "0017", EDT_0130 + 900},
                  {1, 0, "0017", EST_0130 - 1800},
                  {1, 30, "0017", EST_0130},
                  {1, 30, "0018", EST_0130},
                  {2, 0, "0017", EST_0130 + 1800}});
    // An hourly period: the same minute twice, told apart by the cycle's
    // first identifier coming again.
    expect_times({{0, 30, "0017", EDT_0130 - 3600},
                  {1, 30, "0017", EDT_0130},
                  {1, 30, "0018", EDT_0130},
                  {1, 30, "0017", EST_0130},
                  {1, 30, "0018", EST_0130},
                  {2, 30, "0017", EST_0130 + 3600}});
}

TEST(RowMoment, CyclesSharingAMinuteStayInTheirPass)
{
    if (!zone_is("America/New_York"))
        GTEST_SKIP() << "runs in America/New_York";
    // A 30 s period writes each minute twice; in the repeated hour the
    // second cycle of a minute is still the daylight pass. Without the
    // period the second cycle is placed a second after the first.
    const int64_t EDT_0100 = EDT_0130 - 1800, EST_0100 = EST_0130 - 1800;
    // Each minute's second row lands one second after its first. The 1:00 that follows 1:01 goes
    // back, so it lands at the standard 1:00.
    expect_times({{0, 59, "0017", EDT_0100 - 60},
                  {0, 59, "0017", EDT_0100 - 59},
                  {1, 0, "0017", EDT_0100},
                  {1, 0, "0017", EDT_0100 + 1},
                  {1, 1, "0017", EDT_0100 + 60},
                  {1, 1, "0017", EDT_0100 + 61},
                  {1, 0, "0017", EST_0100},
                  {1, 0, "0017", EST_0100 + 1}});
}

TEST(RowMoment, SkippedHourAndBadDatesHaveNoMoment)
{
    if (!zone_is("America/New_York"))
        GTEST_SKIP() << "runs in America/New_York";
    static RowMoment clock;
    row_moment_start(&clock, 0);
    int64_t utc = 0;
    LogRow gap = row_at(2026, 3, 8, 2, 30, "0017");
    // 2:30 on 2026-03-08 lies in the hour New York skips, and February 30 is not a date. The 3:00
    // after the gap maps to 07:00 UTC.
    EXPECT_EQ(row_moment_of(&clock, &gap, &utc), ROW_MOMENT_SKIPPED_BY_CLOCKS);
    LogRow bad = row_at(2026, 2, 30, 1, 0, "0017");
    EXPECT_EQ(row_moment_of(&clock, &bad, &utc), ROW_MOMENT_NOT_ON_CALENDAR);
    LogRow after = row_at(2026, 3, 8, 3, 0, "0017");
    EXPECT_EQ(row_moment_of(&clock, &after, &utc), ROW_MOMENT_OK);
    EXPECT_EQ(utc, 1772953200);
}

// Keeps exactly the length influx_line returns, so nothing past it can affect the comparison.
std::string line_of(const LogRow &row, const char *site, int64_t utc)
{
    char line[INFLUX_LINE_SIZE];
    int length = influx_line(line, &row, site, utc);
    return std::string(line, (size_t)length);
}

TEST(InfluxLines, Rows)
{
    LogRow row = row_at(2026, 11, 1, 1, 30, "0017");
    row.reading = 123456.789;
    row.rate_of_flow = 1.5;
    // The faults are written as integers with the i suffix, a null site adds no site tag, and the
    // timestamp is the UTC second times 10^9.
    EXPECT_EQ(line_of(row, nullptr, 1793511000),
              "meter,meter_id=0017,unit=GAL reading=123456.789,flow_rate=1.5,network_fault=0i,"
              "fault=0i 1793511000000000000\n");
    std::snprintf(row.meter_id, sizeof row.meter_id, "-005");
    std::snprintf(row.units, sizeof row.units, "CUBIC_METERS");
    row.reading = INFINITY;
    row.rate_of_flow = -0.25;
    row.network_fault = 1;
    row.meter_fault = 1;
    // An infinite reading is left out of the fields, the site tag goes between meter_id and unit,
    // and UTC 0 is written as ten zeros.
    EXPECT_EQ(line_of(row, "north-2", 0),
              "meter,meter_id=-005,site=north-2,unit=CUBIC_METERS flow_rate=-0.25,"
              "network_fault=1i,fault=1i 0000000000\n");
    // A NaN rate is left out, 1e20 is written in full with no exponent, and an empty site adds no
    // tag, as a null one does.
    row.reading = 1e20;
    row.rate_of_flow = NAN;
    EXPECT_EQ(line_of(row, "", 1),
              "meter,meter_id=-005,unit=CUBIC_METERS reading=100000000000000000000,"
              "network_fault=1i,fault=1i 1000000000\n");
}

// Writes the table into a temporary file, rewinds it and reads it back byte by byte, so the text
// is exactly what prom_table_write wrote.
std::string prom_text_of(PromTable *table, const char *site)
{
    std::FILE *out = std::tmpfile();
    prom_table_write(table, site, out);
    std::string text;
    std::rewind(out);
    int c;
    while ((c = std::fgetc(out)) != EOF)
        text += (char)c;
    std::fclose(out);
    return text;
}

PromTable prom_table;

TEST(PromText, LatestRowOfEachMeterAsGauges)
{
    prom_table_start(&prom_table);
    LogRow row = row_at(2026, 11, 1, 1, 30, "0018");
    row.reading = 50.0;
    prom_table_keep(&prom_table, &row, 100);
    row = row_at(2026, 11, 1, 1, 30, "0017");
    row.reading = 1000.5;
    prom_table_keep(&prom_table, &row, 100);
    // The meter was replaced: its total starts again lower, in litres.
    row.reading = 2.0;
    row.rate_of_flow = NAN;
    row.network_fault = 1;
    std::snprintf(row.units, sizeof row.units, "LITERS");
    // The second keep of 0017, with timestamp 1000, replaces the first: its reading 2 and LITERS
    // show, and 1000.5 is gone.
    prom_table_keep(&prom_table, &row, 1000);
    std::string text = prom_text_of(&prom_table, "north");
    EXPECT_EQ(text.find("counter"), std::string::npos);
    EXPECT_EQ(text.find("1000.5"), std::string::npos);
    // 0017 comes before 0018 although 0018 was kept first. A NaN rate prints as NaN, and the
    // timestamp gauge holds the seconds passed to prom_table_keep.
    const char *expected[] = {
        "# TYPE meter_reading gauge\n",
        "meter_reading{meter_id=\"0017\",site=\"north\",unit=\"LITERS\"} 2\n"
        "meter_reading{meter_id=\"0018\",site=\"north\",unit=\"GAL\"} 50\n",
        "meter_flow_rate{meter_id=\"0017\",site=\"north\",unit=\"LITERS\"} NaN\n",
        "meter_network_fault{meter_id=\"0017\",site=\"north\"} 1\n"
        "meter_network_fault{meter_id=\"0018\",site=\"north\"} 0\n",
        "meter_reading_timestamp_seconds{meter_id=\"0017\",site=\"north\"} 1000\n",
    };
    for (const char *part : expected)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nnot in\n" << text;
}

// Each test gets a fresh folder from mkdtemp with the state path inside it; TearDown removes the
// state file, a .tmp beside it, and the folder.
class StateFile : public testing::Test
{
  protected:
    char folder[64] = "/tmp/meter-export-test-XXXXXX";
    std::string path;
    void SetUp() override
    {
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/state";
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        std::remove((path + ".tmp").c_str());
        rmdir(folder);
    }
    // Writes the text exactly as given, in binary mode with no line feed added.
    void write_text(const char *text)
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        std::fputs(text, file);
        std::fclose(file);
    }
};

TEST_F(StateFile, MissingIsTheStartAndWhatIsWrittenReadsBack)
{
    ExportState state;
    char why[256] = "";
    // A state file that does not exist reads as success: nothing sent (utc INT64_MIN) and nothing
    // pending.
    ASSERT_TRUE(export_state_read(path.c_str(), &state, why, sizeof why)) << why;
    EXPECT_EQ(state.sent.utc, INT64_MIN);
    EXPECT_FALSE(state.has_pending);
    state.sent = {1793511000, 3};
    state.pending = {1793514600, 100};
    state.has_pending = 1;
    std::strcpy(state.pending_token, "5f0c2a9e71d3b846");
    ASSERT_TRUE(export_state_write(path.c_str(), &state, "0123", why, sizeof why)) << why;
    ExportState back;
    ASSERT_TRUE(export_state_read(path.c_str(), &back, why, sizeof why)) << why;
    EXPECT_EQ(back.sent.utc, 1793511000);
    EXPECT_EQ(back.sent.rows_at_utc, 3);
    EXPECT_TRUE(back.has_pending);
    EXPECT_EQ(back.pending.utc, 1793514600);
    EXPECT_EQ(back.pending.rows_at_utc, 100);
    EXPECT_STREQ(back.pending_token, "5f0c2a9e71d3b846");
    // A position covers any row at an earlier second and, at its own second, rows up to its count:
    // at 1793511000, three rows are covered and a fourth is not. No row at a later second is
    // covered.
    EXPECT_TRUE(export_position_covers(&back.sent, 1793511000, 3));
    EXPECT_FALSE(export_position_covers(&back.sent, 1793511000, 4));
    EXPECT_TRUE(export_position_covers(&back.sent, 1793510000, 50));
    EXPECT_FALSE(export_position_covers(&back.sent, 1793511060, 1));
}

TEST_F(StateFile, DamagedFileIsRefused)
{
    // Each of these is refused with the same reason: empty, version 2, no sent line, a short or
    // non-numeric sent line, pending with no token and a line after it, a negative count, a
    // non-hex token, an empty token.
    const char *damaged[] = {"",
                             "meter-export state 2\nsent 1 1\n",
                             "meter-export state 1\n",
                             "meter-export state 1\nsent 1\n",
                             "meter-export state 1\nsent x 1\n",
                             "meter-export state 1\nsent 1 1\npending 2 2\nmore\n",
                             "meter-export state 1\nsent 1 -1\n",
                             "meter-export state 1\nsent 1 1\npending 2 2 not-hex\n",
                             "meter-export state 1\nsent 1 1\npending 2 2 \n"};
    for (const char *text : damaged) {
        write_text(text);
        ExportState state;
        char why[256] = "";
        EXPECT_FALSE(export_state_read(path.c_str(), &state, why, sizeof why)) << text;
        EXPECT_STREQ(why, "is not a meter-export state file");
    }
    // Numbers past 64 bits were once taken as the largest one.
    const char *too_large[] = {"meter-export state 1\nsent 99999999999999999999999 1\n",
                               "meter-export state 1\nsent -9223372036854775809 1\n",
                               "meter-export state 1\nsent 1 99999999999\n",
                               "meter-export state 1\nsent 1 1\npending 9223372036854775808 1\n"};
    // Out-of-range numbers get a reason naming the size instead: a utc past int64 either way, and
    // a row count of 99999999999, which still fits in 64 bits.
    for (const char *text : too_large) {
        write_text(text);
        ExportState state;
        char why[256] = "";
        EXPECT_FALSE(export_state_read(path.c_str(), &state, why, sizeof why)) << text;
        EXPECT_NE(std::strstr(why, "too large"), nullptr) << why;
    }
}

TEST(UtcText, MomentsAndTheirText)
{
    // back is the text utc_text must give for the moment; the cases show seconds written only when
    // they are not zero.
    struct {
        const char *text;
        int64_t utc; // -1: refused
        const char *back;
    } cases[] = {
        {"2026-11-01T05:30Z", 1793511000, "2026-11-01T05:30Z"},
        {"1970-01-01T00:00Z", 0, "1970-01-01T00:00Z"},
        {"2028-02-29T23:59:59Z", 1835481599, "2028-02-29T23:59:59Z"},
        {"2026-02-29T00:00Z", -1, nullptr},
        {"2026-11-01T24:00Z", -1, nullptr},
        {"2026-11-01T05:30", -1, nullptr},
        {"2026-11-01 05:30Z", -1, nullptr},
        {"1969-12-31T23:59Z", -1, nullptr},
        {"2026-11-01T05:30Zx", -1, nullptr},
    };
    // Refused: February 29 in a year that is not leap, hour 24, no Z, a space for T, a moment
    // before 1970, and anything after the Z.
    for (const auto &c : cases) {
        int64_t utc = -1;
        bool ok = utc_of_text(c.text, &utc);
        EXPECT_EQ(ok, c.utc >= 0) << c.text;
        if (!ok || c.utc < 0)
            continue;
        EXPECT_EQ(utc, c.utc) << c.text;
        char text[UTC_TEXT_SIZE];
        utc_text(utc, text);
        EXPECT_STREQ(text, c.back);
    }
}

} // namespace
