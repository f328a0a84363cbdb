// Cut-point selection on small hand-made music: the window's choice, the cut walk over the music,
// the splitting of wide gaps, speed snapping, the mean cut length, and bad host data that must still
// let the walk end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "construction/cut_point_selector.h"
#include "music_fixture.h"

using constr::CurvePoint;
using constr::CutPointSelector;
using testmusic::Points;

namespace {

// The time series a window is given its candidates from.
TimedDataRef Candidates(const Points& points) {
    return TimedDataRef(new testmusic::Series(0.0f, points));
}

TEST(CutWindowTest, DefaultsAndCandidates) {
    CutWindow w;
    EXPECT_EQ(w.Lo(), 0.5f);
    EXPECT_EQ(w.Hi(), 2.0f);
    EXPECT_EQ(w.Preferred(), 1.0f);
    EXPECT_EQ(w.Floor(), 0.5f);
    EXPECT_EQ(w.Base(), 0.0f);
    w.SetCandidates(Candidates({{1.0f, 0.3f}, {2.0f, 0.9f}}), 4.0f, 99.0f);
    EXPECT_EQ(w.Base(), 4.0f);
    EXPECT_THAT(w.Times(), ::testing::ElementsAre(1.0f, 2.0f));
    EXPECT_THAT(w.Strengths(), ::testing::ElementsAre(0.3f, 0.9f));
}

TEST(CutWindowTest, ChooseScoresStrengthAgainstTheDistanceFromThePreferredTime) {
    struct Case {
        const char* what;
        Points candidates;
        float t;
        float want;
    } cases[] = {
        // Window [1, 4] after t = 0, preferred 2.
        {"preferred time wins among equals", testmusic::Regular(0.5f, 6.0f, 1.0f), 0.0f, 2.0f},
        {"a strong candidate beats a weak one nearer", {{2.0f, 0.2f}, {3.0f, 1.0f}}, 0.0f, 3.0f},
        {"window edges are inside", {{1.0f, 0.5f}}, 0.0f, 1.0f},
        {"outside the window", {{0.9f, 1.0f}, {4.1f, 1.0f}}, 0.0f, -1.0f},
        {"a score of -1 or less is never chosen", {{1.0f, 0.0f}, {4.0f, 0.0f}}, 0.0f, -1.0f},
        {"equal scores: the earlier in the list", {{3.0f, 0.75f}, {1.5f, 0.75f}}, 0.0f, 3.0f},
        {"the window moves with t", {{11.0f, 0.1f}, {12.0f, 0.1f}}, 10.0f, 12.0f},
    };
    for (const Case& c : cases) {
        CutWindow w;
        w.SetCandidates(Candidates(c.candidates), 0.0f, 100.0f);
        w.SetWindow(1.0f, 4.0f, 2.0f);
        EXPECT_EQ(w.Choose(c.t), c.want) << c.what;
    }
}

class CutPointSelectorTest : public ::testing::Test {
protected:
    // The pattern and curves of a test; music comes from a project track or from odd host data.
    void Bind(const testmusic::Track& track) {
        project = testmusic::MakeProject(track);
        selector.Bind(testmusic::Music(project), VideoDataRef());
    }
    std::vector<float> Starts(const std::vector<CutSegment>& cuts) {
        std::vector<float> s;
        for (const CutSegment& c : cuts) {
            s.push_back(c.start);
        }
        return s;
    }

