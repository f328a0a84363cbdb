/*
 * Exercises MediaSelector on small projects built by the music fixture: photo slot counts, the
 * wanted descriptor, photo choice over repetitions, the segment-editing steps and full media
 * assignment. Most tests Bind a selector to music and video data made from one parsed project
 * before calling it. The descriptor and assignment fixtures install a global object factory in
 * SetUp and clear it in TearDown, since without one MakeWantedDescriptor leaves its slice empty.
 * Assignment runs seed the C runtime generator first, so two runs can be compared value for value.
 */
#include "construction/media_selector.h"

#include <set>

#include <gtest/gtest.h>

#include "construction/smart_pic.h"
#include "host/object_factory.h"
#include "platform/win32/crt.h"
#include "tests/construction/music_fixture.h"

namespace {

using constr::MediaSelector;

// Videos of the given lengths and photos (files that do not exist: they score as black).
std::shared_ptr<const host::Project> Media(const std::vector<float>& videoLengths, int photos,
                                           float musicLength = 60.0f) {
    std::vector<testmusic::Video> videos;
    for (float length : videoLengths) {
        testmusic::Video v;
        v.duration = length;
        videos.push_back(v);
    }
    // Parsed items are videos first, then photos, so with one video item 0 is the video and items
    // 1 onward are the photos, as ChoosePhotos expects below.
    testmusic::Track track;
    track.duration = musicLength;
    return testmusic::MakeProject(track, videos, photos);
}

// Each case has one video of the given length and the given photo count. The slot count must be 0
// whenever there are no photos, the music is 0 or negative, or the per-photo length is 0.
TEST(MediaSelectorSlots, PhotosFillWhatTheVideoLeavesButAtLeastHalf) {
    struct Case {
        const char* name;
        float music;
        int repetitions;
        float perPhoto;
        float video;
        int photos;
        int expected;
    };
    const Case cases[] = {
        {"floor half the music", 60, 1, 3, 100, 10, 10},
        {"all photos twice", 50, 2, 3, 20, 10, 10},
        {"video leaves most", 60, 1, 3, 20, 30, 17}, // rest 1 - 10/60: ceil((50 - 0.01) / 3)
        {"no photos", 60, 1, 3, 100, 0, 0},
        {"no music", 0, 1, 3, 100, 10, 0},
        {"no photo length", 60, 1, 0, 100, 10, 0},
        {"negative music", -5, 1, 3, 100, 10, 0},
    };
    for (const Case& c : cases) {
        auto project = Media(c.video > 0 ? std::vector<float>{c.video} : std::vector<float>{}, c.photos);
        MediaSelector selector;
        selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
        EXPECT_EQ(selector.PhotoSlotCount(c.music, 0.5f, c.repetitions, 0.5, c.perPhoto), c.expected)
            << c.name;
    }
}

class WantedDescriptor : public ::testing::Test {
protected:
    // MakeWantedDescriptor needs the global factory to fill a slice (see the test without a
    // factory), so each test gets one built from a one-video project. TearDown clears it so that
    // later tests start without one.
    void SetUp() override { SetObjectFactory(host::ObjectFactory::Create(Media({10}, 0))); }
    void TearDown() override { SetObjectFactory(nullptr); }
    // {random a, B, C, A, random b} as the host derives it.
    std::vector<float> Wanted(MediaSelector& selector, float level, int segment) {
        SliceRef slice;
        // A -1 entry marks a value that is not wanted: with nothing set, all five come back as -1.
        selector.MakeWantedDescriptor(slice, level, segment);
        return slice.GetDescriptor();
    }
};

TEST_F(WantedDescriptor, NothingSetWantsNothing) {
    MediaSelector selector;
    EXPECT_EQ(Wanted(selector, 0.5f, 0), (std::vector<float>{-1, -1, -1, -1, -1}));
}

TEST_F(WantedDescriptor, RandomRangesDrawTheFirstValueOnly) {
    MediaSelector selector;
    const float ranges[] = {0.8f, -1.0f, 1.0f, -1.0f};
    selector.SetRandomRanges(ranges, 4);
    // Across twenty segments only the first drawn value, d[0], must land in 0.8..1.0. d[4] and the
    // unset patterns stay at -1.
    for (int segment = 0; segment < 20; ++segment) {
        const std::vector<float> d = Wanted(selector, 0.3f, segment);
        EXPECT_GE(d[0], 0.8f);
        EXPECT_LE(d[0], 1.0f);
        EXPECT_EQ(d[4], -1.0f);
        EXPECT_EQ(d[1], -1.0f);
        EXPECT_EQ(d[3], -1.0f);
    }
    // A list that is not exactly four values is not used.
    MediaSelector odd;
    odd.SetRandomRanges(ranges, 3);
    EXPECT_EQ(Wanted(odd, 0.3f, 0)[0], -1.0f);
}

TEST_F(WantedDescriptor, PatternsCycleAndTheCurveWins) {
    MediaSelector selector;
    const float a[] = {0.1f, 0.2f, 0.3f};
    const float b[] = {0.0f};
    // Pattern A is indexed by segment modulo its length: segment 4 gives index 1, so 0.2 lands at
    // d[3], and segment 6 gives index 0, so 0.1. Pattern B has one value, so d[1] is 0.0 for every
    // segment.
    selector.SetPatternA(a, 3);
    selector.SetPatternB(b, 1);
    EXPECT_EQ(Wanted(selector, 0.5f, 4), (std::vector<float>{-1, 0.0f, -1, 0.2f, -1}));
    EXPECT_EQ(Wanted(selector, 0.5f, 6)[3], 0.1f);
    const constr::CurvePoint<float> curve[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    // Once curve A is set it replaces pattern A: the line from (0,0) to (1,1) read at level 0.25
    // gives 0.25 at d[3].
    selector.SetCurveA(curve, 2);
    EXPECT_FLOAT_EQ(Wanted(selector, 0.25f, 4)[3], 0.25f);
}

TEST(WantedDescriptorWithoutFactory, LeavesTheSliceEmpty) {
    // Clears any factory left by another test, so even with pattern B set the slice stays empty.
    SetObjectFactory(nullptr);
    MediaSelector selector;
    const float b[] = {1.0f};
    selector.SetPatternB(b, 1);
    SliceRef slice;
    selector.MakeWantedDescriptor(slice, 0.5f, 0);
    EXPECT_TRUE(slice.IsEmpty());
}

TEST(MediaSelectorPhotos, SlotsOverRepetitions) {
    auto project = Media({20}, 10);
    MediaSelector selector;
    selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
    std::vector<int32_t> photos;
    // Items 1..10 are the photos. More slots than photos: all of them, then the rest.
    selector.ChoosePhotos(10, 2, photos);
    ASSERT_EQ(photos.size(), 20u);
    // Twenty slots for ten photos over two repetitions: slot i takes photo 1 + i mod 10, e.g. slot
    // 13 takes item 4.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(photos[i], 1 + i % 10);
    }
    // 13 slots over 2 repetitions give exactly 13 entries, not a multiple of the repetition count.
    selector.ChoosePhotos(13, 2, photos);
    EXPECT_EQ(photos.size(), 13u);
    // Fewer: the same choice in every repetition, in item order, each photo file read once.
    const uint64_t read = SmartPic::Totals().photosRead;
    selector.ChoosePhotos(5, 3, photos);
    // Ten reads for three repetitions of five slots: every one of the ten candidate photos is read
    // once, not 15 or 30 times.
    EXPECT_EQ(SmartPic::Totals().photosRead - read, 10u);
    ASSERT_EQ(photos.size(), 15u);
    EXPECT_EQ(std::vector<int32_t>(photos.begin(), photos.begin() + 5),
              std::vector<int32_t>(photos.begin() + 5, photos.begin() + 10));
    EXPECT_EQ(std::vector<int32_t>(photos.begin(), photos.begin() + 5),
              std::vector<int32_t>(photos.begin() + 10, photos.end()));
    // The first five entries ascend strictly and are real photo items, so the choice keeps item
    // order.
    for (int i = 1; i < 5; ++i) {
        EXPECT_LT(photos[i - 1], photos[i]);
        EXPECT_GE(photos[i - 1], 1);
    }
}

// Builds segments from (start, end) pairs through the (start, length, -1) constructor, so end
// minus start becomes the length. Each segment's parentIndex is its own position, which the
// editing steps then keep or renumber.
std::vector<CutSegment> Segments(const std::vector<std::pair<float, float>>& ranges) {
    std::vector<CutSegment> out;
    for (const auto& [start, end] : ranges) {
        out.emplace_back(start, end - start, -1);
        out.back().parentIndex = static_cast<int32_t>(out.size() - 1);
    }
    return out;
}

TEST(MediaSelectorSteps, FlaggedSegmentsBecomeOne) {
    auto cuts = Segments({{0, 2}, {2, 5}, {5, 6}, {6, 10}});
    auto requests = Segments({{10, 12}, {12, 15}, {30, 31}, {31, 35}});
    requests[0].mediaIndex = 7;
    // A true flag at i joins segment i with i + 1 in both lists: 0..2 with 2..5 gives 0..5, and
    // 5..6 with 6..10 gives 5..10. The joined request keeps the first one's mediaIndex 7, and
    // parentIndex is renumbered 0 and 1.
    MediaSelector::MergeFlagged(cuts, requests, {true, false, true, false});
    ASSERT_EQ(cuts.size(), 2u);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FLOAT_EQ(cuts[0].end, 5.0f);
    EXPECT_FLOAT_EQ(cuts[1].start, 5.0f);
    EXPECT_FLOAT_EQ(cuts[1].end, 10.0f);
    EXPECT_FLOAT_EQ(requests[0].end, 15.0f);
    EXPECT_EQ(requests[0].mediaIndex, 7);
    EXPECT_FLOAT_EQ(requests[1].start, 30.0f);
    EXPECT_FLOAT_EQ(requests[1].end, 35.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cuts[i].parentIndex, i);
        EXPECT_EQ(requests[i].parentIndex, i);
    }
    // A short flag list leaves the rest apart.
    MediaSelector::MergeFlagged(cuts, requests, {});
    EXPECT_EQ(cuts.size(), 2u);
}

