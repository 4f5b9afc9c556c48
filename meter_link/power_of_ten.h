// Ten to the power of a decimal scale, for the totals of the reply decoding.
#pragma once

#include <cstdint>

enum { POWER_OF_TEN_LARGEST = 308 }; // the largest power below the largest double

// The double nearest to 10^scale, the same bits on every platform; infinity
// above 10^308.
double power_of_ten(uint32_t scale);
