// Seconds to DirectShow reference time (100 ns units).
#pragma once

#include <cstdint>

// seconds x 10,000,000 in extended precision, truncated toward zero; NaN gives 0 and values beyond the
// 64-bit range saturate.
int64_t SecondsToRefTime(float seconds);