    // Odd host data lives longer than the selector that holds it.
    testmusic::OddMusic music;
    CutPointSelector selector;
    std::shared_ptr<const host::Project> project;
};

TEST_F(CutPointSelectorTest, ThirtySecondsOfRegularBeatsGiveFifteenTwoSecondCuts) {
    selector.SetPattern({4.0f});
    Bind({30.0f, {{0.0f, 120.0f}}, {{0.0f, 0.5f}}, testmusic::Regular(0.5f, 30.0f, 1.0f)});
    std::vector<CutSegment> cuts;
    selector.PlaceCuts(cuts, 0);
    ASSERT_EQ(cuts.size(), 15u);
    for (size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(cuts[i].start, 2.0f * static_cast<float>(i));
        EXPECT_EQ(cuts[i].end, 2.0f * static_cast<float>(i + 1));
        EXPECT_EQ(cuts[i].mediaIndex, -1);
        EXPECT_EQ(cuts[i].itemKind, -1);
        EXPECT_EQ(cuts[i].parentIndex, -1);
        EXPECT_FALSE(cuts[i].isStill);
    }
}

TEST_F(CutPointSelectorTest, CutsFollowThePatternTheLevelAndTheTempo) {
    // Pattern 2, 4 beats; at 60 bpm a beat is a second, and the length curve halves cuts at level 1.
    selector.SetPattern({2.0f, 4.0f});
    const CurvePoint<float> length[] = {{0.0f, 1.0f}, {1.0f, 0.5f}};
    selector.SetLengthCurve(length, 2);
    Bind({20.0f, {{0.0f, 60.0f}}, {{0.0f, 0.0f}}, testmusic::Regular(1.0f, 20.0f, 1.0f)});
    std::vector<CutSegment> cuts;
    selector.PlaceCuts(cuts, 0);
    // 2, 4, 2, 4, ... seconds: cuts at 2, 6, 8, 12, 14. A cut at 18 would leave exactly half of its 4 s
    // and is refused: more than half must be left.
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 2.0f, 6.0f, 8.0f, 12.0f, 14.0f));
    EXPECT_EQ(cuts.back().end, 20.0f);
    EXPECT_FLOAT_EQ(selector.CutLength(1.0f, 1, 60.0f), 2.0f);
    EXPECT_FLOAT_EQ(selector.CutLength(0.0f, 3, 120.0f), 2.0f);
}

TEST_F(CutPointSelectorTest, WithoutACandidateTheSearchMovesOnAndKeepsThePatternIndex) {
    selector.SetPattern({4.0f, 8.0f});
    // 120 bpm: 2 s then 4 s. No candidate near 2 (window [1, 4]) nor at 0; the search moves to t = 2,
    // where the window [3, 6] with pattern index 0 again finds 5.
    Bind({20.0f, {{0.0f, 120.0f}}, {{0.0f, 0.5f}}, {{0.0f, 1.0f}, {5.0f, 1.0f}, {19.5f, 1.0f}}});
    std::vector<CutSegment> cuts;
    selector.PlaceCuts(cuts, 0);
    // From 5 the index is 1 (4 s): windows [7, 13] and [11, 17] find nothing, [15, 21] and [19, 25]
    // find only 19.5, which leaves less than half a nominal length: refused.
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 5.0f));
    EXPECT_EQ(cuts.back().end, 20.0f);
}

TEST_F(CutPointSelectorTest, GapsAreHalvedUntilThereAreEnoughSegments) {
    selector.SetPattern({4.0f});
    // Cuts at 2 and 6 only: gaps 2, 4, 4 (to 10).
    Bind({10.0f, {{0.0f, 120.0f}}, {{0.0f, 0.5f}}, {{2.0f, 1.0f}, {6.0f, 1.0f}}});
    std::vector<CutSegment> cuts;
    selector.PlaceCuts(cuts, 3);
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 2.0f, 6.0f));
    selector.PlaceCuts(cuts, 5);
    // The earlier of the two widest gaps splits first, then the other.
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 2.0f, 4.0f, 6.0f, 8.0f));
    selector.PlaceCuts(cuts, 6);
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 1.0f, 2.0f, 4.0f, 6.0f, 8.0f));
}

TEST_F(CutPointSelectorTest, SpeedFactorsSnapJustBelowRealTime) {
    const CurvePoint<float> speed[] = {{0.0f, 0.85f}, {0.2f, 0.95f}, {0.4f, 0.9f},
                                       {0.6f, 0.8f},  {0.7f, 0.6f},  {0.8f, 1.1f}};
    struct Case {
        float level, want;
    } cases[] = {{0.0f, 0.8f}, {0.2f, 1.0f}, {0.4f, 0.8f}, {0.6f, 0.8f}, {0.7f, 0.6f}, {0.8f, 1.1f}};
    selector.SetSpeedCurve(speed, 6);
    for (const Case& c : cases) {
        music.level = c.level;
        selector.Bind(MusicDataRef(&music), VideoDataRef());
        std::vector<float> speeds{42.0f};
        selector.SpeedFactors({CutSegment(0.0f, 2.0f, -1), CutSegment(2.0f, 2.0f, -1)}, speeds);
        EXPECT_THAT(speeds, ::testing::ElementsAre(42.0f, c.want, c.want)) << "level " << c.level;
    }
}

