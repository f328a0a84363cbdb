#include "construction/video_virtual_src.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "fake_video.h"
#include "platform/win32/crt.h"

namespace {

using constr::VideoVirtualSrc;
using fakevideo::Item;
using fakevideo::Photo;
using fakevideo::Video;

// A piece as (item, source start, source end, still), for comparing whole layouts.
struct Piece {
    int item;
    float from, to;
    bool still;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& p) {
    return out << "{" << p.item << ", " << p.from << ".." << p.to << (p.still ? ", still}" : "}");
}

std::vector<Piece> Layout(const VideoVirtualSrc& source) {
    std::vector<Piece> out;
    for (const constr::VideoShots& s : source.Pieces()) {
        out.push_back({s.GetMediaIndex(), s.GetSourceStart(), s.GetSourceEnd(), s.IsStill()});
    }
    return out;
}

// The pieces tile the axis from 0 and their virtual lengths are their durations.
void ExpectTiled(const VideoVirtualSrc& source) {
    float t = 0;
    for (const constr::VideoShots& s : source.Pieces()) {
        EXPECT_EQ(s.GetVirtualStart(), t);
        EXPECT_NEAR(s.GetVirtualEnd() - s.GetVirtualStart(), s.GetDuration(), 1e-4);
        t = s.GetVirtualEnd();
    }
    EXPECT_EQ(source.TotalLength(), t);
}

VideoVirtualSrc Build(fakevideo::Host& host, float maxPiece, float shuffle = 0,
                      std::vector<int32_t> photos = {}, bool interleave = true, int32_t loops = 1) {
    VideoVirtualSrc source;
    source.Build(host.Ref(), shuffle, photos, maxPiece, 2.0f, loops, interleave);
    ExpectTiled(source);
    return source;
}

struct CutCase {
    const char* name;
    Item item;
    float maxPiece;
    std::vector<Piece> expected;
};

Item WithHighlight(Item item, FloatPair h) {
    item.highlights = {h};
    return item;
}

Item WithUsable(Item item, std::vector<FloatPair> usable) {
    item.usable = std::move(usable);
    return item;
}

TEST(VideoVirtualSrcTest, PiecesKeepClearOfShotBoundariesAndHighlights) {
    const std::vector<CutCase> cases = {
        {"no boundary, short stretch", Video(10), 6, {{0, 0, 10, false}}},
        {"boundary at 5", Video(10, {5}), 100, {{0, 0, 4.9f, false}, {0, 5.1f, 10, false}}},
        {"boundaries 0.15 apart", Video(10, {4, 4.15f}), 100, {{0, 0, 3.9f, false}, {0, 4.25f, 10, false}}},
        {"highlight over the boundary",
         WithHighlight(Video(10, {5}), {4.7f, 5.3f}),
         100,
         {{0, 0, 10, false}}},
        {"usable ranges",
         WithUsable(Video(10, {5}), {{1, 3}, {4, 9}, {9.5f, 9.6f}}),
         100,
         {{0, 1, 3, false}, {0, 4, 4.9f, false}, {0, 5.1f, 9, false}}},
        // Equal parts of a subdivided stretch follow each other in the source and join again.
        {"subdivided and joined", Video(20), 10, {{0, 0, 20, false}}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakevideo::Host host({c.item});
        VideoVirtualSrc source = Build(host, c.maxPiece);
        std::vector<Piece> layout = Layout(source);
        ASSERT_EQ(layout.size(), c.expected.size());
        for (size_t i = 0; i < layout.size(); ++i) {
            EXPECT_EQ(layout[i].item, c.expected[i].item);
            EXPECT_NEAR(layout[i].from, c.expected[i].from, 1e-5);
            EXPECT_NEAR(layout[i].to, c.expected[i].to, 1e-5);
        }
    }
}

// Two clips, the first cut into four parts of 10 s, shuffled and interleaved with five photo
// appearances under one seed: the order below was worked out by hand from the C runtime sequence.
TEST(VideoVirtualSrcTest, ASeedGivesAKnownShuffleOfPiecesAndPhotos) {
    fakevideo::Host host({Video(40), Video(12, {6}), Photo(), Photo()});
    CrtSrand(2);
    VideoVirtualSrc source = Build(host, 10, 1.0f, {2, 3, 2, 3, 2});
    const std::vector<Piece> expected = {
        {0, 0, 10, false}, {0, 20, 30, false},   {2, 0, 2, true}, {0, 30, 40, false},
        {2, 0, 2, true},   {1, 6.1f, 12, false}, {3, 0, 2, true}, {0, 10, 20, false},
        {3, 0, 2, true},   {1, 0, 5.9f, false},  {2, 0, 2, true},
    };
    std::vector<Piece> layout = Layout(source);
    ASSERT_EQ(layout.size(), expected.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout[i].item, expected[i].item);
        EXPECT_EQ(layout[i].still, expected[i].still);
        EXPECT_NEAR(layout[i].from, expected[i].from, 1e-5);
        EXPECT_NEAR(layout[i].to, expected[i].to, 1e-5);
    }
    EXPECT_EQ(source.Pieces()[2].GetKind(), 2);
    EXPECT_EQ(source.Pieces()[0].GetKind(), 1);

    // Without photos the same seed leaves the two middle parts side by side, and they join again.
    fakevideo::Host videos({Video(40), Video(12, {6})});
    CrtSrand(2);
    VideoVirtualSrc joined = Build(videos, 10, 1.0f);
    const std::vector<Piece> expectedJoined = {
        {0, 0, 10, false}, {0, 20, 40, false}, {1, 6.1f, 12, false}, {0, 10, 20, false}, {1, 0, 5.9f, false}};
    ASSERT_EQ(Layout(joined).size(), expectedJoined.size());
    EXPECT_FLOAT_EQ(joined.Pieces()[1].GetDuration(), 20.0f);
    EXPECT_FLOAT_EQ(joined.Pieces()[1].GetVirtualEnd(), 30.0f);
}

// A stretch of exactly twice the longest piece is cut into two equal pieces, one a little shorter stays
// whole. A photo placed in the middle of the source keeps the two halves apart, where they would
// otherwise join again.
TEST(VideoVirtualSrcTest, AStretchOfTwiceTheLongestPieceIsCutInHalf) {
    fakevideo::Host host({Video(20), Photo(), WithUsable(Video(5), {{0, 0.1f}})});
    VideoVirtualSrc twice = Build(host, 10.0f, 0, {1});
    EXPECT_EQ(Layout(twice), (std::vector<Piece>{{0, 0, 10, false}, {1, 0, 2, true}, {0, 10, 20, false}}));

    VideoVirtualSrc less = Build(host, 20.0f / 1.99f, 0, {1});
    EXPECT_EQ(Layout(less), (std::vector<Piece>{{0, 0, 20, false}, {1, 0, 2, true}}));
}

TEST(VideoVirtualSrcTest, PhotoPositionsFollowTheEndItems) {
    // Both end items photos: 3 photos among 6 video pieces go to positions 0, 4 and 8.
    fakevideo::Host both({Photo(), Video(60, {10, 20, 30, 40, 50}), Photo()});
    VideoVirtualSrc a = Build(both, 100, 0, {0, 2, 0});
    std::vector<int> stills;
    for (size_t i = 0; i < a.Pieces().size(); ++i) {
        if (a.Pieces()[i].IsStill()) {
            stills.push_back(static_cast<int>(i));
        }
    }
    EXPECT_EQ(stills, (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(a.Pieces()[4].GetMediaIndex(), 2);

    // Neither end item a photo: 1 photo among 4 video pieces goes to position 2.
    fakevideo::Host neither({Video(40, {10, 20, 30}), Photo(), WithUsable(Video(5), {{0, 0.1f}})});
    VideoVirtualSrc b = Build(neither, 100, 0, {1});
    ASSERT_EQ(b.Pieces().size(), 5u);
    EXPECT_TRUE(b.Pieces()[2].IsStill());

    // Not interleaved: photos are laid in item order, each entry used once over all passes.
    fakevideo::Host ordered({Video(10, {5}), Photo(), Video(10)});
    VideoVirtualSrc c = Build(ordered, 100, 0, {1, 1}, false, 3);
    std::vector<Piece> layout = Layout(c);
    ASSERT_EQ(layout.size(), 11u);
    EXPECT_EQ(layout[2], (Piece{1, 0, 2, true}));
    EXPECT_EQ(layout[6], (Piece{1, 0, 2, true}));
    EXPECT_EQ(layout[10], (Piece{2, 0, 10, false}));

    // Appearances of one photo that end up side by side become one piece.
    fakevideo::Host twice({Photo()});
    VideoVirtualSrc d = Build(twice, 100, 0, {0, 0}, false, 2);
    ASSERT_EQ(d.Pieces().size(), 1u);
    EXPECT_EQ(d.Pieces()[0].GetDuration(), 4.0f);
    EXPECT_EQ(d.TotalLength(), 4.0f);
}

// Laid in item order, photos that are the host's first and last items keep the two ends of the
// source however hard the video pieces between them are shuffled.
TEST(VideoVirtualSrcTest, EndPhotosStayAtTheEndsOfAShuffle) {
    fakevideo::Host trailing({Video(40), Photo()});
    fakevideo::Host both({Photo(), Video(40), Photo()});
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        CrtSrand(seed);
        std::vector<Piece> layout = Layout(Build(trailing, 10, 1.0f, {1}, false));
        ASSERT_GE(layout.size(), 2u);
        EXPECT_EQ(layout.back(), (Piece{1, 0, 2, true})) << "seed " << seed;

        CrtSrand(seed);
        layout = Layout(Build(both, 10, 1.0f, {0, 2}, false));
        ASSERT_GE(layout.size(), 3u);
        EXPECT_EQ(layout.front(), (Piece{0, 0, 2, true})) << "seed " << seed;
        EXPECT_EQ(layout.back(), (Piece{2, 0, 2, true})) << "seed " << seed;
    }
}

TEST(VideoVirtualSrcTest, DescriptorTrackFollowsTheSlicesInForce) {
    Item clip = WithUsable(Video(10), {{5, 10}});
    // Given out of order: the track sorts them by start.
    clip.slices = {{8, 10, {3, 3, 3, 3, 3}}, {0, 4, {1, 1, 1, 1, 1}}, {4, 8, {2, 2, 2, 2, 2}}};
    clip.highlights = {{6, 7}};
    fakevideo::Host host({clip, Photo()});
    VideoVirtualSrc source = Build(host, 100, 0, {1});
    ASSERT_EQ(source.Pieces().size(), 2u);

    std::vector<float> times;
    std::vector<constr::VideoDescriptor> descriptors;
    source.GetDescriptorTrack(times, descriptors);
    const float photoStart = source.Pieces()[1].GetVirtualStart();
    EXPECT_EQ(times, (std::vector<float>{0, 3, photoStart}));
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(descriptors[0][0], 2);
    EXPECT_EQ(descriptors[1][0], 3);
    EXPECT_EQ(descriptors[2], constr::PhotoDescriptor());

    std::vector<FloatPair> highlights;
    source.VirtualHighlights(highlights);
    ASSERT_EQ(highlights.size(), 2u);
    EXPECT_EQ(highlights[0], FloatPair(1, 2));
    EXPECT_EQ(highlights[1], FloatPair(6, 6));

    std::vector<float> ends;
    source.PieceEnds(ends);
    EXPECT_EQ(ends, (std::vector<float>{5}));
}

TEST(VideoVirtualSrcTest, VideoWithoutAnalysisTakesThePhotoDescriptor) {
    Item clip = Video(10);
    clip.slices.clear();
    fakevideo::Host host({clip});
    VideoVirtualSrc source = Build(host, 100);
    std::vector<float> times;
    std::vector<constr::VideoDescriptor> descriptors;
    source.GetDescriptorTrack(times, descriptors);
    EXPECT_EQ(times, (std::vector<float>{0}));
    EXPECT_EQ(descriptors, (std::vector<constr::VideoDescriptor>{constr::PhotoDescriptor()}));
}

TEST(VideoVirtualSrcTest, VirtualTimesMapBackToItems) {
    fakevideo::Host host({WithUsable(Video(10), {{2, 6}}), Photo()});
    VideoVirtualSrc source = Build(host, 100, 0, {1});
    ASSERT_EQ(source.TotalLength(), 6.0f);

    CutSegment video(1, 2, -1);
    source.MapToSource(video);
    EXPECT_EQ(video.start, 3);
    EXPECT_EQ(video.end, 5);
    EXPECT_FALSE(video.isStill);
    EXPECT_EQ(video.mediaIndex, 0);
    EXPECT_EQ(video.itemKind, 1);

    CutSegment photo(4.5f, 1, -1);
    source.MapToSource(photo);
    EXPECT_TRUE(photo.isStill);
    EXPECT_EQ(photo.start, 0);
    EXPECT_EQ(photo.end, 0);
    EXPECT_EQ(photo.mediaIndex, 1);
    EXPECT_EQ(photo.itemKind, 2);

    EXPECT_FALSE(source.IsPhotoAt(4.0f)); // strictly inside only
    EXPECT_TRUE(source.IsPhotoAt(4.5f));
    EXPECT_EQ(source.PieceIndexAt(3.9f), 0);
    EXPECT_EQ(source.PieceIndexAt(4.0f), 1);
    EXPECT_EQ(source.ToVirtualTime(5, 0), 3);

    // At or past the end: the last piece, so a walk along the pieces finds no room left there.
    EXPECT_EQ(source.PieceIndexAt(6.0f), 1);
    EXPECT_EQ(source.PieceEndAt(9.0f), 6.0f);
    CutSegment beyond(7, 1, -1);
    source.MapToSource(beyond);
    EXPECT_EQ(beyond.mediaIndex, 1);
}

TEST(VideoVirtualSrcTest, NothingUsableThrowsZero) {
    fakevideo::Host host({WithUsable(Video(10), {{1, 1.1f}}), Photo()});
    VideoVirtualSrc source;
    try {
        source.Build(host.Ref(), 0, {}, 5, 2, 1000000000, true);
        FAIL() << "no exception";
    } catch (int value) {
        EXPECT_EQ(value, 0);
    }
}

TEST(VideoVirtualSrcTest, OddPieceLengthsStillEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float maxPiece : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(maxPiece);
        fakevideo::Host host({Video(10, {5})});
        VideoVirtualSrc source = Build(host, maxPiece);
        ASSERT_EQ(source.Pieces().size(), 2u);
        EXPECT_NEAR(source.TotalLength(), 9.8f, 1e-4);
    }
    // A tiny length cuts each stretch into a bounded number of parts, all too short to keep.
    fakevideo::Host tiny({Video(10, {5})});
    VideoVirtualSrc source;
    EXPECT_THROW(source.Build(tiny.Ref(), 0, {}, 1e-6f, 2, 1, true), int);
    // A boundary that is no number is left out.
    fakevideo::Host host({Video(10, {nan, 5})});
    EXPECT_EQ(Build(host, 100).Pieces().size(), 2u);
}

} // namespace
