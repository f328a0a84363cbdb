#include "support/ref_time.h"

#include <cmath>
#include <limits>

int64_t SecondsToRefTime(float seconds) {
    long double product = static_cast<long double>(seconds) * 10000000.0L;
    // A number that has no 64-bit form (NaN, infinities, beyond 29,000 years) must not reach the cast.
    if (std::isnan(product)) {
        return 0;
    }
    if (product >= 9223372036854775807.0L) {
        return std::numeric_limits<int64_t>::max();
    }
    if (product <= -9223372036854775808.0L) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(product);
}