TEST_F(CutPointSelectorTest, WithoutASpeedCurveEveryFactorIsOne) {
    selector.Bind(MusicDataRef(&music), VideoDataRef());
    std::vector<float> speeds;
    selector.SpeedFactors({CutSegment(0.0f, 2.0f, -1), CutSegment(2.0f, 3.0f, -1)}, speeds);
    EXPECT_THAT(speeds, ::testing::ElementsAre(1.0f, 1.0f));
    selector.SpeedFactors({}, speeds);
    EXPECT_EQ(speeds.size(), 2u);
}

TEST_F(CutPointSelectorTest, MeanCutLengthIsBoundedAndNeedsAPattern) {
    EXPECT_EQ(selector.PatternSize(), 0);
    EXPECT_EQ(selector.MeanCutLength(), 0.5f);
    EXPECT_THROW(selector.CutLength(0.5f, 0, 120.0f), std::logic_error);
    std::vector<CutSegment> cuts{CutSegment(0.0f, 1.0f, -1)};
    EXPECT_THROW(selector.PlaceCuts(cuts, 0), std::logic_error);

    // 1 beat at 105 bpm without a length curve: 60/105 s.
    selector.SetPattern({1.0f});
    EXPECT_NEAR(selector.MeanCutLength(), 60.0f / 105.0f, 1e-5f);
    selector.SetPattern({0.1f});
    EXPECT_EQ(selector.MeanCutLength(), 0.5f);
    selector.SetPattern({100.0f});
    EXPECT_EQ(selector.MeanCutLength(), 10.0f);
    // The MFast pattern with the presets' length curve.
    selector.SetPattern({4, 9, 6, 8, 5, 9, 4, 5, 8, 5, 6, 9, 4, 7, 6, 8});
    const CurvePoint<float> length[] = {{0.0f, 1.8f}, {0.4f, 1.3f}, {0.8f, 0.9f}, {1.0f, 0.4f}};
    selector.SetLengthCurve(length, 4);
    EXPECT_NEAR(selector.MeanCutLength(), 4.381f, 0.001f);
    EXPECT_EQ(selector.PatternSize(), 16);
}

TEST_F(CutPointSelectorTest, BadHostDataStillEndsTheWalk) {
    selector.SetPattern({4.0f});
    music.candidates = testmusic::Regular(0.5f, 30.0f, 1.0f);
    selector.Bind(MusicDataRef(&music), VideoDataRef());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float duration, tempo;
        unsigned minCount;
        size_t segments;
    } cases[] = {
        {"no music", 0.0f, 120.0f, 8, 0},
        {"negative length", -5.0f, 120.0f, 8, 0},
        {"length not a number", nan, 120.0f, 8, 0},
        {"endless music", inf, 120.0f, 8, 0},
        // A tempo the walk cannot use counts as 105 bpm: 4 beats = 2.29 s, so every cut lands 2.5 s
        // after the one before, up to 27.5.
        {"tempo zero", 30.0f, 0.0f, 0, 12},
        {"negative tempo", 30.0f, -120.0f, 0, 12},
        {"tempo not a number", 30.0f, nan, 0, 12},
        // A huge tempo makes the shortest step, and every candidate up to 29.5 becomes a cut.
        {"huge tempo", 30.0f, 1e9f, 0, 60},
        {"far too many segments asked", 30.0f, 120.0f, 4000000000u, 10000},
    };
    for (const Case& c : cases) {
        music.duration = c.duration;
        music.tempo = c.tempo;
        std::vector<CutSegment> cuts{CutSegment(1.0f, 1.0f, 3)};
        selector.PlaceCuts(cuts, c.minCount);
        EXPECT_EQ(cuts.size(), c.segments) << c.what;
    }
}

TEST_F(CutPointSelectorTest, NoCandidatesGiveOneSegmentSplitAsAsked) {
    selector.SetPattern({4.0f});
    selector.Bind(MusicDataRef(&music), VideoDataRef());
    std::vector<CutSegment> cuts;
    selector.PlaceCuts(cuts, 0);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].end, 30.0f);
    selector.PlaceCuts(cuts, 4);
    EXPECT_THAT(Starts(cuts), ::testing::ElementsAre(0.0f, 7.5f, 15.0f, 22.5f));
}

} // namespace
