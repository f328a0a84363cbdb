/*
 * Checks how SoundFX turns cues into sound clips. AddCues divides cue positions and fades by the
 * timescale into fractions of a span, while media times stay in seconds. MakeClips places each cue
 * between the span's start and stop, cuts it at the limit and appends a SrcClip. The helpers run
 * both calls for one cue over 10 s to 20 s, so fraction 0.25 lands at 12.5 s.
 * KLEffectParam::ScheduleSound is checked along the same path for an effect and its child, and
 * SmpteToSeconds is checked on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "effects/sound_fx.h"
#include "timeline/kl_effect_param.h"

using destl::SrcClip;

namespace {

struct Expected {
    float start, stop, mediaStart, mediaStop;
    float fadeInEnd, fadeOutStart;
};

void ExpectClip(const SrcClip& clip, const Expected& e) {
    EXPECT_FLOAT_EQ(clip.GetStart(), e.start);
    EXPECT_FLOAT_EQ(clip.GetStop(), e.stop);
    EXPECT_FLOAT_EQ(clip.GetMediaStart(), e.mediaStart);
    EXPECT_FLOAT_EQ(clip.GetMediaStop(), e.mediaStop);
    // Fades are in clip time: the fade-in starts at 0 and the fade-out ends at the clip's length,
    // stop minus start.
    EXPECT_EQ(clip.GetFadeInStart(), 0.0f);
    EXPECT_FLOAT_EQ(clip.GetFadeInEnd(), e.fadeInEnd);
    EXPECT_FLOAT_EQ(clip.GetFadeOutStart(), e.fadeOutStart);
    EXPECT_FLOAT_EQ(clip.GetFadeOutEnd(), e.stop - e.start);
    EXPECT_EQ(clip.GetKind(), destl::CLIP_SOUND);
}

// One cue in fractions (timescale 1), with the given overrides.
SoundCueSpec Cue(float stop = 0.75f, float mediaStart = 0.0f, float mediaStop = 100.0f, float pitch = 0.0f) {
    // The fields in order are file, start, fade-in, fade-out, stop, media start, media stop, pitch
    // and volume.
    return SoundCueSpec{L"whoosh.wav", 0.25f, 0.0f, 0.0f, stop, mediaStart, mediaStop, pitch, 0.5f};
}

std::vector<SrcClip> Clips(const SoundCueSpec& spec, float limit = 60.0f, float a = 10.0f, float b = 20.0f) {
    SoundFX fx(L"/styles/data/", 1.0f);
    fx.AddCues(1, &spec);
    std::vector<SrcClip> clips;
    fx.MakeClips(clips, a, b, limit);
    return clips;
}

TEST(SoundFX, CuesBecomeSoundEffectClips) {
    struct Case {
        const char* what;
        SoundCueSpec spec;
        float limit;
        Expected clip;
    } cases[] = {
        {"plain", Cue(), 60.0f, {12.5f, 17.5f, 0.0f, 5.0f, 0.0f, 5.0f}},
        {"short piece", Cue(0.75f, 0.0f, 3.0f), 60.0f, {12.5f, 15.5f, 0.0f, 3.0f, 0.0f, 3.0f}},
        {"stop before start", Cue(-1.0f, 2.0f, 6.0f), 60.0f, {12.5f, 16.5f, 2.0f, 6.0f, 0.0f, 4.0f}},
        {"limit", Cue(), 14.0f, {12.5f, 14.0f, 0.0f, 1.5f, 0.0f, 1.5f}},
        {"pitch up", Cue(0.75f, 0.0f, 100.0f, 1.0f), 60.0f, {12.5f, 17.5f, 0.0f, 10.0f, 0.0f, 5.0f}},
        {"pitch down", Cue(0.75f, 0.0f, 100.0f, -1.0f), 60.0f, {12.5f, 17.5f, 0.0f, 2.5f, 0.0f, 5.0f}},
        {"no media limit", Cue(0.75f, 1.0f, -1.0f), 60.0f, {12.5f, 17.5f, 1.0f, 6.0f, 0.0f, 5.0f}},
    };
    // Traces over 10 s to 20 s: 0.25 to 0.75 is 12.5 s to 17.5 s. A 3 s media piece ends the clip
    // at 15.5 s. With stop before start, the 2 s to 6 s piece sets the length, 4 s. Limit 14 cuts
    // at 14 s, leaving 1.5 s of media. Pitch 1 reads 10 s of media in 5 s and pitch -1 reads 2.5
    // s. Media stop -1 runs from 1 s for the clip's 5 s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SrcClip> clips = Clips(c.spec, c.limit);
        ASSERT_EQ(clips.size(), 1u);
        ExpectClip(clips[0], c.clip);
        EXPECT_EQ(clips[0].GetName().Str(), L"/styles/data/whoosh.wav");
        EXPECT_EQ(clips[0].GetGain(), 0.5f);
    }
}

TEST(SoundFX, FadesThatOverlapMeetInTheMiddle) {
    // A 3 s clip on a 10 s span asking for 2 s fades each: both shrink to 1.5 s.
    SoundCueSpec spec{L"a.wav", 0.25f, 0.2f, 0.2f, 0.75f, 0.0f, 3.0f, 0.0f, 1.0f};
    std::vector<SrcClip> clips = Clips(spec);
    ASSERT_EQ(clips.size(), 1u);
    ExpectClip(clips[0], {12.5f, 15.5f, 0.0f, 3.0f, 1.5f, 1.5f});

    // Here start 0 and stop 1 give 10 s of clip and media, so the 1 s and 2 s fades fit and the
    // fade-out starts at 10 - 2 = 8 s.
    SoundCueSpec room{L"a.wav", 0.0f, 0.1f, 0.2f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    clips = Clips(room);
    ASSERT_EQ(clips.size(), 1u);
    ExpectClip(clips[0], {10.0f, 20.0f, 0.0f, 10.0f, 1.0f, 8.0f});
}

TEST(SoundFX, TimescaleTurnsCuePositionsIntoFractions) {
    SoundFX fx(L"/d/", 4.0f);
    SoundCueSpec specs[] = {{L"a.wav", 1.0f, 0.5f, 0.25f, 3.0f, 1.0f, 2.0f, 0.5f, 0.8f},
                            {L"b.wav", 0.0f, 0.0f, 0.0f, 4.0f, 0.0f, -1.0f, 0.0f, 1.0f}};
    fx.AddCues(2, specs);
    // Counts of 0 and -1 add nothing, leaving only the two cues of the first call.
    fx.AddCues(0, specs);
    fx.AddCues(-1, specs);
    ASSERT_EQ(fx.GetCues().size(), 2u);
    const SoundCue& cue = fx.GetCues()[0];
    EXPECT_EQ(cue.start, 0.25f);
    EXPECT_EQ(cue.stop, 0.75f);
    EXPECT_EQ(cue.fadeIn, 0.125f);
    EXPECT_EQ(cue.fadeOut, 0.0625f);
    EXPECT_EQ(cue.mediaStart, 1.0f) << "media times stay in seconds";
    EXPECT_EQ(cue.mediaStop, 2.0f);
    EXPECT_EQ(cue.pitch, 0.5f);
    EXPECT_EQ(cue.volume, 0.8f);
    EXPECT_EQ(fx.GetCues()[1].file, L"b.wav");

    std::vector<SrcClip> clips;
    SoundFX(L"/d/", 1.0f).MakeClips(clips, 0.0f, 10.0f, 10.0f);
    EXPECT_TRUE(clips.empty()) << "no cues, no clips";

    SoundFX zero(L"/d/", 0.0f);
    zero.AddCues(2, specs);
    EXPECT_TRUE(zero.GetCues().empty()) << "a timescale of 0 gives no positions";
}

TEST(SoundFX, ClipsKeepCueOrderAndDropWhatEndsBeforeItStarts) {
    SoundFX fx(L"/d/", 1.0f);
    // Clips follow cue order, not time order: late.wav is first in the specs, so its clip comes
    // first.
    SoundCueSpec specs[] = {{L"late.wav", 0.8f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f},
                            {L"early.wav", 0.1f, 0.0f, 0.0f, 0.2f, 0.0f, -1.0f, 0.0f, 1.0f}};
    fx.AddCues(2, specs);
    std::vector<SrcClip> clips;
    fx.MakeClips(clips, 0.0f, 10.0f, 60.0f);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].GetName().Str(), L"/d/late.wav");
    EXPECT_EQ(clips[1].GetName().Str(), L"/d/early.wav");

    // With the production ending at 5 s the late cue no longer fits at all.
    clips.clear();
    fx.MakeClips(clips, 0.0f, 10.0f, 5.0f);
    // late.wav would start at 8 s, past the 5 s limit, so it is dropped; early.wav at 1 s to 2 s
    // stays.
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].GetName().Str(), L"/d/early.wav");
}

// Numbers that are finite in the file but overflow once placed make no clip: a timeline never holds an
// infinite time or gain.
TEST(SoundFX, CuesWhoseNumbersOverflowMakeNoClip) {
    // 3e38 times the 10 s span exceeds the float range, whether as a start or as a fade; pitch 200
    // overflows the media rate that pitch 1 doubles.
    const float big = 3e38f;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        SoundCueSpec spec;
    } cases[] = {
        {"start", {L"a.wav", big, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f}},
        {"pitch", {L"a.wav", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 200.0f, 1.0f}},
        {"gain", {L"a.wav", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, inf}},
        {"fade", {L"a.wav", 0.0f, big, big, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Clips(c.spec, 60.0f, 0.0f, 10.0f).empty());
    }
}

TEST(SoundFX, EffectsScheduleTheirSoundsWithinTheLimit) {
    auto fx = std::make_shared<SoundFX>(L"/d/", 1.0f);
    SoundCueSpec spec{L"hit.wav", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    fx->AddCues(1, &spec);
    KLEffectParam effect(MakeGuid("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}"), 0);
    effect.SetFractions(0.5, 1.0);
    effect.SetSoundHook(fx);
    // child is copied before AddChild, so it keeps the shared sound hook and has no children of
    // its own.
    KLEffectParam child = effect;
    child.SetFractions(0.0, 0.5);
    effect.AddChild(child);
    std::vector<SrcClip> clips;
    // Both spans are fractions of the 10 s to 20 s passed in. The parent's 0.5 to 1 is 15 s to 20
    // s, cut at the 18 s limit, and the child's 0 to 0.5 is 10 s to 15 s. The parent's clip comes
    // first.
    effect.ScheduleSound(clips, 10.0f, 20.0f, 18.0f);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].GetStart(), 15.0f);
    EXPECT_EQ(clips[0].GetStop(), 18.0f);
    EXPECT_EQ(clips[1].GetStart(), 10.0f);
    EXPECT_EQ(clips[1].GetStop(), 15.0f);
}

TEST(SmpteToSeconds, ReadsFramesOfAThirtiethOfASecond) {
    // The whole part is seconds and the two digits after the point are frames: 2.15 is 2 s plus
    // 15/30 s, and 0.30 is 30 frames, 1 s.
    EXPECT_NEAR(SmpteToSeconds(2.15), 2.5, 1e-9);
    EXPECT_NEAR(SmpteToSeconds(0.30), 1.0, 1e-9);
    EXPECT_EQ(SmpteToSeconds(3.0), 3.0);
    // The factor is twelve threes, not exactly 10/3.
    EXPECT_EQ(SmpteToSeconds(0.5), 0.5 * 3.333333333333);
}

} // namespace
