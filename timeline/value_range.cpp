/*
 * Implements the linear mapping of a ValueRange, the frame scaling of its output bounds, lookup by
 * name with an identity fallback, and the clamped truncation an integral range writes.
 */
#include "timeline/value_range.h"

#include <cmath>
#include <limits>

ValueRange::ValueRange(int32_t mode, double inputLow, double inputHigh, double outputLow, double outputHigh)
    : mode(mode), inLow(inputLow), inHigh(inputHigh), outLow(outputLow), outHigh(outputHigh) {}

double ValueRange::Map(double value) const {
    if (mode == 0) {
        return value;
    }
    if (inHigh == inLow) {
        // No slope to speak of: a constant rather than a division by zero.
        return outLow;
    }
    // With input [0, 1] and output [0, 720], 0.5 maps to 360 and 2 maps to 1440, since nothing
    // clamps.
    return outLow + (value - inLow) / (inHigh - inLow) * (outHigh - outLow);
}

void ValueRange::ScaleOutput(LONG width, LONG height, double diagonal) {
    double factor;
    switch (mode) {
    case 2:
        factor = width;
        break;
    case 3:
        factor = height;
        break;
    case 4:
        factor = diagonal;
        break;
    default:
        return;
    }
    // The stored bounds are multiplied in place, so a second call scales again. In mode 2, output
    // [0, 1] at width 720 becomes [0, 720].
    outLow *= factor;
    outHigh *= factor;
}

ValueRange FindValueRange(const ValueRangeMap& ranges, const std::string& name) {
    auto it = ranges.find(name);
    return it != ranges.end() ? it->second : ValueRange();
}

LONG TruncateToLong(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<LONG>::min();
    constexpr double hi = std::numeric_limits<LONG>::max();
    // For example, 3e9 gives LONG's maximum, and -2.7 gives -2.
    if (value <= lo) {
        return std::numeric_limits<LONG>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<LONG>::max();
    }
    return static_cast<LONG>(value);
}