TEST(MediaSelectorSteps, RetimeSharesTheCutByPieceLength) {
    auto cuts = Segments({{10, 14}, {14, 15}, {15, 17}});
    // Cut 0 split into pieces of 1 and 3 s, cut 1 has no material left, cut 2 one piece.
    std::vector<CutSegment> requests = {CutSegment(0, 1, -1), CutSegment(5, 3, -1), CutSegment(9, 2, -1)};
    requests[0].parentIndex = requests[1].parentIndex = 0;
    requests[2].parentIndex = 2;
    // Cut 0 (10..14, 4 s) is shared 1:3 by its requests' lengths into 10..11 and 11..14. Cut 1 has
    // no request and is removed, and cut 2 stays at 15..17.
    MediaSelector::RetimeSplit(cuts, requests);
    ASSERT_EQ(cuts.size(), 3u);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FLOAT_EQ(cuts[0].start, 10.0f);
    EXPECT_FLOAT_EQ(cuts[0].end, 11.0f);
    EXPECT_FLOAT_EQ(cuts[1].start, 11.0f);
    EXPECT_FLOAT_EQ(cuts[1].end, 14.0f);
    EXPECT_FLOAT_EQ(cuts[2].start, 15.0f);
    EXPECT_FLOAT_EQ(cuts[2].end, 17.0f);
    // The new cuts keep their cut's index; the requests are numbered afresh.
    EXPECT_EQ(cuts[0].parentIndex, 0);
    EXPECT_EQ(cuts[1].parentIndex, 0);
    EXPECT_EQ(cuts[2].parentIndex, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].parentIndex, i);
    }
    // Retiming moves only the cuts: request start 9 is left as given.
    EXPECT_FLOAT_EQ(requests[2].start, 9.0f);
}

