// The moment of each row, in file order, through every kind of change of a
// zone. The zone is read once per process: the test list runs this program
// once per zone (TZ), and each run takes the cases of its own zone.
#include "meter_log/row_moment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct Step {
    int year, month, day, hour, minute;
    int32_t id;
    int64_t utc; // -1: the row has no moment
};

struct Case {
    const char *name;
    const char *zone;
    int32_t period; // 0: unknown
    std::vector<Step> steps;
};

// Expected moments worked out with Python's zoneinfo.
const Case CASES[] = {
    // A repeat at an ordinary minute (a clock set back a few seconds) and,
    // a month later, an hourly log through the night the clocks go back:
    // nothing carries over from the one to the other.
    {"New York: a repeat in October, then the hour shown twice",
     "America/New_York",
     0,
     {{2026, 10, 1, 5, 0, 17, 1790845200},
      {2026, 10, 1, 5, 0, 17, 1790845201},
      {2026, 11, 1, 0, 0, 17, 1793505600},
      {2026, 11, 1, 1, 0, 17, 1793509200},
      {2026, 11, 1, 1, 0, 17, 1793512800},
      {2026, 11, 1, 2, 0, 17, 1793516400}}},
    {"New York: cycles of 20 s, the period known",
     "America/New_York",
     20,
     {{2026, 7, 1, 12, 0, 17, 1782921600},
      {2026, 7, 1, 12, 0, 18, 1782921600},
      {2026, 7, 1, 12, 0, 17, 1782921620},
      {2026, 7, 1, 12, 0, 18, 1782921620},
      {2026, 7, 1, 12, 0, 17, 1782921640},
      {2026, 7, 1, 12, 1, 17, 1782921660}}},
    // The change at midnight: 00:00-00:59 twice on 1 November, and 00:30
    // skipped on 8 March.
    {"Havana: midnight shown twice, quarter-hourly",
     "America/Havana",
     0,
     {{2026, 10, 31, 23, 45, 17, 1793504700},
      {2026, 11, 1, 0, 0, 17, 1793505600},
      {2026, 11, 1, 0, 45, 17, 1793505600 + 2700},
      {2026, 11, 1, 0, 0, 17, 1793509200},
      {2026, 11, 1, 0, 45, 17, 1793509200 + 2700},
      {2026, 11, 1, 1, 0, 17, 1793512800},
      {2026, 3, 8, 0, 30, 17, -1}}},
    {"Havana: midnight shown twice, hourly",
     "America/Havana",
     3600,
     {{2026, 10, 31, 23, 0, 17, 1793504700 - 2700},
      {2026, 11, 1, 0, 0, 17, 1793505600},
      {2026, 11, 1, 0, 0, 18, 1793505600},
      {2026, 11, 1, 0, 0, 17, 1793509200},
      {2026, 11, 1, 0, 0, 18, 1793509200},
      {2026, 11, 1, 1, 0, 17, 1793512800}}},
    // Half an hour shown twice, with a half-hourly period: one minute of
    // each pass, one after the other.
    {"Lord Howe: half an hour shown twice",
     "Australia/Lord_Howe",
     0,
     {{2026, 4, 5, 1, 0, 17, 1775311200},
      {2026, 4, 5, 1, 30, 17, 1775313000},
      {2026, 4, 5, 1, 30, 17, 1775314800},
      {2026, 4, 5, 2, 0, 17, 1775316600}}},
    // A new standard offset without daylight saving: 01:00-01:59 twice.
    {"Volgograd: a change of standard offset",
     "Europe/Volgograd",
     0,
     {{2020, 12, 27, 0, 0, 17, 1609012800},
      {2020, 12, 27, 1, 0, 17, 1609016400},
      {2020, 12, 27, 1, 0, 17, 1609020000},
      {2020, 12, 27, 2, 0, 17, 1609023600}}},
    {"Santiago: the southern autumn, before midnight",
     "America/Santiago",
     1800,
     {{2026, 4, 4, 22, 0, 17, 1775350800},
      {2026, 4, 4, 23, 0, 17, 1775354400},
      {2026, 4, 4, 23, 30, 17, 1775354400 + 1800},
      {2026, 4, 4, 23, 0, 17, 1775358000},
      {2026, 4, 4, 23, 30, 17, 1775358000 + 1800},
      {2026, 4, 5, 0, 0, 17, 1775361600}}},
    // A clock set back a few seconds inside the repeated hour: with a
    // period shorter than the hour it is a cycle of the same pass.
    {"Sydney: a repeat inside the repeated hour",
     "Australia/Sydney",
     0,
     {{2026, 4, 5, 2, 15, 17, 1775315700},
      {2026, 4, 5, 2, 30, 17, 1775316600},
      {2026, 4, 5, 2, 30, 17, 1775316601},
      {2026, 4, 5, 2, 45, 17, 1775316600 + 900},
      {2026, 4, 5, 2, 30, 17, 1775320200},
      {2026, 4, 5, 3, 0, 17, 1775322000}}},
};

TEST(RowMoment, EveryKindOfZoneChange)
{
    const char *tz = std::getenv("TZ");
    int checked = 0;
    for (const Case &c : CASES) {
        if (tz == nullptr || std::strcmp(tz, c.zone) != 0)
            continue;
        SCOPED_TRACE(c.name);
        static RowMoment moment;
        row_moment_start(&moment, c.period);
        for (const Step &s : c.steps) {
            LogRow row = {};
            row.time = {s.year, s.month, s.day, s.hour, s.minute, 0};
            row.meter_id_value = s.id;
            std::snprintf(row.meter_id, sizeof row.meter_id, "%04d", (int)s.id);
            int64_t utc = 0;
            RowMomentResult result = row_moment_of(&moment, &row, &utc);
            SCOPED_TRACE(testing::Message() << s.month << "/" << s.day << " " << s.hour << ":"
                                            << s.minute << " " << s.id);
            if (s.utc < 0) {
                EXPECT_EQ(ROW_MOMENT_SKIPPED_BY_CLOCKS, result);
            } else {
                EXPECT_EQ(ROW_MOMENT_OK, result);
                EXPECT_EQ(s.utc, utc);
            }
        }
        checked++;
    }
    if (checked == 0)
        GTEST_SKIP() << "no cases for this zone";
}

} // namespace
