// Paced pauses: never shorter than their steps added up, and a hold-up is
// not made up afterwards in a burst of short pauses.
#include "meter_link/pace_timer.h"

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

// A silent device's wait: 500 checks 10 ms apart, on a grid. A hold-up of a
// step or more (a busy or virtual machine stops the thread for a while) is
// not made up, by design, so each one adds its length: those are measured
// step by step and left out. What remains must be the grid's 5 s; a wait
// that drifted off its grid by 0.4 ms a check would end past 5.2 s.
TEST(PaceTimer, FiveHundredStepsKeepTheirGrid)
{
    using std::chrono::microseconds;
    PaceTimer pace;
    Clock::time_point start = Clock::now();
    Clock::time_point previous = start;
    long long held_up_us = 0;
    pace_start(&pace);
    for (int i = 0; i < 500; i++) {
        pace_wait(&pace, 10);
        Clock::time_point now = Clock::now();
        long long step_us = std::chrono::duration_cast<microseconds>(now - previous).count();
        if (step_us >= 20000)
            held_up_us += step_us - 10000;
        previous = now;
    }
    long long elapsed = ms_since(start);
    EXPECT_GE(elapsed, 5000);
#ifndef _WIN32
    // The Windows build is tested under Wine, whose timers stand in for
    // Windows' own: there only the lower bound says something.
    EXPECT_LT(elapsed - held_up_us / 1000, 5200) << held_up_us / 1000 << " ms held up";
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