// Two photos laid side by side on the virtual axis, 0..2 and 2..4: segments join only within one photo.
TEST(MediaSelectorSteps, SegmentsOfOnePhotoJoinThoseOfTwoPhotosStayApart) {
    // With no video, the project's items 0 and 1 are the two photos.
    auto project = Media({}, 2);
    MediaSelector selector;
    selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
    selector.BuildVirtualSource({0, 1}, 1000.0f, 2.0f, 1, false);
    ASSERT_EQ(selector.GetVirtualSource()->Pieces().size(), 2u);
    struct Case {
        std::vector<std::pair<float, float>> requests;
        std::vector<std::pair<float, float>> joined;
    };
    // In the first case each request covers a whole photo and nothing joins. In the second, both
    // halves of photo one join into 0..2. In the third, those halves join but the request on photo
    // two stays apart.
    const Case cases[] = {
        {{{0, 2}, {2, 4}}, {{0, 2}, {2, 4}}},
        {{{0, 1}, {1, 2}}, {{0, 2}}},
        {{{0, 1}, {1, 2}, {2, 4}}, {{0, 2}, {2, 4}}},
    };
    for (const Case& c : cases) {
        auto cuts = Segments(c.requests);
        auto requests = Segments(c.requests);
        selector.MergeSamePhoto(cuts, requests);
        std::vector<std::pair<float, float>> joined;
        for (const CutSegment& r : requests) {
            joined.emplace_back(r.start, r.end);
        }
        EXPECT_EQ(joined, c.joined);
        // cuts is joined in step with requests, so its count must match.
        EXPECT_EQ(cuts.size(), c.joined.size());
    }
}

