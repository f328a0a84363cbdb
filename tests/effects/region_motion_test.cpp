// Planning a motion from a region of interest: the region's preparation, keeping windows inside the
// picture, and the motions of landscape and portrait pictures, on numbers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/region_motion.h"
#include "platform/win32/crt.h"

using effects::PictureRect;

namespace {

void ExpectRect(const PictureRect& actual, const PictureRect& expected, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(actual.left, expected.left, tolerance) << what;
    EXPECT_NEAR(actual.top, expected.top, tolerance) << what;
    EXPECT_NEAR(actual.right, expected.right, tolerance) << what;
    EXPECT_NEAR(actual.bottom, expected.bottom, tolerance) << what;
}

bool Inside(const PictureRect& r) {
    return r.left >= 0.0f && r.top >= 0.0f && r.right <= 1.0f && r.bottom <= 1.0f && r.left < r.right &&
           r.top < r.bottom;
}

// Seeds whose first draw of the C runtime generator gives each remainder modulo 4.
constexpr uint32_t kSeedForDraw[4] = {3, 1, 5, 4};

TEST(RegionPreparation, RoomAboveTheRegion) {
    PictureRect low{0.2f, 0.5f, 0.6f, 0.9f};
    effects::ExtendRegionUp(low);
    ExpectRect(low, {0.2f, 0.42f, 0.6f, 0.9f}, 1e-6f, "a fifth of the height above");
    PictureRect high{0.1f, 0.05f, 0.3f, 0.55f};
    effects::ExtendRegionUp(high);
    ExpectRect(high, {0.1f, 0.0f, 0.3f, 0.55f}, 1e-6f, "not above the picture");
}

TEST(RegionPreparation, FitRegionGrowsShapesAndRounds) {
    struct Case {
        const char* what;
        int32_t width, height;
        PictureRect region, expected;
    };
    const Case cases[] = {
        // A tenth of the picture both ways: a third of its pixels (333 x 250), centred; already 4:3.
        {"small both ways", 1000, 750, {0.45f, 0.45f, 0.55f, 0.55f}, {0.333f, 0.333f, 0.666f, 0.666f}},
        // Small in one direction only: kept until the 4:3 step widens it to 600 x 450 pixels.
        {"small one way", 1000, 750, {0.45f, 0.2f, 0.55f, 0.8f}, {0.2f, 0.2f, 0.8f, 0.8f}},
        // Against the left edge: the right edge takes the whole widening.
        {"at the edge", 1000, 750, {0.0f, 0.3f, 0.1f, 0.7f}, {0.0f, 0.3f, 0.4f, 0.7f}},
        // A tall region in a portrait picture: the width stops at the picture, the bottom is cut to
        // 4:3 (750 x 562.5 pixels), then rounded down to thousandths.
        {"cut to shape", 750, 1000, {0.2f, 0.1f, 0.8f, 0.9f}, {0.0f, 0.1f, 1.0f, 0.662f}},
        // A wide region grows in height: 800 x 600 pixels.
        {"wide", 1000, 750, {0.1f, 0.4f, 0.9f, 0.6f}, {0.1f, 0.1f, 0.9f, 0.9f}},
    };
    for (const Case& c : cases) {
        PictureRect r = c.region;
        effects::FitRegion(r, c.width, c.height);
        // Rounding down to thousandths may land one thousandth lower.
        ExpectRect(r, c.expected, 0.0011f, c.what);
        for (float v : {r.left, r.top, r.right, r.bottom}) {
            EXPECT_NEAR(v * 1000.0f, std::round(v * 1000.0f), 1e-3f) << c.what;
        }
        const float pixelRatio =
            r.Width() * static_cast<float>(c.width) / (r.Height() * static_cast<float>(c.height));
        EXPECT_NEAR(pixelRatio, 4.0f / 3.0f, 0.01f) << c.what;
    }
}

TEST(KeepRectInside, MovesOrShrinksKeepingTheRatio) {
    struct Case {
        const char* what;
        PictureRect rect, expected;
    };
    const Case cases[] = {
        {"inside", {0.2f, 0.2f, 0.6f, 0.5f}, {0.2f, 0.2f, 0.6f, 0.5f}},
        {"past the left", {-0.1f, 0.2f, 0.3f, 0.5f}, {0.0f, 0.2f, 0.4f, 0.5f}},
        {"past the right", {0.8f, 0.1f, 1.2f, 0.4f}, {0.6f, 0.1f, 1.0f, 0.4f}},
        {"past the top", {0.2f, -0.2f, 0.4f, 0.2f}, {0.2f, 0.0f, 0.4f, 0.4f}},
        {"past the bottom", {0.1f, 0.7f, 0.5f, 1.3f}, {0.1f, 0.4f, 0.5f, 1.0f}},
        // Wider than the picture (ratio 4): full width, then a quarter of it high, the edge with the
        // smaller margin staying.
        {"too wide", {-0.5f, 0.25f, 1.5f, 0.75f}, {0.0f, 0.5f, 1.0f, 0.75f}},
        // Higher than the picture (ratio 1/6): full height, then a sixth of it wide.
        {"too high", {0.25f, -1.0f, 0.75f, 2.0f}, {0.75f - 1.0f / 6.0f, 0.0f, 0.75f, 1.0f}},
    };
    for (const Case& c : cases) {
        PictureRect r = c.rect;
        effects::KeepRectInside(r);
        ExpectRect(r, c.expected, 1e-6f, c.what);
        EXPECT_TRUE(Inside(r)) << c.what;
        EXPECT_NEAR(r.Width() / r.Height(), c.rect.Width() / c.rect.Height(), 1e-5f) << c.what;
    }
}

// Giving back the ratio moves one edge: the one with the wider margin, so the edge nearer the picture's
// border stays where it is.
TEST(KeepRectInside, TheEdgeWithTheSmallerMarginStays) {
    struct Case {
        const char* what;
        PictureRect rect, expected;
    };
    const Case cases[] = {
        // Ratio 5, cut to full width: a fifth of it high.
        {"wide, near the top", {-0.5f, 0.1f, 1.5f, 0.5f}, {0.0f, 0.1f, 1.0f, 0.3f}},
        {"wide, near the bottom", {-0.5f, 0.5f, 1.5f, 0.9f}, {0.0f, 0.7f, 1.0f, 0.9f}},
        // Ratio 1/5, cut to full height: a fifth of it wide.
        {"high, near the left", {0.1f, -0.5f, 0.5f, 1.5f}, {0.1f, 0.0f, 0.3f, 1.0f}},
        {"high, near the right", {0.5f, -0.5f, 0.9f, 1.5f}, {0.7f, 0.0f, 0.9f, 1.0f}},
    };
    for (const Case& c : cases) {
        PictureRect r = c.rect;
        effects::KeepRectInside(r);
        ExpectRect(r, c.expected, 1e-6f, c.what);
    }
}

TEST(EnsureMotion, AStillMotionBecomesAZoom) {
    PictureRect start{0.0f, 0.3f, 1.0f, 0.7f};
    const PictureRect end = start;
    effects::EnsureMotion(start, end);
    // Each edge moves by 15 % of the size that the edge before it left.
    ExpectRect(start, {0.15f, 0.36f, 1.0f - 0.85f * 0.15f, 0.7f - 0.34f * 0.15f}, 1e-6f, "shrunk");

    PictureRect moving{0.0f, 0.3f, 1.0f, 0.7f};
    effects::EnsureMotion(moving, PictureRect{0.002f, 0.3f, 1.0f, 0.7f});
    ExpectRect(moving, {0.0f, 0.3f, 1.0f, 0.7f}, 0.0f, "a motion is left alone");
}

struct PlanCase {
    const char* what;
    int32_t width, height;
    bool portrait;
    float length;
    PictureRect region;
    // The windows for an odd draw (start, end); an even draw swaps them.
    PictureRect oddStart, oddEnd;
};

TEST(PlanRegionMotion, ZoomsOfLandscapeAndPortraitPictures) {
    const PlanCase cases[] = {
        // More than half of a 16:9 picture: between the region and a full-height 4:3 window around it,
        // moved inside the picture.
        {"large region",
         1600,
         900,
         false,
         3.0f,
         {0.3f, 0.0f, 1.0f, 0.9f},
         {0.25f, 0.0f, 1.0f, 1.0f},
         {0.3f, 0.0f, 1.0f, 0.9f}},
        // Middle-sized and off centre: between a centred 4:3 window 0.6 high and the region.
        {"off centre",
         1000,
         750,
         false,
         3.0f,
         {0.0f, 0.0f, 0.55f, 0.55f},
         {0.2f, 0.2f, 0.8f, 0.8f},
         {0.0f, 0.0f, 0.55f, 0.55f}},
        // Less than a quarter, P = 4: the whole picture and a window 0.85 x 0.4 of the way to the region.
        {"small region",
         1000,
         750,
         false,
         3.0f,
         {0.6f, 0.1f, 0.8f, 0.3f},
         {0.204f, 0.034f, 0.932f, 0.762f},
         {0.0f, 0.0f, 1.0f, 1.0f}},
        // The same region on a long clip: the depth stops growing at 7.5 s (0.85 of the way).
        {"small region, long clip",
         1000,
         750,
         false,
         10.0f,
         {0.6f, 0.1f, 0.8f, 0.3f},
         {0.51f, 0.085f, 0.83f, 0.405f},
         {0.0f, 0.0f, 1.0f, 1.0f}},
        // A tiny centred region (P = 100): only 0.6 of the way.
        {"tiny region",
         1000,
         750,
         false,
         3.0f,
         {0.45f, 0.45f, 0.55f, 0.55f},
         {0.108f, 0.108f, 0.892f, 0.892f},
         {0.0f, 0.0f, 1.0f, 1.0f}},
        // Portrait, near the top with no room above: a zoom within a full-width band at the top.
        {"portrait band at the top",
         750,
         1000,
         true,
         3.0f,
         {0.2f, 0.04f, 0.8f, 0.5f},
         {0.1f, 0.08625f, 0.9f, 0.53625f},
         {0.0f, 0.03f, 1.0f, 0.5925f}},
        // Near the bottom: the band lies at the bottom.
        {"portrait band at the bottom",
         750,
         1000,
         true,
         3.0f,
         {0.2f, 0.6f, 0.8f, 0.97f},
         {0.1f, 0.46375f, 0.9f, 0.91375f},
         {0.0f, 0.4075f, 1.0f, 0.97f}},
        // Room all round: a pan down from above the region to below it (a 1 s clip pans half way).
        {"portrait pan, short clip",
         750,
         1000,
         true,
         1.0f,
         {0.25f, 0.3f, 0.75f, 0.6f},
         {0.125f, 0.3f, 0.875f, 0.73125f},
         {0.125f, 0.16875f, 0.875f, 0.6f}},
        // From 2 s on the pan reaches its full amplitude.
        {"portrait pan, 2 s",
         750,
         1000,
         true,
         2.0f,
         {0.25f, 0.3f, 0.75f, 0.6f},
         {0.0f, 0.3f, 1.0f, 0.8625f},
         {0.0f, 0.0375f, 1.0f, 0.6f}},
        {"portrait pan, 4 s",
         750,
         1000,
         true,
         4.0f,
         {0.25f, 0.3f, 0.75f, 0.6f},
         {0.0f, 0.3f, 1.0f, 0.8625f},
         {0.0f, 0.0375f, 1.0f, 0.6f}},
    };
    for (const PlanCase& c : cases) {
        for (const uint32_t seed : {kSeedForDraw[1], kSeedForDraw[0]}) {
            CrtSrand(seed);
            const bool odd = CrtRand() % 2 == 1;
            CrtSrand(seed);
            const std::vector<PictureRect> motion =
                effects::PlanRegionMotion(c.region, c.width, c.height, c.portrait, c.length);
            const std::string what = std::string(c.what) + (odd ? ", odd draw" : ", even draw");
            ASSERT_EQ(motion.size(), 2u) << what;
            ExpectRect(motion[0], odd ? c.oddStart : c.oddEnd, 2e-6f, what + ": start");
            ExpectRect(motion[1], odd ? c.oddEnd : c.oddStart, 2e-6f, what + ": end");
            EXPECT_TRUE(Inside(motion[0]) && Inside(motion[1])) << what;
        }
    }
}

TEST(PlanRegionMotion, CentredMiddleSizedRegionPansOneOfFourWays) {
    // A 0.6 region in the middle of a 4:3 picture: gaps 0.2, P = 1 / 0.36, so each pan moves the
    // region by 0.4 x 0.36 = 0.144 to either side of where it is.
    const PictureRect region{0.2f, 0.2f, 0.8f, 0.8f};
    const float s = 0.144f;
    const PictureRect left{0.2f - s, 0.2f, 0.8f - s, 0.8f};
    const PictureRect right{0.2f + s, 0.2f, 0.8f + s, 0.8f};
    const PictureRect up{0.2f, 0.2f - s, 0.8f, 0.8f - s};
    const PictureRect down{0.2f, 0.2f + s, 0.8f, 0.8f + s};
    const PictureRect starts[4] = {left, right, up, down};
    const PictureRect ends[4] = {right, left, down, up};
    for (int draw = 0; draw < 4; ++draw) {
        CrtSrand(kSeedForDraw[draw]);
        const std::vector<PictureRect> motion = effects::PlanRegionMotion(region, 1000, 750, false, 3.0f);
        ExpectRect(motion[0], starts[draw], 2e-6f, "start, draw " + std::to_string(draw));
        ExpectRect(motion[1], ends[draw], 2e-6f, "end, draw " + std::to_string(draw));
    }

    // Against the left edge there is no gap to pan into: the pans have no length and the start is
    // shrunk, so the clip still zooms.
    CrtSrand(kSeedForDraw[0]);
    const PictureRect band{0.0f, 0.3f, 1.0f, 0.7f};
    const std::vector<PictureRect> still = effects::PlanRegionMotion(band, 1000, 750, false, 3.0f);
    ExpectRect(still[0], {0.15f, 0.36f, 1.0f - 0.85f * 0.15f, 0.7f - 0.34f * 0.15f}, 2e-6f, "shrunk start");
    ExpectRect(still[1], band, 2e-6f, "the region at the end");
}

TEST(PlanRegionMotion, DrawsOneNumber) {
    CrtSrand(77);
    effects::PlanRegionMotion({0.6f, 0.1f, 0.8f, 0.3f}, 1000, 750, false, 3.0f);
    const int next = CrtRand();
    CrtSrand(77);
    CrtRand();
    EXPECT_EQ(next, CrtRand());
}

} // namespace
