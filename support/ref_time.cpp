#include "support/ref_time.h"

int64_t SecondsToRefTime(float seconds) {
    long double product = static_cast<long double>(seconds) * 10000000.0L;
    return static_cast<int64_t>(product);
}
