// Paced pauses: never shorter than their steps added up, and a hold-up is
// not made up afterwards in a burst of short pauses.
#include "meter_link/pace_timer.h"
#include "run_delay.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() /
           1000;
}

TEST(PaceTimer, StepsLastAtLeastTheirSum)
{
    PaceTimer pace;
    Clock::time_point start = Clock::now();
    pace_start(&pace);
    for (int i = 0; i < 20; i++)
        pace_wait(&pace, 10);
    EXPECT_GE(ms_since(start), 200);
}

// A silent device's wait: 500 checks 10 ms apart, on a grid. Time this
// thread spent waiting for a processor is left out; a wait that drifted off
// its grid by a millisecond a check would still end past 5.5 s.
TEST(PaceTimer, FiveHundredStepsEndWithinFiveAndAHalfSeconds)
{
    PaceTimer pace;
    [[maybe_unused]] double delay_before = run_delay_seconds();
    Clock::time_point start = Clock::now();
    pace_start(&pace);
    for (int i = 0; i < 500; i++)
        pace_wait(&pace, 10);
    long long elapsed = ms_since(start);
    EXPECT_GE(elapsed, 5000);
#ifndef _WIN32
    // The Windows build is tested under Wine, whose timers stand in for
    // Windows' own: there only the lower bound says something.
    long long held_up = (long long)((run_delay_seconds() - delay_before) * 1000);
    EXPECT_LT(elapsed - held_up, 5500) << held_up << " ms of it waiting for a processor";
#endif
}

TEST(PaceTimer, AHoldUpIsNotMadeUpInABurst)
{
    PaceTimer pace;
    pace_start(&pace);
    pace_wait(&pace, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(35)); // three steps and a half late
    Clock::time_point resumed = Clock::now();
    for (int i = 0; i < 3; i++)
        pace_wait(&pace, 10);
    EXPECT_GE(ms_since(resumed), 30);
}

} // namespace