// Two videos laid end to end, 0..9 and 9..21 on the virtual axis.
class SplitAtShotEnds : public ::testing::Test {
protected:
    void SetUp() override {
        auto project = Media({9, 12}, 0);
        selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
        // Only videos go in, and the virtual axis must be exactly 9 + 12 = 21 s long before any
        // split is checked.
        selector.BuildVirtualSource({}, 1000.0f, 3.0f, 1, true);
        ASSERT_FLOAT_EQ(selector.GetVirtualSource()->TotalLength(), 21.0f);
    }
    // Splits one request and returns its pieces; every piece must keep the request's parentIndex
    // 4.
    std::vector<std::pair<float, float>> Split(float start, float length) {
        std::vector<CutSegment> requests = {CutSegment(start, length, -1)};
        requests[0].parentIndex = 4;
        selector.SplitAtShotEnds(requests);
        std::vector<std::pair<float, float>> out;
        for (const CutSegment& r : requests) {
            EXPECT_EQ(r.parentIndex, 4);
            out.emplace_back(r.start, r.end);
        }
        return out;
    }
    MediaSelector selector;
};

TEST_F(SplitAtShotEnds, PiecesEndAtPieceEndsAndAShortRestIsDropped) {
    using P = std::vector<std::pair<float, float>>;
    // 8..18 crosses the 9 s boundary between the videos, giving 8..9 and 9..18.
    EXPECT_EQ(Split(8, 10), (P{{8, 9}, {9, 18}}));
    // 0..10 gives 0..9 and a 1 s rest 9..10 that is dropped, while in the case above the leading 1
    // s piece 8..9 is kept.
    EXPECT_EQ(Split(0, 10), (P{{0, 9}}));
    // 10..15 lies inside the second video and comes back whole.
    EXPECT_EQ(Split(10, 5), (P{{10, 15}}));
    // A request placed past the end of the source is moved back onto it.
    EXPECT_EQ(Split(20, 5), (P{{16, 21}}));
    // One longer than the whole source takes what there is and stops.
    EXPECT_EQ(Split(30, 40), (P{{0, 9}, {9, 21}}));
}

// A small production: two videos with usable stretches and two photos under 30 s of music in 3 s cuts.
class AssignMedia : public ::testing::Test {
protected:
    // The items are video 0 (20 s, shot list 6 and 13, usable 1..8 and 10..19), then video 1 (15
    // s, no usable list), then the photos as items 2 and 3.
    void SetUp() override {
        testmusic::Video v0, v1;
        v0.duration = 20.0f;
        v0.shots = {6.0f, 13.0f};
        v0.usable = {{1.0f, 8.0f}, {10.0f, 19.0f}};
        v1.duration = 15.0f;
        testmusic::Track track;
        track.duration = 30.0f;
        project = testmusic::MakeProject(track, {v0, v1}, 2);
        SetObjectFactory(host::ObjectFactory::Create(project));
    }
    void TearDown() override { SetObjectFactory(nullptr); }

    // This overload uses a throwaway selector. The other one takes a selector from the test, so
    // the test can inspect GetVirtualSource afterwards.
    void Run(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests, uint32_t flags = 0) {
        MediaSelector selector;
        Run(selector, cuts, requests, flags);
    }
    void Run(MediaSelector& selector, std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests,
             uint32_t flags) {
        // Ten back-to-back 3 s cuts cover 0..30 and match the 30 s track. Each request starts as
        // 0..3 for AssignMedia to fill.
        cuts.clear();
        requests.clear();
        for (int i = 0; i < 10; ++i) {
            cuts.emplace_back(3.0f * static_cast<float>(i), 3.0f, -1);
            requests.emplace_back(0.0f, 3.0f, -1);
        }
        // Seeding just before Bind and AssignMedia makes the random choices repeat between runs,
        // which FixedSeedGivesTheSameResult depends on.
        CrtSrand(1234);
        selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
        // Available: 2 photos x 3 s + 35 s x 0.5.
        selector.AssignMedia(cuts, requests, 0.5, 23.5f, 3.0f, flags);
    }

    std::shared_ptr<const host::Project> project;
};

