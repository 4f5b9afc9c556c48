/*
 * Converts the signed polling period into its length in seconds.
 */
#include "sites/period.h"

int64_t period_length(int32_t sample_period)
{
    return sample_period < 0 ? -(int64_t)sample_period : (int64_t)sample_period;
}
