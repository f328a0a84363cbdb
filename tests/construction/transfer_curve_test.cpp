// Transfer curves: points kept sorted and unique, step and linear lookups, and the caller's value left
// alone by an empty curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "construction/transfer_curve.h"

using constr::TransferCurve;

namespace {

// Adds the points out of key order, so the tests see AddPoint sort them: keys 0, 0.4, 0.8 and 1
// map to 1.8, 1.3, 0.9 and 0.4.
void FillLengthCurve(TransferCurve<float>& c) {
    // Out of order on purpose.
    EXPECT_TRUE(c.AddPoint(1.0f, 0.4f));
    EXPECT_TRUE(c.AddPoint(0.0f, 1.8f));
    EXPECT_TRUE(c.AddPoint(0.8f, 0.9f));
    EXPECT_TRUE(c.AddPoint(0.4f, 1.3f));
}

TEST(TransferCurveTest, EmptyCurveLeavesTheCallersValue) {
    // true gives linear interpolation between points and false a step lookup, as the tests below
    // use them.
    TransferCurve<float> f(true);
    TransferCurve<std::string> s(false);
    float v = 7.5f;
    std::string name = "mine";
    EXPECT_FALSE(f.HasPoints());
    // Lookup returns false and leaves the output untouched when the curve has no points.
    EXPECT_FALSE(f.Lookup(0.5f, v));
    EXPECT_FALSE(s.Lookup(0.5f, name));
    EXPECT_EQ(v, 7.5f);
    EXPECT_EQ(name, "mine");
}

TEST(TransferCurveTest, PointsAreSortedAndKeysUnique) {
    TransferCurve<float> c(true);
    FillLengthCurve(c);
    ASSERT_EQ(c.Count(), 4);
    const float keys[] = {0.0f, 0.4f, 0.8f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.Points()[static_cast<size_t>(i)].first, keys[i]);
    }
    // A second point at a key already present changes nothing, whatever its place.
    EXPECT_FALSE(c.AddPoint(0.4f, 99.0f));
    EXPECT_FALSE(c.AddPoint(1.0f, 99.0f));
    // A NaN key is refused in the same way as a duplicate.
    EXPECT_FALSE(c.AddPoint(std::numeric_limits<float>::quiet_NaN(), 99.0f));
    EXPECT_EQ(c.Count(), 4);
    float v = 0;
    ASSERT_TRUE(c.Lookup(0.4f, v));
    EXPECT_EQ(v, 1.3f);
}

TEST(TransferCurveTest, InterpolatedLookups) {
    TransferCurve<float> c(true);
    FillLengthCurve(c);
    // For example, 0.6 lies halfway between 0.4 (1.3) and 0.8 (0.9) and gives 1.1; the tolerances
    // allow for float rounding.
    struct Case {
        float x, want, tolerance;
    } cases[] = {
        {0.0f, 1.8f, 0.0f},
        {0.4f, 1.3f, 0.0f},
        {1.0f, 0.4f, 0.0f},
        {0.6f, 1.1f, 1.2e-7f},
        {0.2f, 1.55f, 2.4e-7f},
        {0.9f, 0.65f, 1.2e-7f},
        // Outside the keys the nearest end point holds.
        {-0.5f, 1.8f, 0.0f},
        {1.5f, 0.4f, 0.0f},
    };
    for (const Case& k : cases) {
        float v = -1;
        ASSERT_TRUE(c.Lookup(k.x, v));
        EXPECT_NEAR(v, k.want, k.tolerance) << "x = " << k.x;
    }
    float v = -1;
    // A NaN x still succeeds and yields the first point's value, 1.8.
    ASSERT_TRUE(c.Lookup(std::numeric_limits<float>::quiet_NaN(), v));
    EXPECT_EQ(v, 1.8f);
}

TEST(TransferCurveTest, StepLookupsHoldEachValueUpToTheNextKey) {
    TransferCurve<std::string> c(false);
    c.AddPoint(0.8f, "TRANSITION");
    c.AddPoint(0.0f, "TRANSITION");
    c.AddPoint(1.0f, "CUT");
    c.AddPoint(0.4f, "CUT");
    // 0.79 is still below 0.8, so it reads CUT; 1.0 is a key itself, so the last value shows only
    // at exactly 1.
    struct Case {
        float x;
        const char* want;
    } cases[] = {{0.0f, "TRANSITION"}, {0.2f, "TRANSITION"}, {0.4f, "CUT"},           {0.79f, "CUT"},
                 {0.8f, "TRANSITION"}, {0.9f, "TRANSITION"}, {0.9999f, "TRANSITION"}, {1.0f, "CUT"}};
    for (const Case& k : cases) {
        std::string name;
        ASSERT_TRUE(c.Lookup(k.x, name));
        EXPECT_EQ(name, k.want) << "x = " << k.x;
    }
    // A step float curve holds the earlier value too.
    TransferCurve<float> f(false);
    f.AddPoint(0.0f, 2.0f);
    f.AddPoint(1.0f, 4.0f);
    float v = 0;
    // 0.99 is below the key 1.0, so the value at key 0.0 still holds.
    f.Lookup(0.99f, v);
    EXPECT_EQ(v, 2.0f);
}

TEST(TransferCurveTest, InterpolatedNamesAreEmptyBetweenKeys) {
    TransferCurve<std::string> c(true);
    c.AddPoint(0.0f, "TRANSITION");
    c.AddPoint(1.0f, "CUT");
    std::string name = "x";
    // Strings cannot be blended, so between keys the result is the empty string, and it overwrites
    // the caller's value; at a key the stored value comes back.
    ASSERT_TRUE(c.Lookup(0.5f, name));
    EXPECT_EQ(name, "");
    ASSERT_TRUE(c.Lookup(1.0f, name));
    EXPECT_EQ(name, "CUT");
}

} // namespace
