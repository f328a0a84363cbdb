// Maps an authored parameter value onto the range an effect filter expects, optionally scaled by the
// output frame, so effect specs can give positions and sizes as fractions of the frame.
#pragma once

#include <map>
#include <string>

#include "platform/com/types.h"

struct ValueRange {
    ValueRange() = default;
    ValueRange(int32_t mode, double inputLow, double inputHigh, double outputLow, double outputHigh);

    // Mode 0 gives the value unchanged; every other mode maps [inLow, inHigh] linearly onto
    // [outLow, outHigh] without clamping. An empty input range maps everything to outLow.
    double Map(double value) const;
    // Modes 2, 3 and 4 multiply the output bounds by width, height and diagonal respectively.
    void ScaleOutput(LONG width, LONG height, double diagonal);
    // Every mode but 0 and 1 yields an integer.
    bool IsIntegral() const { return mode != 0 && mode != 1; }

    int32_t mode = 0;
    double inLow = 0.0;
    double inHigh = 0.0;
    double outLow = 0.0;
    double outHigh = 0.0;
};

// Ordered by the bytes of the names.
using ValueRangeMap = std::map<std::string, ValueRange>;

// A copy of the range stored under name, or the identity range.
ValueRange FindValueRange(const ValueRangeMap& ranges, const std::string& name);

// A mapped value as the 32-bit integer an integral range writes: truncated toward zero, values beyond
// the 32-bit range held at its ends, and a value that is not a number at all written as 0.
LONG TruncateToLong(double value);
