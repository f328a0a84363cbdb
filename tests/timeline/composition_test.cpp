/*
 * Checks the Composition and Track timeline model: how overlapping clips are spread over extra
 * tracks, how Finalize sets cut points and each effect's swap flag, first-fit layout of loose
 * clips, and emptiness and track removal. Clips are built from compact specs (start, stop, sort
 * key) and read back as (start, stop) spans per track, so each expectation is a nested list of
 * spans. Tracks and clips are addressed by 1-based index through GetTrack and GetClip.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "des_probe.h"
#include "timeline/composition.h"
#include "timeline/trans_param.h"

using namespace destl;
using namespace destl_test;

namespace {

// Start and stop are timeline seconds. The key is the clip's sort key, which SplitOverlaps uses to
// keep clips together or keep them in place.
struct ClipSpec {
    float start, stop;
    int32_t key;
};

SrcClip MakeClip(const ClipSpec& c) {
    // The clip's start and stop come from the spec, and SpansOf reads them back through GetStart
    // and GetStop.
    SrcClip clip(L"m.wav", 0, c.stop - c.start, c.start, c.stop);
    clip.SetSortKey(c.key);
    return clip;
}

Track TrackOf(int32_t type, const std::vector<ClipSpec>& clips) {
    Track t;
    t.SetType(type);
    for (const ClipSpec& c : clips) {
        t.AddClip(MakeClip(c));
    }
    return t;
}

using Spans = std::vector<std::pair<float, float>>;

// Each track's clips as (start, stop), in track order.
std::vector<Spans> SpansOf(const Composition& comp) {
    std::vector<Spans> out;
    // Indices run from 1 through TrackCount, as GetTrack expects.
    for (unsigned i = 1; i <= comp.TrackCount(); ++i) {
        Track t;
        comp.GetTrack(t, i);
        Spans spans;
        for (unsigned j = 1; j <= t.ClipCount(); ++j) {
            SrcClip c;
            t.GetClip(c, j);
            spans.emplace_back(c.GetStart(), c.GetStop());
        }
        out.push_back(spans);
    }
    return out;
}

// In the chain case, 0–10 and 19–30 do not meet, so they share track 1, while 9–20 and 29–40
// alternate onto track 2. Music tracks expect a second track even when nothing moves onto it, as
// the empty {} shows, whereas video and sound-effect tracks expect only one. An overlap of 0.03 s
// does not split the clips but 0.05 s does. Clips that share a sort key, or whose key is -1, are
// never split.
TEST(SplitOverlaps, RunsAreSpreadOverTwoThreeAndFourTracks) {
    struct Case {
        const char* what;
        int32_t type;
        std::vector<ClipSpec> clips;
        std::vector<Spans> expected;
    } cases[] = {
        {"chain of overlaps on a music track",
         TRACK_MUSIC,
         {{0, 10, 0}, {9, 20, 1}, {19, 30, 2}, {29, 40, 3}},
         {{{0, 10}, {19, 30}}, {{9, 20}, {29, 40}}}},
        {"three clips over one another",
         TRACK_SYNC_SOUND,
         {{0, 10, 0}, {5, 15, 1}, {8, 20, 2}},
         {{{0, 10}}, {{5, 15}}, {{8, 20}}}},
        {"four clips over one another",
         TRACK_SYNC_SOUND,
         {{0, 20, 0}, {2, 20, 1}, {4, 20, 2}, {6, 20, 3}},
         {{{0, 20}}, {{2, 20}}, {{4, 20}}, {{6, 20}}}},
        {"an overlap of 0.03 s is none",
         TRACK_MUSIC,
         {{0, 10, 0}, {9.97f, 20, 1}},
         {{{0, 10}, {9.97f, 20}}, {}}},
        {"an overlap of 0.05 s is one",
         TRACK_MUSIC,
         {{0, 10, 0}, {9.95f, 20, 1}},
         {{{0, 10}}, {{9.95f, 20}}}},
        {"a shared sort key stays together", TRACK_MUSIC, {{0, 10, 0}, {5, 15, 0}}, {{{0, 10}, {5, 15}}, {}}},
        {"sort key -1 never moves", TRACK_MUSIC, {{0, 10, -1}, {5, 15, -1}}, {{{0, 10}, {5, 15}}, {}}},
        {"video tracks are left alone", TRACK_VIDEO, {{0, 10, 0}, {5, 15, 1}}, {{{0, 10}, {5, 15}}}},
        {"sound effects are left alone", TRACK_SOUND_FX, {{0, 10, 0}, {5, 15, 1}}, {{{0, 10}, {5, 15}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composition comp;
        comp.AddTrack(TrackOf(c.type, c.clips));
        comp.SplitOverlaps();
        EXPECT_EQ(SpansOf(comp), c.expected);
        // The walk always ends idle, so a second composition splits the same way.
        Composition again;
        again.AddTrack(TrackOf(c.type, c.clips));
        again.SplitOverlaps();
        EXPECT_EQ(SpansOf(again), c.expected);
    }
}

// Here the second track already exists: it holds a fade effect but no clips. The overlapping clip
// 9–20 is expected to land on that track, and no third track is created.
TEST(SplitOverlaps, TwoTrackVideoCompositionAlternatesOntoTheTransitionTrack) {
    Composition comp;
    comp.AddTrack(TrackOf(TRACK_VIDEO, {{0, 10, 0}, {9, 20, 1}, {19, 30, 2}}));
    Track transitions;
    VideoEffect fade;
    fade.SetStart(9);
    fade.SetStop(10);
    fade.SetParam(TransParam(TRANS_FADE));
    transitions.AddEffect(fade);
    comp.AddTrack(transitions);
    comp.SplitOverlaps();
    EXPECT_EQ(SpansOf(comp), (std::vector<Spans>{{{0, 10}, {19, 30}}, {{9, 20}}}));
}

// Back-to-back clips give edges 0, 10, 10 and 20. The two edges at 10 cancel, so only 0 and 20 are
// cut points. Overlapping clips keep all four edges. In the expected flags, both effects in the
// back-to-back case keep their flag, while both effects in the overlapping case flip theirs. In
// the single-clip case, the effects touching only the start (0–3) or only the end (5–8) flip, and
// the effect spanning 2–6 keeps its flag.
TEST(TrackFinalize, CutPointsAndSwapInputs) {
    struct EffectCase {
        float start, stop;
        bool before, after;
    };
    struct Case {
        const char* what;
        std::vector<ClipSpec> clips;
        std::vector<float> cuts;
        std::vector<EffectCase> effects;
    } cases[] = {
        {"back to back", {{0, 10, 0}, {10, 20, 1}}, {0, 20}, {{10, 11, true, true}, {9, 10, false, false}}},
        {"overlapping",
         {{0, 10, 0}, {9, 20, 1}},
         {0, 9, 10, 20},
         {{9, 10, true, false}, {8.5f, 9, false, true}}},
        {"single clip",
         {{0, 8, 0}},
         {0, 8},
         {{0, 3, true, false}, {5, 8, false, true}, {2, 6, true, true}, {2, 6, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track t = TrackOf(TRACK_VIDEO, c.clips);
        for (const EffectCase& e : c.effects) {
            VideoEffect v;
            v.SetStart(e.start);
            v.SetStop(e.stop);
            v.SetSwapInputs(e.before);
            t.AddEffect(v);
        }
        t.Finalize();
        EXPECT_EQ(t.CutPoints(), c.cuts);
        // Effects come back sorted stably by start.
        std::vector<EffectCase> sorted = c.effects;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const EffectCase& a, const EffectCase& b) { return a.start < b.start; });
        for (unsigned i = 0; i < sorted.size(); ++i) {
            VideoEffect v;
            ASSERT_TRUE(t.GetEffect(v, i + 1));
            EXPECT_EQ(v.GetStart(), sorted[i].start);
            EXPECT_EQ(v.GetSwapInputs(), sorted[i].after) << "effect at " << sorted[i].start;
        }
    }
}

TEST(TrackFinalize, CoincidingEdgesCancelInPairs) {
    // The stop at 10 and the start at 10.0005 are close enough to count as coinciding edges and
    // cancel as a pair, which leaves only the outer edges 0 and 10.0008.
    Track t = TrackOf(TRACK_VIDEO, {{0, 10.0f, 0}, {10.0005f, 10.0008f, 1}});
    t.Finalize();
    ASSERT_EQ(t.CutPoints().size(), 2u);
    EXPECT_EQ(t.CutPoints()[0], 0.0f);
    EXPECT_EQ(t.CutPoints()[1], 10.0008f);
}

TEST(TrackFinalize, EffectsSortStablyByStart) {
    Track t;
    for (auto [start, swap] : {std::pair{4.0f, false}, {1.5f, true}, {1.5f, false}}) {
        VideoEffect v;
        v.SetStart(start);
        v.SetStop(start + 1);
        v.SetSwapInputs(swap);
        t.AddEffect(v);
    }
    // The two effects at 1.5 must keep their insertion order (true before false), which only a
    // stable sort guarantees.
    t.Finalize(); // no clips, no cut points: the flags stay
    VideoEffect a, b, c;
    t.GetEffect(a, 1);
    t.GetEffect(b, 2);
    t.GetEffect(c, 3);
    EXPECT_EQ(a.GetStart(), 1.5f);
    EXPECT_TRUE(a.GetSwapInputs());
    EXPECT_EQ(b.GetStart(), 1.5f);
    EXPECT_FALSE(b.GetSwapInputs());
    EXPECT_EQ(c.GetStart(), 4.0f);
}

// The existing sound-effect track is free from 0 to 12 but is still not used. Clip 0–5 opens track
// 2 and clip 3–8 opens track 3. Clip 6–9 fits after 0–5 on track 2. Clip 8–12 overlaps 6–9 and
// touches the end of 3–8 at 8, yet it still opens track 4.
TEST(LayoutClips, FirstFitOntoNewTracksOnly) {
    Composition comp;
    comp.AddTrack(TrackOf(TRACK_SOUND_FX, {{100, 101, 0}})); // not used by the layout
    std::vector<SrcClip> clips;
    for (ClipSpec c : std::vector<ClipSpec>{{0, 5, 0}, {3, 8, 1}, {6, 9, 2}, {8, 12, 3}}) {
        clips.push_back(MakeClip(c));
    }
    comp.LayoutClips(clips, TRACK_SOUND_FX);
    EXPECT_EQ(SpansOf(comp), (std::vector<Spans>{{{100, 101}}, {{0, 5}, {6, 9}}, {{3, 8}}, {{8, 12}}}));
    Track t;
    comp.GetTrack(t, 4);
    EXPECT_EQ(t.GetType(), TRACK_SOUND_FX);
}

// A track with no clips counts as empty, but an effects-only track does not. RemoveEmptyTracks
// therefore drops the two bare video tracks and keeps the music track and the effects-only track,
// so index 3 no longer exists.
TEST(Composition, EmptinessAndRemovingEmptyTracks) {
    Composition comp;
    EXPECT_TRUE(comp.IsEmpty());
    comp.AddTrackOfType(TRACK_VIDEO);
    EXPECT_TRUE(comp.IsEmpty());
    comp.AddTrack(TrackOf(TRACK_MUSIC, {{0, 1, 0}}));
    comp.AddTrackOfType(TRACK_VIDEO);
    Track effectsOnly;
    effectsOnly.AddEffect(VideoEffect());
    comp.AddTrack(effectsOnly);
    EXPECT_FALSE(comp.IsEmpty());
    comp.RemoveEmptyTracks();
    ASSERT_EQ(comp.TrackCount(), 2u);
    Track t;
    comp.GetTrack(t, 1);
    EXPECT_EQ(t.GetType(), TRACK_MUSIC);
    comp.GetTrack(t, 2);
    EXPECT_EQ(t.EffectCount(), 1u);
    EXPECT_FALSE(comp.GetTrack(t, 3));

    Composition withEffect;
    withEffect.AddTrackOfType(TRACK_VIDEO);
    // An effect added to the composition itself is also enough to make it non-empty.
    withEffect.AddEffect(VideoEffect());
    EXPECT_FALSE(withEffect.IsEmpty());
}

TEST(Composition, TrackReferencesSurviveLaterTracks) {
    Composition comp;
    // The test holds this reference across 100 later insertions and then writes through it, so
    // track storage must not move tracks that already exist.
    Track& first = comp.AddTrackOfType(TRACK_SOUND_FX);
    for (int i = 0; i < 100; ++i) {
        comp.AddTrackOfType(TRACK_SOUND_FX);
    }
    first.AddClip(MakeClip({0, 1, 0}));
    Track t;
    comp.GetTrack(t, 1);
    EXPECT_EQ(t.ClipCount(), 1u);
}

TEST(Track, RefusesClipsWithoutAName) {
    Track t;
    // A clip with no name or an empty name is refused with false and is not counted.
    EXPECT_FALSE(t.AddClip(SrcClip()));
    EXPECT_FALSE(t.AddClip(SrcClip(L"")));
    EXPECT_TRUE(t.AddClip(SrcClip(L"a")));
    EXPECT_EQ(t.ClipCount(), 1u);
}

} // namespace
