// Transition choice at the boundaries between shots: cut or transition by the music's level, lengths in
// beats through the tempo, the minimum shot length, the room in the source footage, jump-cut softening,
// named picks, and the shuffled play order from a fixed seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "construction/transition_selector.h"
#include "music_fixture.h"
#include "platform/win32/crt.h"
#include "timeline/trans_param.h"

using constr::CurvePoint;
using constr::TransitionPrototype;
using constr::TransitionSelector;
using testing::ElementsAre;

namespace {

TransitionPrototype Trans(destl::TransitionKind kind) {
    return std::make_shared<destl::TransParam>(kind);
}

bool IsFade(const TransitionPrototype& p) {
    auto t = std::dynamic_pointer_cast<destl::TransParam>(p);
    return t && t->GetKind() == destl::TRANS_FADE;
}

CutSegment Piece(float start, float end, int item, bool still = false) {
    CutSegment s(start, end - start, item);
    s.isStill = still;
    return s;
}

// Signatures of slices that look alike (distance 8) and of one that does not.
const std::vector<int> kLook{1000, 2000, 3000, 4000};
const std::vector<int> kAlike{1002, 1998, 3002, 3998};
const std::vector<int> kOther{9000, 100, 60000, 4000};

class TransitionSelectorTest : public ::testing::Test {
protected:
    // Two 20 s videos (items 0 and 1) and a photo (item 2). Video 0 has shots at 2 and 6 and slices
    // of 5 s whose second and fourth look alike; video 1 has one slice without a signature.
    void SetUp() override {
        testmusic::Video v0;
        v0.shots = {2.0f, 6.0f};
        v0.slices = {{0, 5, kOther}, {5, 10, kLook}, {10, 15, kOther}, {15, 20, kAlike}};
        testmusic::Video v1;
        project = testmusic::MakeProject({}, {v0, v1}, 1);
        music.tempo = 120.0f; // a beat is half a second
        music.level = 0.5f;
    }
    void Prepare() { selector.Prepare(MusicDataRef(&music), testmusic::Videos(project)); }
    std::vector<TransitionPrototype> Assign() {
        Prepare();
        std::vector<TransitionPrototype> out;
        selector.AssignTransitions(cuts, pieces, out);
        return out;
    }

    std::shared_ptr<const host::Project> project;
    testmusic::OddMusic music;
    TransitionSelector selector;
    std::vector<CutSegment> cuts;
    std::vector<CutSegment> pieces;
};

TEST_F(TransitionSelectorTest, NewSelectorDefaults) {
    EXPECT_EQ(selector.Tempo(), -1.0f);
    EXPECT_FALSE(selector.Shuffle());
    EXPECT_EQ(selector.MinShotLength(), 0.1f);
    EXPECT_EQ(selector.DurationScale(), 1.0f);
    EXPECT_EQ(selector.CurrentName(), "CUT");
    EXPECT_TRUE(selector.Pool().empty());
}

TEST_F(TransitionSelectorTest, PoolAndNameIndex) {
    const TransitionPrototype fade = Trans(destl::TRANS_FADE);
    const TransitionPrototype wipe = Trans(destl::TRANS_WIPE);
    const TransitionPrototype list[] = {fade, wipe, fade, nullptr};
    selector.AddTransitions(list, 4);
    EXPECT_THAT(selector.Pool(), ElementsAre(fade, wipe, fade, nullptr));
    EXPECT_EQ(selector.NameIndex().count("FADE"), 2u);
    EXPECT_EQ(selector.NameIndex().count("WIPE"), 1u);
    EXPECT_EQ(selector.NameIndex().count("CUT"), 1u);
}

TEST_F(TransitionSelectorTest, OneCutHasNoBoundary) {
    cuts = {CutSegment(0, 4, -1)};
    pieces = {Piece(2, 6, 1)};
    EXPECT_TRUE(Assign().empty());
    EXPECT_EQ(cuts[0].end, 4.0f);
    EXPECT_EQ(pieces[0].start, 2.0f);
    std::vector<TransitionPrototype> out;
    pieces.clear();
    EXPECT_THROW(selector.AssignTransitions(cuts, pieces, out), std::invalid_argument);
}

TEST_F(TransitionSelectorTest, TransitionLengthInBeatsWidensShotsAndFootage) {
    // 2 beats at 120 bpm: 1 s, half of it taken from each side.
    const CurvePoint<float> beats[] = {{0.0f, 2.0f}, {1.0f, 2.0f}};
    selector.SetDurationCurve(beats, 2);
    const TransitionPrototype wipe = Trans(destl::TRANS_WIPE);
    selector.AddTransition(wipe);
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    // Video 1 has no shots: its whole 20 s are one section. The second piece plays at half speed.
    pieces = {Piece(8, 12, 1), Piece(2, 4, 1)};
    auto out = Assign();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], wipe);
    EXPECT_EQ(selector.Tempo(), 120.0f);
    EXPECT_EQ(cuts[0].end, 4.5f);
    EXPECT_EQ(cuts[1].start, 3.5f);
    // The first piece grows by 0.5 s at its end, the slowed second by 0.25 s at its start.
    EXPECT_EQ(pieces[0].start, 8.0f);
    EXPECT_EQ(pieces[0].end, 12.5f);
    EXPECT_EQ(pieces[1].start, 1.75f);
    EXPECT_EQ(pieces[1].end, 4.0f);

    // At 60 bpm the same 2 beats last 2 s, limited to 0.8 of the shorter shot (2.5 s).
    music.tempo = 60.0f;
    cuts = {CutSegment(0, 2.5f, -1), CutSegment(2.5f, 4, -1)};
    pieces = {Piece(8, 10.5f, 1), Piece(2, 6, 1)};
    out = Assign();
    EXPECT_EQ(out[0], wipe);
    EXPECT_FLOAT_EQ(cuts[0].end, 2.5f + 1.0f);
    EXPECT_FLOAT_EQ(cuts[1].start, 2.5f - 1.0f);
}