TEST_F(AssignMedia, EveryRequestBecomesAPieceOfAnItemWithinItsUsableRange) {
    std::vector<CutSegment> cuts, requests;
    Run(cuts, requests);
    ASSERT_FALSE(cuts.empty());
    ASSERT_EQ(cuts.size(), requests.size());
    std::set<int> photosUsed;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const CutSegment& r = requests[i];
        EXPECT_EQ(cuts[i].parentIndex, static_cast<int32_t>(i));
        EXPECT_EQ(r.parentIndex, static_cast<int32_t>(i));
        EXPECT_EQ(cuts[i].isStill, r.isStill) << i;
        // There are four items (two videos, two photos), so mediaIndex must be 0..3.
        ASSERT_GE(r.mediaIndex, 0) << i;
        ASSERT_LT(r.mediaIndex, 4) << i;
        const host::VisualItem& item = project->items[static_cast<size_t>(r.mediaIndex)];
        if (r.isStill) {
            EXPECT_FALSE(item.IsVideo()) << i;
            photosUsed.insert(r.mediaIndex);
        } else {
            ASSERT_TRUE(item.IsVideo()) << i;
            EXPECT_LT(r.start, r.end) << i;
            // A video piece passes if it lies inside any one usable range of its item, with 1e-3 s
            // of slack for float rounding.
            bool inside = false;
            for (const _ZT_TIME_RANGE& u : item.usable) {
                inside = inside || (r.start >= u.ctStart - 1e-3 && r.end <= u.ctEnd + 1e-3);
            }
            EXPECT_TRUE(inside) << i << ": item " << r.mediaIndex << " " << r.start << ".." << r.end;
        }
        if (i > 0) {
            // Cuts must stay contiguous: each one starts where the previous one ends.
            EXPECT_NEAR(cuts[i].start, cuts[i - 1].end, 1e-3) << i;
        }
    }
    EXPECT_NEAR(cuts.front().start, 0.0f, 1e-4);
    // The cuts may stop short of the 30 s of music but must not run past it.
    EXPECT_LE(cuts.back().end, 30.0f + 1e-3);
    // Half the music is the photos' at least: both appear.
    EXPECT_EQ(photosUsed, (std::set<int>{2, 3}));
}

TEST_F(AssignMedia, FixedSeedGivesTheSameResult) {
    std::vector<CutSegment> cuts1, requests1, cuts2, requests2;
    Run(cuts1, requests1);
    Run(cuts2, requests2);
    // Separate selectors with the same seed must match with exact float equality, not mere
    // nearness.
    ASSERT_EQ(requests1.size(), requests2.size());
    for (size_t i = 0; i < requests1.size(); ++i) {
        EXPECT_EQ(requests1[i].mediaIndex, requests2[i].mediaIndex);
        EXPECT_EQ(requests1[i].start, requests2[i].start);
        EXPECT_EQ(requests1[i].end, requests2[i].end);
        EXPECT_EQ(cuts1[i].start, cuts2[i].start);
        EXPECT_EQ(cuts1[i].end, cuts2[i].end);
    }
}

// The photos (items 2 and 3, the last ones) lie last in item order only when the user asked for item
// order; without that request they are spread among the video pieces whatever the interleave bit says.
TEST_F(AssignMedia, PhotosAreInterleavedUnlessItemOrderIsAsked) {
    const struct {
        uint32_t flags;
        bool interleaved;
    } cases[] = {{0, true},
                 {constr::kPrefPhotoInterleave, true},
                 {constr::kPrefPhotoOrder, false},
                 {constr::kPrefPhotoOrder | constr::kPrefPhotoInterleave, true}};
    for (const auto& c : cases) {
        std::vector<CutSegment> cuts, requests;
        MediaSelector selector;
        Run(selector, cuts, requests, c.flags);
        const std::vector<constr::VideoShots>& pieces = selector.GetVirtualSource()->Pieces();
        ASSERT_GE(pieces.size(), 4u);
        // The photos count as last when the final two pieces of the virtual source are both
        // stills.
        const bool photosLast = pieces[pieces.size() - 1].IsStill() && pieces[pieces.size() - 2].IsStill();
        EXPECT_EQ(!photosLast, c.interleaved) << "flags " << c.flags;
    }
}

TEST_F(AssignMedia, NoCutsChangeNothing) {
    MediaSelector selector;
    selector.Bind(nullptr, testmusic::Music(project), testmusic::Videos(project));
    std::vector<CutSegment> cuts, requests;
    selector.AssignMedia(cuts, requests, 0.5, 23.5f, 3.0f, 0);
    EXPECT_TRUE(cuts.empty());
    EXPECT_TRUE(requests.empty());
}

} // namespace
