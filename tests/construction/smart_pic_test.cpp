#include "construction/smart_pic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "construction/construction_progress.h"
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

// --- The choice against the plain one ---

// The choice as described, the long way: every distance worked out wherever it is needed.
std::vector<int> PlainPicks(int k, const std::vector<imaging::Picture>& thumbs,
                            const std::vector<float>& bonus) {
    const int n = static_cast<int>(thumbs.size());
    std::vector<SmartPic::Histogram> coherent(n), incoherent(n);
    std::vector<float> quality(n);
    for (int j = 0; j < n; ++j) {
        SmartPic::CoherenceHistograms(thumbs[j], coherent[j], incoherent[j]);
        quality[j] = std::min(SmartPic::Brightness(thumbs[j]), SmartPic::Contrast(thumbs[j]));
    }
    auto distance = [&](int j, int m) {
        int sum = 0;
        for (int c = 0; c < SmartPic::kBins; ++c) {
            sum +=
                std::abs(coherent[j][c] - coherent[m][c]) + 3 * std::abs(incoherent[j][c] - incoherent[m][c]);
        }
        return sum;
    };
    std::vector<std::vector<float>> score(k, std::vector<float>(n));
    std::vector<std::vector<int>> back(k, std::vector<int>(n));
    for (int j = 0; j <= n - k; ++j) {
        score[0][j] = 0.3f * quality[j] + bonus[j];
    }
    for (int i = 1; i < k; ++i) {
        for (int j = i; j <= n - k + i; ++j) {
            int bestM = i - 1;
            float best = score[i - 1][bestM] + 0.5f * static_cast<float>(distance(j, bestM)) +
                         std::sqrt(static_cast<float>(j - bestM));
            for (int m = i; m < j; ++m) {
                const float value = score[i - 1][m] + 0.5f * static_cast<float>(distance(j, m)) +
                                    std::sqrt(static_cast<float>(j - m));
                if (value > best) {
                    best = value;
                    bestM = m;
                }
            }
            score[i][j] = best + 0.3f * quality[j] + bonus[j];
            back[i][j] = bestM;
        }
    }
    std::vector<int> picks(k);
    picks[k - 1] = k - 1;
    for (int j = k; j < n; ++j) {
        if (score[k - 1][j] > score[k - 1][picks[k - 1]]) {
            picks[k - 1] = j;
        }
    }
    for (int i = k - 2; i >= 0; --i) {
        picks[i] = back[i + 1][picks[i + 1]];
    }
    return picks;
}

TEST_F(SmartPicSelect, ChoosesAsThePlainChoiceReadingEachPhotoOnceAndEachPairOnce) {
    // A pool of photos: a few that look alike, so that distances and qualities tie, and some noise.
    std::mt19937 random(4242);
    std::vector<std::string> pool;
    std::vector<imaging::Picture> poolThumbs;
    for (int p = 0; p < 10; ++p) {
        const std::string name = "pool" + std::to_string(p) + ".png";
        const uint32_t a = Grey(40 + 20 * p), b = 0xFF000000u | static_cast<uint32_t>(random() & 0xFFFFFF);
        const unsigned seed = static_cast<unsigned>(random());
        pool.push_back(Photo(name, [&](int i) {
            if (p < 4) {
                return (i / kW) % (p + 2) == 0 ? a : b; // stripes
            }
            return std::mt19937(seed + static_cast<unsigned>(i))() % 3 == 0 ? a : b; // speckles
        }));
        poolThumbs.emplace_back();
        poolThumbs.back().LoadThumbnail(pool.back(), kW, kH);
    }
    for (int instance = 0; instance < 120; ++instance) {
        SCOPED_TRACE(instance);
        const int n = 2 + static_cast<int>(random() % 24);
        // Any number of picks, and often nearly all photos, where a pick's score adds up many terms.
        const int k =
            instance % 2 ? 1 + static_cast<int>(random() % (n - 1)) : std::max(1, n - 1 - instance % 3);
        // Photos drawn from the pool, some of them with a keyframe motion planned by the host.
        std::string json = R"({"items": [)";
        std::vector<PhotoRecord> photos;
        std::vector<imaging::Picture> thumbs;
        std::vector<float> bonus;
        for (int j = 0; j < n; ++j) {
            const size_t p = random() % pool.size();
            const bool motion = random() % 3 == 0;
            json += std::string(j ? "," : "") + R"({"type": "photo", "file": "pool)" + std::to_string(p) +
                    ".png\"" +
                    (motion ? R"(, "analysis": {"motion_mode": 3, "keyframe_rects": [[0, 0, 1, 1]]})" : "") +
                    "}";
            photos.push_back({pool[p], j});
            thumbs.push_back(poolThumbs[p]);
            bonus.push_back(motion ? SmartPic::kMotionBonus : 0.0f);
        }
        json += R"(], "music": {"tracks": []}})";
        ComPtr<host::AppInfo> app = host::AppInfo::Create(host::ParseProject(json, "p.json", dir_.File("")));

        const SmartPic::Statistics before = SmartPic::Totals();
        const std::vector<int32_t> chosen = Select(k, photos, app.Get());
        const SmartPic::Statistics after = SmartPic::Totals();
        std::vector<int32_t> expected;
        for (int position : PlainPicks(k, thumbs, bonus)) {
            expected.push_back(photos[position].index);
        }
        ASSERT_EQ(chosen, expected) << n << " photos, " << k << " picks";
        EXPECT_EQ(after.photosRead - before.photosRead, static_cast<uint64_t>(n));
        // At most one distance per pair of photos.
        EXPECT_LE(after.distances - before.distances, static_cast<uint64_t>(n * (n - 1) / 2));
    }
}

TEST_F(SmartPicSelect, APendingCancelStopsTheChoiceBeforeAnyPhotoIsRead) {
    const std::string white = Photo("w.png", [](int) { return 0xFFFFFFFFu; });
    {
        ProgressLock lock;
        lock->progress = 11;
        lock->cancelRequested = true;
    }
    const SmartPic::Statistics before = SmartPic::Totals();
    std::vector<int32_t> out;
    EXPECT_THROW(SmartPic().Select(out, 1, {{white, 1}, {white, 2}, {white, 3}}, nullptr), CancelException);
    EXPECT_EQ(SmartPic::Totals().photosRead, before.photosRead);
    ProgressLock lock;
    EXPECT_FALSE(lock->cancelRequested);
    // The photo stage reports the media stage's progress, which the placement then raises.
    EXPECT_EQ(lock->progress, 10);
}

} // namespace