TEST_F(TransitionSelectorTest, PiecesSlideAwayFromTheEndOfTheirSection) {
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    // A 1-beat transition, 0.25 s from each side. The first piece ends 0.2 s before the video's end: it
    // can grow only 0.1 s there, so it moves its start back; the second starts 0.15 s after the video's
    // start and does the same at its end.
    pieces = {Piece(15.8f, 19.8f, 1), Piece(0.15f, 4.15f, 1)};
    auto out = Assign();
    ASSERT_NE(out[0], nullptr);
    EXPECT_FLOAT_EQ(pieces[0].end, 19.9f);
    EXPECT_FLOAT_EQ(pieces[0].start, 15.65f);
    EXPECT_FLOAT_EQ(pieces[1].start, 0.1f);
    EXPECT_FLOAT_EQ(pieces[1].end, 4.35f);
}

TEST_F(TransitionSelectorTest, SourceRoomLimitsMovingPicturesButNotPhotos) {
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    // 8 beats: 4 s, limited to 3.2 s by the shots.
    const CurvePoint<float> beats[] = {{0.0f, 8.0f}, {1.0f, 8.0f}};
    selector.SetDurationCurve(beats, 2);
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    // Video 0's piece 2.5-5.5 on a 4 s cut lies in the section 2-6: 1 s of footage to spare, 4/3 s on
    // the timeline, so at most 8/3 s of overlap.
    pieces = {Piece(2.5f, 5.5f, 0), Piece(0, 0, 2, true)};
    auto out = Assign();
    ASSERT_NE(out[0], nullptr);
    EXPECT_FLOAT_EQ(cuts[0].end, 4.0f + 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cuts[1].start, 4.0f - 4.0f / 3.0f);
    EXPECT_EQ(pieces[1].start, 0.0f); // photos are never widened in the source
    EXPECT_EQ(pieces[1].end, 0.0f);

    // A piece that fills its whole section has nothing to spare: a hard cut.
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    pieces = {Piece(2, 6, 0), Piece(0, 0, 2, true)};
    out = Assign();
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(cuts[0].end, 4.0f);

    // Two photos overlap by the full length the shots allow.
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    pieces = {Piece(0, 0, 2, true), Piece(0, 0, 2, true)};
    out = Assign();
    ASSERT_NE(out[0], nullptr);
    EXPECT_FLOAT_EQ(cuts[0].end, 5.6f);
}

