/*
 * Checks the volume envelopes that Track::RenderVolumeEnvelope writes as a single mixer effect
 * with one "Vol" property on the track. Fade-out tracks hold full level and then fade at the end.
 * Sync-sound tracks ramp in and out at each clip. Music and sound-effect tracks follow each clip's
 * own fade points, gain and rate. Each key is compared as (seconds, value, interpolation), where 1
 * marks a ramp into the key and 0 a jump. Key times are measured from the start of the mixer node,
 * which covers the clips' overall span.
 */
#include <gtest/gtest.h>

#include <limits>

#include "des_probe.h"
#include "timeline/track.h"

using namespace destl;
using namespace destl_test;

namespace {

struct ClipSpec {
    float start, stop;
    // By default a clip plays at rate 1 with gain 1, and all fade points are 0, meaning no fade
    // positions are set.
    float rate = 1.0f;
    float fadeInStart = 0, fadeInEnd = 0, fadeOutStart = 0, fadeOutEnd = 0;
    float gain = 1.0f;
};

// Renders the envelope of a track of the given type and clips; returns the mixer node's "Vol" keys.
std::vector<Key> Envelope(int32_t type, const std::vector<ClipSpec>& clips, double volume = 1.0) {
    // Each call builds a fresh timeline, so earlier renders never add effects to this track.
    TrackOnTimeline t;
    Track track;
    track.SetType(type);
    track.SetVolume(volume);
    int32_t key = 0;
    for (const ClipSpec& c : clips) {
        SrcClip clip(L"a.wav", 0, c.stop - c.start, c.start, c.stop);
        clip.SetSortKey(key++);
        clip.SetRate(c.rate);
        clip.SetFadeInStart(c.fadeInStart);
        clip.SetFadeInEnd(c.fadeInEnd);
        clip.SetFadeOutStart(c.fadeOutStart);
        clip.SetFadeOutEnd(c.fadeOutEnd);
        clip.SetGain(c.gain);
        track.AddClip(clip);
    }
    EXPECT_EQ(track.RenderVolumeEnvelope(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
    // On an unexpected shape this returns no keys, so ExpectKeys fails on the count instead of
    // indexing into missing data.
    if (t.Track().effects.size() != 1) {
        ADD_FAILURE() << "expected one mixer";
        return {};
    }
    const DesNode& mixer = *t.Track().effects[0];
    EXPECT_EQ(mixer.subObject, CLSID_AudMixer);
    const auto* props = mixer.Properties();
    if (props == nullptr || props->size() != 1 || (*props)[0].name != L"Vol") {
        ADD_FAILURE() << "expected one Vol property";
        return {};
    }
    return Keys((*props)[0]);
}

TEST(FadeOutEnvelope, ConstantThenFadeOverTheLastPart) {
    // A 100-s clip holds full level until 90 and a 20-s clip until 17, so the fade lasts 10 s and
    // 3 s respectively. A final zero key follows 1 s after the end. At track volume 0, only a
    // single zero key is written.
    ExpectKeys(Envelope(TRACK_FADE_OUT, {{0, 100}}), {{0, 1, 0}, {90, 1, 0}, {100, 0, 1}, {101, 0, 0}});
    ExpectKeys(Envelope(TRACK_FADE_OUT, {{0, 20}}), {{0, 1, 0}, {17, 1, 0}, {20, 0, 1}, {21, 0, 0}});
    ExpectKeys(Envelope(TRACK_FADE_OUT, {{0, 100}}, 0.0), {{0, 0, 0}});
}

TEST(FadeOutEnvelope, SilentEndsAreSinglePrecision) {
    TrackOnTimeline t;
    Track track;
    track.SetType(TRACK_FADE_OUT);
    track.AddClip(SrcClip(L"a.wav", 0, 10, 0, 10));
    track.RenderVolumeEnvelope(t.timeline.Get(), t.track.Get(), &kOutput);
    const auto& values = (*t.Track().effects.at(0)->Properties())[0].values;
    ASSERT_EQ(values.size(), 4u);
    // The held-level keys are written as doubles and the silent end keys as floats.
    EXPECT_EQ(values[0].v.vt, VT_R8);
    EXPECT_EQ(values[1].v.vt, VT_R8);
    EXPECT_EQ(values[2].v.vt, VT_R4);
    EXPECT_EQ(values[3].v.vt, VT_R4);
}

// A 10-s clip ramps for 1 s at each end, a 1-s clip for 0.15 s, and a 100-s clip for 5 s. A 0.2-s
// clip has its ramps meet at 0.1 with no hold. At rate 2, the level halves to 0.5 and the ramp-out
// lasts 2 s. After a gap, the level holds 0 until the next clip, whose 8-s length gives 0.8-s
// ramps. An overlapping clip ramps up from the previous clip's end (10 to 11). A clip placed at
// 5–15 yields the same keys as one at 0–10.
TEST(AutoRampEnvelope, RampsAtEveryClip) {
    struct Case {
        const char* what;
        std::vector<ClipSpec> clips;
        std::vector<Key> keys;
    } cases[] = {
        {"one clip", {{0, 10}}, {{0, 0, 0}, {1, 1, 1}, {9, 1, 0}, {10, 0, 1}, {11, 0, 0}}},
        {"one second", {{0, 1}}, {{0, 0, 0}, {0.15, 1, 1}, {0.85, 1, 0}, {1, 0, 1}, {2, 0, 0}}},
        {"ramps meet", {{0, 0.2f}}, {{0, 0, 0}, {0.1, 1, 1}, {0.2, 0, 1}, {1.2, 0, 0}}},
        {"long clip", {{0, 100}}, {{0, 0, 0}, {5, 1, 1}, {95, 1, 0}, {100, 0, 1}, {101, 0, 0}}},
        {"stretched", {{0, 10, 2.0f}}, {{0, 0, 0}, {1, 0.5, 1}, {8, 0.5, 0}, {10, 0, 1}, {11, 0, 0}}},
        {"gap",
         {{0, 10}, {12, 20}},
         {{0, 0, 0},
          {1, 1, 1},
          {9, 1, 0},
          {10, 0, 1},
          {12, 0, 0},
          {12.8, 1, 1},
          {19.2, 1, 0},
          {20, 0, 1},
          {21, 0, 0}}},
        {"overlap starts at the previous end",
         {{0, 10}, {9, 20}},
         {{0, 0, 0}, {1, 1, 1}, {9, 1, 0}, {10, 0, 1}, {11, 1, 1}, {19, 1, 0}, {20, 0, 1}, {21, 0, 0}}},
        {"clip wholly under its predecessor adds nothing",
         {{0, 10}, {2, 5}},
         {{0, 0, 0}, {1, 1, 1}, {9, 1, 0}, {10, 0, 1}, {6, 0, 0}}},
        {"offset interval", {{5, 15}}, {{0, 0, 0}, {1, 1, 1}, {9, 1, 0}, {10, 0, 1}, {11, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectKeys(Envelope(TRACK_SYNC_SOUND, c.clips), c.keys);
    }
}

// A rate that is no usable speed counts as 1 for the level and for the ramp-out alike: the envelope is
// that of a clip at normal speed.
TEST(AutoRampEnvelope, AnUnusableRateCountsAsOne) {
    const std::vector<Key> normal = {{0, 0, 0}, {1, 1, 1}, {9, 1, 0}, {10, 0, 1}, {11, 0, 0}};
    for (float rate : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        ExpectKeys(Envelope(TRACK_SYNC_SOUND, {{0, 10, rate}}), normal);
    }
}

// Each ClipSpec gives rate, fade-in start, fade-in end, fade-out start, fade-out end and gain. A
// fade-in ends with a ramp key (1) and a fade-out ramps to 0. When the fade-in start and end are
// both 0, the level is set at once. When all points are 0, the clip stays silent. Gain scales the
// level and rate divides it, so 0.9 at rate 2 gives 0.45. Fade-out points past the clip's stop are
// pulled back to it, which gives a jump to 0 at 10. A fade-out start of 1, before the fade-in end
// at 4, moves to 4, so the level ramps straight down to 8.
TEST(PointEnvelope, FollowsTheFadePointsOfEachClip) {
    struct Case {
        const char* what;
        int32_t type;
        std::vector<ClipSpec> clips;
        std::vector<Key> keys;
    } cases[] = {
        {"fade in and out",
         TRACK_MUSIC,
         {{0, 30, 1, 0, 2, 27, 30}},
         {{0, 0, 0}, {2, 1, 1}, {27, 1, 0}, {30, 0, 1}, {31, 0, 0}}},
        {"no fades", TRACK_MUSIC, {{0, 30, 1, 0, 0, 30, 30}}, {{0, 1, 0}, {30, 0, 0}, {31, 0, 0}}},
        {"silent clip", TRACK_MUSIC, {{0, 30}}, {{0, 0, 0}, {31, 0, 0}}},
        {"gain", TRACK_SOUND_FX, {{0, 30, 1, 0, 0, 30, 30, 0.9f}}, {{0, 0.9, 0}, {30, 0, 0}, {31, 0, 0}}},
        {"stretched gain",
         TRACK_MUSIC,
         {{0, 30, 2, 0, 0, 30, 30, 0.9f}},
         {{0, 0.45, 0}, {30, 0, 0}, {31, 0, 0}}},
        {"points beyond the end are pulled back",
         TRACK_MUSIC,
         {{0, 10, 1, 0, 2, 40, 50}},
         {{0, 0, 0}, {2, 1, 1}, {10, 0, 0}, {11, 0, 0}}},
        {"fade-out start before the fade-in end moves up",
         TRACK_MUSIC,
         {{0, 10, 1, 0, 4, 1, 8}},
         {{0, 0, 0}, {4, 1, 1}, {8, 0, 1}, {11, 0, 0}}},
        {"late fade-in after a gap",
         TRACK_MUSIC,
         {{0, 10, 1, 2, 4, 8, 10}},
         {{0, 0, 0}, {2, 0, 0}, {4, 1, 1}, {8, 1, 0}, {10, 0, 1}, {11, 0, 0}}},
        {"second clip without fade-in jumps to its level",
         TRACK_MUSIC,
         {{0, 10, 1, 0, 0, 10, 10}, {10, 20, 1, 0, 0, 8, 10}},
         {{0, 1, 0}, {10, 0, 0}, {10, 1, 0}, {18, 1, 0}, {20, 0, 1}, {21, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectKeys(Envelope(c.type, c.clips), c.keys);
    }
}

TEST(VolumeEnvelope, MixerSpansTheSortedClipsAndEffectsOnlyTrackGetsNone) {
    TrackOnTimeline t;
    Track track;
    track.SetType(TRACK_MUSIC);
    SrcClip late(L"b.wav", 0, 5, 20, 25);
    late.SetSortKey(1);
    SrcClip early(L"a.wav", 0, 5, 3, 8);
    early.SetSortKey(0);
    track.AddClip(late);
    track.AddClip(early);
    track.RenderVolumeEnvelope(t.timeline.Get(), t.track.Get(), &kOutput);
    const DesNode& mixer = *t.Track().effects.at(0);
    // The mixer runs from the earliest start (3 s) to the latest stop (25 s), in 100-ns units,
    // even though the later clip was added first.
    EXPECT_EQ(mixer.start, 30000000);
    EXPECT_EQ(mixer.stop, 250000000);

    TrackOnTimeline u;
    Track effectsOnly;
    effectsOnly.SetType(TRACK_MUSIC);
    effectsOnly.AddEffect(VideoEffect());
    // A track with effects but no clips still succeeds but gets no mixer.
    EXPECT_EQ(effectsOnly.RenderVolumeEnvelope(u.timeline.Get(), u.track.Get(), &kOutput), S_OK);
    EXPECT_TRUE(u.Track().effects.empty());
}

} // namespace
