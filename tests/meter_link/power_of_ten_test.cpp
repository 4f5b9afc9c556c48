// The powers of ten of the totals: each the double nearest to 10^scale, as
// the C library reads "1e<scale>", and infinity past the largest double.
#include "meter_link/power_of_ten.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

TEST(PowerOfTen, EveryPowerIsTheNearestDoubleAsStrtodReadsIt)
{
    for (uint32_t scale = 0; scale <= POWER_OF_TEN_LARGEST; scale++) {
        char text[8];
        std::snprintf(text, sizeof text, "1e%u", scale);
        EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(text, nullptr)),
                  std::bit_cast<uint64_t>(power_of_ten(scale)))
            << text;
    }
}

TEST(PowerOfTen, InfinityPastTheLargestDouble)
{
    for (uint32_t scale : {309u, 310u, 32768u, 65535u, 4294967295u})
        EXPECT_EQ(HUGE_VAL, power_of_ten(scale)) << scale;
}

} // namespace