TEST_F(TransitionSelectorTest, CutOrTransitionByLevelAndShotLength) {
    const CurvePoint<const char*> names[] = {{0.0f, "TRANSITION"}, {0.6f, "CUT"}, {1.0f, "CUT"}};
    selector.SetNameCurve(names, 3);
    selector.SetMinShotLength(2.0f); // beats: 1 s at 120 bpm
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    struct Case {
        const char* what;
        float level, firstShot;
        bool transition;
    } cases[] = {
        {"quiet music: a transition", 0.5f, 4.0f, true},
        {"loud music: a cut", 0.7f, 4.0f, false},
        {"a shot of exactly the minimum: a cut", 0.5f, 1.0f, false},
        {"a shot just above the minimum", 0.5f, 1.01f, true},
    };
    for (const Case& c : cases) {
        music.level = c.level;
        cuts = {CutSegment(0, c.firstShot, -1), CutSegment(c.firstShot, 4, -1)};
        pieces = {Piece(8, 8 + c.firstShot, 1), Piece(7, 11, 0)};
        auto out = Assign();
        EXPECT_EQ(out[0] != nullptr, c.transition) << c.what;
    }
    EXPECT_EQ(selector.CurrentName(), "TRANSITION");
}

TEST_F(TransitionSelectorTest, VeryShortTransitionsBecomeCuts) {
    selector.SetMinShotLength(0.0f);
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    // A 1-beat transition is limited to 0.8 of the first shot: 0.05 s is a cut, just above is not.
    for (auto [shot, transition] : {std::pair{0.0625f, false}, std::pair{0.0626f, true}}) {
        cuts = {CutSegment(0, shot, -1), CutSegment(shot, 4, -1)};
        pieces = {Piece(8, 8 + shot, 1), Piece(2, 6, 1)};
        auto out = Assign();
        EXPECT_EQ(out[0] != nullptr, transition) << shot;
    }
}

TEST_F(TransitionSelectorTest, JumpCutsGetAShortFade) {
    const CurvePoint<const char*> names[] = {{0.0f, "CUT"}, {1.0f, "CUT"}};
    selector.SetNameCurve(names, 2);
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    // Two pieces of video 0 inside the section 6-20: the slice the first ends in looks like the one the
    // second starts into. Softened by a 0.4 s fade.
    const CutSegment jumpFirst = Piece(6.5f, 10.5f, 0), jumpSecond = Piece(10.5f, 14.5f, 0);
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    pieces = {jumpFirst, jumpSecond};
    auto out = Assign();
    ASSERT_NE(out[0], nullptr);
    EXPECT_TRUE(IsFade(out[0]));
    EXPECT_EQ(std::count(selector.Pool().begin(), selector.Pool().end(), out[0]), 0);
    EXPECT_FLOAT_EQ(cuts[0].end, 4.2f);
    EXPECT_FLOAT_EQ(pieces[0].end, 10.7f);
    EXPECT_FLOAT_EQ(pieces[1].start, 10.3f);

    struct Case {
        const char* what;
        CutSegment first, second;
    } cuts_[] = {
        {"different looks", jumpFirst, Piece(15.5f, 19.5f, 0)},
        {"different videos", jumpFirst, Piece(10, 14, 1)},
        {"a photo", jumpFirst, Piece(0, 0, 2, true)},
    };
    for (const auto& c : cuts_) {
        cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
        pieces = {c.first, c.second};
        EXPECT_EQ(Assign()[0], nullptr) << c.what;
    }
    // Without a usable tempo there is no beat: no transition, but a jump cut is still softened.
    TransitionSelector always;
    always.AddTransition(Trans(destl::TRANS_WIPE));
    for (float tempo : {0.0f, -60.0f}) {
        music.tempo = tempo;
        always.Prepare(MusicDataRef(&music), testmusic::Videos(project));
        std::vector<TransitionPrototype> result;
        cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
        pieces = {Piece(6.5f, 10, 1), Piece(7, 11, 0)};
        always.AssignTransitions(cuts, pieces, result);
        EXPECT_EQ(result[0], nullptr);
        cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
        pieces = {jumpFirst, jumpSecond};
        always.AssignTransitions(cuts, pieces, result);
        EXPECT_TRUE(IsFade(result[1]));
    }
}

TEST_F(TransitionSelectorTest, FadesWhereThePaletteHasNone) {
    // An empty pool makes a fade of the computed length.
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    pieces = {Piece(8, 12, 1), Piece(2, 6, 1)};
    auto out = Assign();
    ASSERT_TRUE(IsFade(out[0]));
    EXPECT_FLOAT_EQ(cuts[0].end, 4.25f);

    // A name no prototype bears.
    selector.AddTransition(Trans(destl::TRANS_WIPE));
    const CurvePoint<const char*> names[] = {{0.0f, "IRIS"}, {1.0f, "IRIS"}};
    selector.SetNameCurve(names, 2);
    cuts = {CutSegment(0, 4, -1), CutSegment(4, 4, -1)};
    pieces = {Piece(8, 12, 1), Piece(2, 6, 1)};
    out = Assign();
    EXPECT_TRUE(IsFade(out[0]));
}

