// The polling period of the site list's first line.
#pragma once

#include <cstdint>

// The period's length in seconds: a negative one acts as its absolute value.
int64_t period_length(int32_t sample_period);
