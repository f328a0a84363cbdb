/*
 * Tests the fourth partition strategy through two of its calls. WantedDescriptors asks a
 * descriptor maker for one descriptor per cut segment and builds a mask for each one. Partition
 * places request segments on a virtual video source. A recording Selector stands in for the maker,
 * so the tests can check the level and segment index of each call. Each test runs with TMPDIR
 * pointed at a fresh directory, which is restored and removed afterwards.
 */
#include "construction/partition_strategy4.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_video.h"
#include "music_fixture.h"
#include "platform/win32/crt.h"

namespace {

// Hands out wanted descriptors by segment and remembers what it was asked.
class Selector final : public constr::WantedDescriptorMaker {
public:
    // One entry per MakeWantedDescriptor call, in call order, holding the level and the segment
    // index it was given.
    std::vector<std::pair<float, int32_t>> calls;

    void MakeWantedDescriptor(SliceRef& out, float level, int32_t segmentIndex) override {
        calls.emplace_back(level, segmentIndex);
        // Even segments get a first component of 0.1 and odd ones 0.8, so a test can tell which
        // segment a descriptor came from; the -1 components are the ones the mask should zero.
        const float a = segmentIndex % 2 == 0 ? 0.1f : 0.8f;
        out.Attach(new fakevideo::Slice(0, 0, {a, -1, 0.5f, -1, -1}));
    }
};

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array;
        // a null return fails the fixture before TMPDIR is touched.
        char pattern[] = "/tmp/partition-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old != nullptr ? old : "";
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        }
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
    std::string oldTmp_;
};

TEST_F(PartitionTest, WantedDescriptorsFollowTheMusicLevelAndMaskNegativeComponents) {
    testmusic::OddMusic music;
    music.level = 0.7f;
    Selector selector;
    fakevideo::Host host({fakevideo::Video(10)});
    // Two 2 s cuts give segment indices 0 and 1; the second is checked because its odd index picks
    // the 0.8 descriptor.
    std::vector<CutSegment> cuts = {CutSegment(0, 2, -1), CutSegment(2, 2, -1)};
    std::vector<constr::VideoDescriptor> wanted;
    std::vector<std::vector<float>> masks;
    constr::PartitionStrategy4().WantedDescriptors(selector, host.Ref(), MusicDataRef(&music), 4, cuts,
                                                   wanted, masks);
    ASSERT_EQ(selector.calls.size(), 2u);
    // The music's level reaches the maker unchanged, paired with the segment index.
    EXPECT_EQ(selector.calls[1], std::make_pair(0.7f, 1));
    ASSERT_EQ(wanted.size(), 2u);
    EXPECT_EQ(wanted[1], (constr::VideoDescriptor{0.8f, -1, 0.5f, -1, -1}));
    // Components equal to -1 in the wanted descriptor get mask 0; the rest get 1.
    EXPECT_EQ(masks[1], (std::vector<float>{1, 0, 1, 0, 0}));
}

TEST_F(PartitionTest, RequestsArePlacedInOrderOnTheVirtualSource) {
    testmusic::OddMusic music;
    Selector selector;
    fakevideo::Host host({fakevideo::Video(10, {5})});
    auto source = std::make_shared<constr::VideoVirtualSrc>();
    source->Build(host.Ref(), 0, {}, 100, 2, 1, true);
    ASSERT_NEAR(source->TotalLength(), 9.8f, 1e-4);

    std::vector<CutSegment> cuts = {CutSegment(0, 2, -1), CutSegment(2, 2, -1), CutSegment(4, 2, -1)};
    std::vector<CutSegment> requests(3, CutSegment(0, 1.5f, -1));
    // A preset still flag and a stray parentIndex let the loop below show that Partition
    // overwrites both.
    cuts[1].isStill = true;
    requests[2].parentIndex = 7;
    std::vector<bool> adjacency;
    // Fixes the runtime generator's seed before Partition so the run repeats the same way each
    // time.
    CrtSrand(1);
    constr::PartitionStrategy4().Partition(selector, host.Ref(), MusicDataRef(&music), source, 6, cuts,
                                           requests, adjacency);
    ASSERT_EQ(adjacency.size(), 3u);
    EXPECT_FALSE(adjacency.back());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cuts[i].parentIndex, static_cast<int32_t>(i));
        EXPECT_EQ(requests[i].parentIndex, static_cast<int32_t>(i));
        EXPECT_FALSE(cuts[i].isStill);
        EXPECT_FLOAT_EQ(requests[i].Duration(), 1.5f);
        EXPECT_GE(requests[i].start, 0);
        EXPECT_LE(requests[i].end, source->TotalLength());
        if (i > 0) {
            // Requests keep their order on the source and never overlap.
            EXPECT_GE(requests[i].start, requests[i - 1].end);
        }
        // On the quarter-second grid.
        EXPECT_EQ(requests[i].start * 4, std::floor(requests[i].start * 4));
    }
    // The piece boundary at 4.9 s is not inside any segment.
    for (const CutSegment& r : requests) {
        // Fails only when a request strictly straddles 4.9 s; a request that ends or starts
        // exactly there passes.
        EXPECT_FALSE(r.start < 4.9f && 4.9f < r.end) << r.start;
    }
    // One descriptor request per cut segment.
    EXPECT_EQ(selector.calls.size(), 3u);
}

} // namespace
