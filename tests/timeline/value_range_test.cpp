/*
 * Tests ValueRange and TruncateToLong. ValueRange maps a value linearly from an input range to an
 * output range and, for some modes, scales the output to a frame; TruncateToLong turns a mapped
 * value into a LONG. Constructor arguments are mode, then input low and high, then output low and
 * high.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "timeline/value_range.h"

namespace {

TEST(ValueRange, MapsLinearlyWithoutClamping) {
    struct Case {
        ValueRange range;
        double value;
        double expected;
    } cases[] = {
        {ValueRange(0, 3, 4, 5, 6), 0.5, 0.5},  // mode 0 ignores its bounds
        {ValueRange(1, 0, 1, 10, 20), 2.0, 30}, // beyond the output range
        {ValueRange(1, 0, 1, 10, 20), -1.0, 0}, // and below it
        {ValueRange(7, 0, 2, 0, 100), 1.0, 50}, // unknown modes map linearly too
        {ValueRange(1, 5, 5, 10, 20), 8.0, 10}, // an empty input range gives its output low
        {ValueRange(), 0.25, 0.25},             // the identity
    };
    // Map gives outLow + (value − inLow) × (outHigh − outLow) / (inHigh − inLow) with no clamp,
    // e.g. 10 + 2 × 10 / 1 = 30.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.range.Map(c.value), c.expected) << "mode " << c.range.mode;
    }
}

TEST(ValueRange, IntegralModesAndFrameScaling) {
    for (int32_t mode : {0, 1}) {
        EXPECT_FALSE(ValueRange(mode, 0, 1, 0, 1).IsIntegral());
    }
    for (int32_t mode : {2, 3, 4, 5, -1}) {
        EXPECT_TRUE(ValueRange(mode, 0, 1, 0, 1).IsIntegral());
    }
    const double diagonal = std::sqrt(640.0 * 480.0);
    struct Case {
        int32_t mode;
        double high;
    } cases[] = {{2, 640}, {3, 480}, {4, diagonal}, {1, 1}, {0, 1}, {5, 1}};
    for (const Case& c : cases) {
        ValueRange r(c.mode, 0, 1, 0, 1);
        // Scaling turns outHigh 1 into the width for mode 2, the height for mode 3 and the given
        // diagonal for mode 4; other modes keep 1.
        r.ScaleOutput(640, 480, diagonal);
        EXPECT_DOUBLE_EQ(r.outHigh, c.high) << "mode " << c.mode;
        EXPECT_DOUBLE_EQ(r.outLow, 0.0);
    }
    EXPECT_NEAR(diagonal, 554.256, 1e-3);

    // Without a frame size every scaled mode maps to 0.
    for (int32_t mode : {2, 3, 4}) {
        ValueRange r(mode, 0, 1, 0, 1);
        // With zero width, height and diagonal, the scaled output range collapses to 0..0, so 0.7
        // maps to 0.
        r.ScaleOutput(0, 0, 0.0);
        EXPECT_EQ(r.Map(0.7), 0.0);
    }
}

TEST(ValueRange, FindGivesACopyOrTheIdentity) {
    ValueRangeMap ranges{{"PosX", ValueRange(2, 0, 1, 0, 1)}};
    ValueRange found = FindValueRange(ranges, "PosX");
    // Scaling the returned copy leaves the entry in the map at 1.
    found.ScaleOutput(720, 576, 0);
    EXPECT_EQ(ranges["PosX"].outHigh, 1.0) << "the stored range is never changed";
    ValueRange absent = FindValueRange(ranges, "PosY");
    // A missing name gives an all-zero range, whose mode 0 maps as the identity.
    EXPECT_EQ(absent.mode, 0);
    EXPECT_EQ(absent.inLow, 0.0);
    EXPECT_EQ(absent.inHigh, 0.0);
    EXPECT_EQ(absent.outLow, 0.0);
    EXPECT_EQ(absent.outHigh, 0.0);
    EXPECT_EQ(absent.Map(0.3), 0.3);
}

TEST(ValueRange, IntegralValuesTruncateTowardZero) {
    ValueRange r(2, 0, 1, 0, 1);
    r.ScaleOutput(720, 576, 0);
    // Mode 2 at width 720 gives 0.25 × 720 = 180 exactly. 0.2499 × 720 = 179.93 truncates to 179,
    // and its negative to −179. NaN gives 0, and values outside the LONG range stop at its limits.
    EXPECT_EQ(TruncateToLong(r.Map(0.25)), 180);
    EXPECT_EQ(TruncateToLong(r.Map(0.2499)), 179);
    EXPECT_EQ(TruncateToLong(r.Map(-0.2499)), -179);
    EXPECT_EQ(TruncateToLong(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncateToLong(1e12), std::numeric_limits<LONG>::max());
    EXPECT_EQ(TruncateToLong(-std::numeric_limits<double>::infinity()), std::numeric_limits<LONG>::min());
}

} // namespace
