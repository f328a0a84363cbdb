#include "construction/smart_pic.h"

#include <gtest/gtest.h>

#include "host/app_info.h"
#include "host/project.h"
#include "platform/imaging/picture.h"
#include "tests/platform/imaging/picture_files.h"

namespace {

using imaging_test::TempDir;

constexpr int kW = SmartPic::kThumbWidth;
constexpr int kH = SmartPic::kThumbHeight;

// A 40 x 30 picture: pixel i (row by row) gets colour(i).
template <class F> imaging::Picture Thumb(const TempDir& dir, const std::string& name, F colour) {
    std::vector<uint32_t> argb(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        argb[i] = colour(i);
    }
    imaging::Picture picture;
    EXPECT_TRUE(imaging_test::WriteArgbPng(dir.File(name), kW, kH, argb));
    EXPECT_TRUE(picture.Load(dir.File(name)));
    return picture;
}

uint32_t Grey(int v) {
    return 0xFF000000u | uint32_t(v) * 0x010101u;
}

TEST(SmartPicScores, WhiteAndUnreadableThumbnails) {
    TempDir dir;
    struct Case {
        const char* name;
        imaging::Picture thumbnail;
        int bin;
        float brightness;
    };
    const Case cases[] = {
        {"white", Thumb(dir, "white.png", [](int) { return 0xFFFFFFFFu; }), 63, 1.0f},
        // An unreadable photo reads as opaque black everywhere.
        {"none", imaging::Picture(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SmartPic::Histogram coherent{}, incoherent{};
        SmartPic::CoherenceHistograms(c.thumbnail, coherent, incoherent);
        EXPECT_EQ(coherent[c.bin], 1064) << c.name;
        EXPECT_EQ(incoherent[c.bin], 136) << c.name;
        int total = 0;
        for (int b = 0; b < SmartPic::kBins; ++b) {
            total += coherent[b] + incoherent[b];
        }
        EXPECT_EQ(total, 1200) << c.name;
        EXPECT_FLOAT_EQ(SmartPic::Brightness(c.thumbnail), c.brightness) << c.name;
        EXPECT_FLOAT_EQ(SmartPic::Contrast(c.thumbnail), 0.0f) << c.name;
    }
}

TEST(SmartPicScores, ColourBinsAndCoherence) {
    TempDir dir;
    // Left half (R 200, G 100, B 0): bin 3 x 16 + 1 x 4 + 0 = 52; right half blue: bin 3.
    const imaging::Picture halves =
        Thumb(dir, "halves.png", [](int i) { return i % kW < 20 ? 0xFFC86400u : 0xFF0000FFu; });
    SmartPic::Histogram coherent{}, incoherent{};
    SmartPic::CoherenceHistograms(halves, coherent, incoherent);
    // Inner pixels away from the border and the seam: columns 1..18 and 21..38 of rows 1..28.
    EXPECT_EQ(coherent[52], 18 * 28);
    EXPECT_EQ(coherent[3], 18 * 28);
    EXPECT_EQ(incoherent[52], 600 - 18 * 28);
    EXPECT_EQ(incoherent[3], 600 - 18 * 28);
}

// A pixel is coherent only when all eight of its neighbours share its bin: one black pixel in white
// leaves its eight neighbours with seven white neighbours each, and they count as incoherent.
TEST(SmartPicScores, SevenLikeNeighboursAreNotEnough) {
    TempDir dir;
    const imaging::Picture dot =
        Thumb(dir, "dot.png", [](int i) { return i == 10 * kW + 10 ? 0xFF000000u : 0xFFFFFFFFu; });
    SmartPic::Histogram coherent{}, incoherent{};
    SmartPic::CoherenceHistograms(dot, coherent, incoherent);
    EXPECT_EQ(coherent[63], 1064 - 9);
    EXPECT_EQ(incoherent[63], 136 + 8);
    EXPECT_EQ(coherent[0], 0);
    EXPECT_EQ(incoherent[0], 1);
}

TEST(SmartPicScores, BrightnessCountsLumaOf115AndMore) {
    TempDir dir;
    struct Case {
        int brightPixels;
        int level; // luma of the bright pixels (the others are black)
        float expected;
    };
    const Case cases[] = {
        {240, 115, 1.0f}, {120, 115, 0.5f}, {240, 114, 0.0f}, {1200, 255, 1.0f}, {60, 200, 0.25f}};
    for (const Case& c : cases) {
        const imaging::Picture t =
            Thumb(dir, "b.png", [&](int i) { return i < c.brightPixels ? Grey(c.level) : Grey(0); });
        EXPECT_FLOAT_EQ(SmartPic::Brightness(t), c.expected) << c.brightPixels << " of " << c.level;
    }
}

TEST(SmartPicScores, ContrastIsTheMeanDeviationOver35) {
    TempDir dir;
    struct Case {
        int low, high;
        float expected;
    };
    // Half the pixels at each level: every channel deviates by half the difference.
    const Case cases[] = {{0, 36, 18.0f / 35.0f}, {0, 70, 1.0f}, {100, 100, 0.0f}, {0, 255, 1.0f}};
    for (const Case& c : cases) {
        const imaging::Picture t = Thumb(dir, "c.png", [&](int i) { return Grey(i % 2 ? c.high : c.low); });
        EXPECT_FLOAT_EQ(SmartPic::Contrast(t), c.expected) << c.low << ".." << c.high;
    }
}

class SmartPicSelect : public ::testing::Test {
protected:
    // Writes a photo file of one thumbnail pattern and returns its path.
    template <class F> std::string Photo(const std::string& name, F colour) {
        Thumb(dir_, name, colour);
        return dir_.File(name);
    }
    std::vector<int32_t> Select(int k, const std::vector<PhotoRecord>& photos,
                                IZTAppInfo* appInfo = nullptr) {
        std::vector<int32_t> out = {99};
        SmartPic().Select(out, k, photos, appInfo);
        return out;
    }
    TempDir dir_;
};

TEST_F(SmartPicSelect, SinglePickIsTheBestQualityEarliestOnTies) {
    const std::string flat = Photo("flat.png", [](int) { return Grey(200); });                   // quality 0
    const std::string sharp = Photo("sharp.png", [](int i) { return Grey(i % 2 ? 255 : 120); }); // quality 1
    const std::string dim = Photo("dim.png", [](int i) { return Grey(i % 2 ? 60 : 0); }); // brightness 0
    EXPECT_EQ(Select(1, {{flat, 4}, {sharp, 5}, {dim, 6}}), (std::vector<int32_t>{5}));
    EXPECT_EQ(Select(1, {{flat, 4}, {sharp, 5}, {sharp, 6}}), (std::vector<int32_t>{5}));
    // A missing file scores as black, like the flat one: the earlier of the two.
    EXPECT_EQ(Select(1, {{flat, 4}, {dir_.File("missing.png"), 8}}), (std::vector<int32_t>{4}));
}

TEST_F(SmartPicSelect, PicksDifferentLookingPhotosSpreadOverTheList) {
    const std::string white = Photo("w.png", [](int) { return 0xFFFFFFFFu; });
    const std::string black = Photo("k.png", [](int) { return 0xFF000000u; });
    // All qualities are 0: the first pick at 0 and the last where it differs most and lies farthest.
    EXPECT_EQ(Select(2, {{white, 10}, {black, 11}, {white, 12}, {black, 13}}),
              (std::vector<int32_t>{10, 13}));
    const std::vector<int32_t> three =
        Select(3, {{white, 0}, {black, 1}, {white, 2}, {black, 3}, {white, 4}, {black, 5}, {white, 6}});
    ASSERT_EQ(three.size(), 3u);
    EXPECT_LT(three[0], three[1]);
    EXPECT_LT(three[1], three[2]);
}

// Incoherent pixels weigh three times as much as coherent ones in the difference of two photos. White
// and black (1064 coherent and 136 incoherent pixels each) differ by 2128 + 3 x 272 = 2944; a
// white-and-black checkerboard (all 1200 incoherent) differs from either by 1064 + 3 x 1064 = 4256, so
// the second pick is the checkerboard. Weighed alike, or the other way round, it would be black.
TEST_F(SmartPicSelect, IncoherentPixelsWeighThreeTimesInTheDifference) {
    const std::string white = Photo("w.png", [](int) { return 0xFFFFFFFFu; });
    const std::string black = Photo("k.png", [](int) { return 0xFF000000u; });
    const std::string checks =
        Photo("x.png", [](int i) { return (i % kW + i / kW) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    EXPECT_EQ(Select(2, {{white, 0}, {black, 1}, {checks, 2}}), (std::vector<int32_t>{0, 2}));
}

TEST_F(SmartPicSelect, CountsOutsideTheListChooseNothingOrEverything) {
    const std::string white = Photo("w.png", [](int) { return 0xFFFFFFFFu; });
    EXPECT_TRUE(Select(0, {{white, 1}, {white, 2}}).empty());
    EXPECT_TRUE(Select(-3, {{white, 1}, {white, 2}}).empty());
    EXPECT_EQ(Select(2, {{white, 1}, {white, 2}}), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Select(5, {{white, 1}, {white, 2}}), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(Select(1, {}).empty());
}

TEST_F(SmartPicSelect, KeyframeMotionOutweighsQuality) {
    const std::string flat = Photo("flat.png", [](int) { return Grey(200); });
    const std::string sharp = Photo("sharp.png", [](int i) { return Grey(i % 2 ? 255 : 120); });
    // Items: a video, then three photos; only the last one has keyframe rectangles.
    const std::string json = R"({"items": [
        {"type": "video", "file": "v.mp4", "duration": 10, "slices": [{"start": 0, "end": 10,
         "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]},
        {"type": "photo", "file": "sharp.png"},
        {"type": "photo", "file": "sharp.png", "analysis": {"motion_mode": 0}},
        {"type": "photo", "file": "flat.png", "analysis": {"motion_mode": 3,
         "keyframe_rects": [[0, 0, 1, 1], [0.2, 0.2, 0.8, 0.8]]}}],
        "music": {"tracks": []}})";
    ComPtr<host::AppInfo> app = host::AppInfo::Create(host::ParseProject(json, "p.json", dir_.File("")));
    const std::vector<PhotoRecord> photos = {{sharp, 1}, {sharp, 2}, {flat, 3}};
    EXPECT_EQ(Select(1, photos, app.Get()), (std::vector<int32_t>{3}));
    EXPECT_EQ(Select(1, photos), (std::vector<int32_t>{1}));
}

} // namespace