// The pool positions picked at the boundaries of one construction of n + 1 photo shots.
std::vector<int> Picks(TransitionSelector& selector, size_t n) {
    std::vector<CutSegment> cuts, pieces;
    for (size_t i = 0; i <= n; ++i) {
        cuts.emplace_back(4.0f * static_cast<float>(i), 4.0f, -1);
        pieces.push_back(Piece(0, 0, 2, true));
    }
    std::vector<TransitionPrototype> out;
    selector.AssignTransitions(cuts, pieces, out);
    std::vector<int> positions;
    for (const auto& p : out) {
        auto it = std::find(selector.Pool().begin(), selector.Pool().end(), p);
        positions.push_back(it == selector.Pool().end() ? -1
                                                        : static_cast<int>(it - selector.Pool().begin()));
    }
    return positions;
}

TEST_F(TransitionSelectorTest, NamedPicksTakeTheEntryAfterTheCounter) {
    const TransitionPrototype fade = Trans(destl::TRANS_FADE);
    const TransitionPrototype wipe1 = Trans(destl::TRANS_WIPE);
    const TransitionPrototype wipe2 = Trans(destl::TRANS_WIPE);
    const TransitionPrototype list[] = {fade, wipe1, wipe2};
    selector.AddTransitions(list, 3);
    const CurvePoint<const char*> names[] = {{0.0f, "WIPE"}, {1.0f, "WIPE"}};
    selector.SetNameCurve(names, 2);
    Prepare();
    // The counter runs 1, 2, 0, 1, ... after each pick; entry counter mod 2 of the two wipes.
    EXPECT_THAT(Picks(selector, 6), ElementsAre(2, 1, 1, 2, 1, 1));
}

TEST_F(TransitionSelectorTest, ShuffledPlayOrderCyclesThroughThePool) {
    std::vector<TransitionPrototype> pool;
    for (auto kind :
         {destl::TRANS_FADE, destl::TRANS_WIPE, destl::TRANS_IRIS, destl::TRANS_SLIDE, destl::TRANS_ZIGZAG}) {
        pool.push_back(Trans(kind));
    }
    selector.AddTransitions(pool.data(), 5);
    selector.SetShuffle(true);
    Prepare();
    for (uint32_t seed : {1u, 7470u, 12345u, 65534u}) {
        CrtSrand(seed);
        const std::vector<int> picks = Picks(selector, 15);
        ASSERT_EQ(picks.size(), 15u);
        EXPECT_NE(picks[0], 4) << "seed " << seed;
        for (size_t cycle = 0; cycle < 3; ++cycle) {
            std::set<int> seen(picks.begin() + 5 * cycle, picks.begin() + 5 * cycle + 5);
            EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4})) << "seed " << seed << " cycle " << cycle;
            if (cycle > 0) {
                EXPECT_NE(picks[5 * cycle], picks[5 * cycle - 1]) << "seed " << seed;
            }
        }
        // The same seed plays the same order.
        CrtSrand(seed);
        EXPECT_EQ(Picks(selector, 15), picks);
    }
    // Worked by hand from the generator's first draws under seed 1 (41, 18467, 6334, 26500, then 19169,
    // 15724, 11478, 29358): position i swaps with draw mod i, and the first cycle's seam swap undoes
    // a leading 4.
    CrtSrand(1);
    EXPECT_THAT(Picks(selector, 10), ElementsAre(1, 3, 0, 2, 4, 2, 1, 4, 0, 3));
}

TEST_F(TransitionSelectorTest, TwoShuffledEntriesAlternate) {
    const TransitionPrototype list[] = {Trans(destl::TRANS_FADE), Trans(destl::TRANS_WIPE)};
    selector.AddTransitions(list, 2);
    selector.SetShuffle(true);
    Prepare();
    CrtSrand(99);
    EXPECT_THAT(Picks(selector, 7), ElementsAre(0, 1, 0, 1, 0, 1, 0));
}

} // namespace
