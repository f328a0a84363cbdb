/*
 * Tests how a source clip renders onto a timeline track. The clip's name and kind decide between a
 * colour source and a media file, which media times are written, and the stretch mode. In a
 * full-height output render, a slowed video clip also gets a slow-motion multi-effect whose factor
 * is timeline span over media span. Further cases cover user ids, clip effects, sorting, copying
 * with owned parameters, and name conversion from narrow strings in the current code page.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "des_probe.h"
#include "platform/win32/code_page.h"
#include "timeline/src_clip.h"
#include "timeline/trans_param.h"

using namespace destl;
using namespace destl_test;

namespace {

// SlowMotion finds the slow-motion effect among a track's effects by this sub-object GUID.
constexpr GUID kMultiEffect = MakeGuid("{AA478751-468A-41AB-9D97-263B6580FE8C}");

// The constructor takes the name, media start and stop, and timeline start and stop, all in
// seconds. The kind is set afterwards.
SrcClip Clip(const wchar_t* name, int32_t kind, float mediaStart, float mediaStop, float start, float stop) {
    SrcClip clip(name, mediaStart, mediaStop, start, stop);
    clip.SetKind(kind);
    return clip;
}

// Only the exact name "Color" makes a colour source. It gets no media name and no media times, and
// start 2 s becomes 20000000. The colour goes in as a VT_I4 property at time 0 with jump
// interpolation.
TEST(SrcClipRender, ColorClipIsAColourSourceWithItsColourAndNoMediaTimes) {
    TrackOnTimeline t(720, 576);
    SrcClip clip = Clip(L"Color", CLIP_VIDEO, 0, 1, 2, 6); // slowed, in a PAL frame: still no slow motion
    clip.SetColor(0x123456);
    ASSERT_EQ(clip.Render(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
    ASSERT_EQ(t.Track().sources.size(), 1u);
    const DesNode& src = *t.Track().sources[0];
    EXPECT_TRUE(src.hasSubObject);
    EXPECT_EQ(src.subObject, CLSID_ColorSource);
    EXPECT_TRUE(src.mediaName.IsNull());
    EXPECT_FALSE(src.hasMediaTimes);
    EXPECT_EQ(src.start, 20000000);
    EXPECT_EQ(src.stop, 60000000);
    ASSERT_NE(FindProperty(src, L"Color"), nullptr);
    const DesValue& v = FindProperty(src, L"Color")->values.at(0);
    EXPECT_EQ(v.v.vt, VT_I4);
    EXPECT_EQ(v.v.lVal, 0x123456);
    EXPECT_EQ(v.rt, 0);
    EXPECT_EQ(v.dwInterp, DEXTERF_JUMP);
    EXPECT_TRUE(t.Track().effects.empty());
}

// The name match is case-sensitive, so "color" renders as a media file with media times.
TEST(SrcClipRender, LowerCaseColorIsAMediaFile) {
    TrackOnTimeline t;
    ASSERT_EQ(Clip(L"color", CLIP_VIDEO, 0, 1, 0, 1).Render(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
    const DesNode& src = *t.Track().sources.at(0);
    EXPECT_FALSE(src.hasSubObject);
    EXPECT_EQ(src.mediaName.Str(), L"color");
    EXPECT_TRUE(src.hasMediaTimes);
}

// Media times written for each kind, including the one-frame rule of video pieces at 25 fps.
TEST(SrcClipRender, MediaTimesByKind) {
    // At 25 fps a frame is 0.04 s. A video span of 0.02 s is shorter, so the stop becomes start
    // plus 1 ms: 20000000 + 10000. A 0.05 s span is kept as given.
    struct Case {
        int32_t kind;
        float mediaStart, mediaStop;
        bool hasTimes;
        REFERENCE_TIME mstart, mstop;
        int stretch;
    } cases[] = {
        {CLIP_VIDEO, 2.0f, 2.02f, true, 20000000, 20010000, RESIZEF_STRETCH}, // under one frame: 1 ms
        {CLIP_VIDEO, 2.0f, 2.05f, true, 20000000, 20500000, RESIZEF_STRETCH},
        {CLIP_UNSET, 0.0f, 0.02f, true, 0, 10000, RESIZEF_STRETCH},
        {77, 0.0f, 0.02f, true, 0, 10000, RESIZEF_STRETCH},                   // unknown kinds as video
        {CLIP_MUSIC, 2.0f, 2.02f, true, 20000000, 20200000, RESIZEF_STRETCH}, // kept however short
        {CLIP_SOUND, 2.0f, 2.02f, true, 20000000, 20200000, RESIZEF_STRETCH},
        {CLIP_STILL, 2.0f, 2.02f, false, 0, 0, RESIZEF_PRESERVEASPECTRATIO},
    };
    // Unset and unknown kinds follow the video rule, music and sound keep even short spans, and a
    // still writes no media times and preserves aspect ratio.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TrackOnTimeline t;
        ASSERT_EQ(Clip(L"a.avi", c.kind, c.mediaStart, c.mediaStop, 0, 4)
                      .Render(t.timeline.Get(), t.track.Get(), &kOutput),
                  S_OK);
        const DesNode& src = *t.Track().sources.at(0);
        EXPECT_EQ(src.hasMediaTimes, c.hasTimes);
        EXPECT_EQ(src.mediaStart, c.mstart);
        // 2.02f is not exact in binary, so the 100 ns stop may be off by one unit.
        EXPECT_NEAR(static_cast<double>(src.mediaStop), static_cast<double>(c.mstop), 1.0); // float seconds
        EXPECT_EQ(src.stretchMode, c.stretch);
    }
}

// The group is built with a rate of 0, and the 1.5 s stop is written as 15000000.
TEST(SrcClipRender, OneFrameRuleIsSkippedWhenTheGroupReportsNoRate) {
    TrackOnTimeline t(320, 240, 0.0);
    ASSERT_EQ(Clip(L"a.avi", CLIP_VIDEO, 1.0f, 1.5f, 0, 4).Render(t.timeline.Get(), t.track.Get(), &kOutput),
              S_OK);
    EXPECT_EQ(t.Track().sources.at(0)->mediaStop, 15000000);
}

// Returns the first track effect carrying the multi-effect sub-object, or null when there is none.
const DesNode* SlowMotion(const DesNode& track) {
    for (const auto& e : track.effects) {
        if (e->hasSubObject && e->subObject == kMultiEffect) {
            return e.Get();
        }
    }
    return nullptr;
}

// When a slowed video piece gets the multi-effect's slow motion.
TEST(SrcClipRender, SlowMotionOnlyForSlowedVideoInFullHeightOutputWithoutPreview) {
    // Each case slows a span of 0 to mediaStop into 3 to 5 s. The effect appears only for video in
    // the output context at 576 or 480 lines. A 400-line frame, the preview context, music, sound
    // and still get none. A media span of 1.99999 s against 2 s also gets none.
    struct Case {
        const char* what;
        int16_t height;
        const RenderContext* context;
        int32_t kind;
        float mediaStop;
        bool expected;
    } cases[] = {
        {"PAL, output", 576, &kOutput, CLIP_VIDEO, 1.0f, true},
        {"NTSC, output", 480, &kOutput, CLIP_VIDEO, 1.0f, true},
        {"PAL, preview", 576, &kPreview, CLIP_VIDEO, 1.0f, false},
        {"400 lines", 400, &kOutput, CLIP_VIDEO, 1.0f, false},
        {"almost real time", 576, &kOutput, CLIP_VIDEO, 1.999990f, false},
        {"music", 576, &kOutput, CLIP_MUSIC, 1.0f, false},
        {"sound", 576, &kOutput, CLIP_SOUND, 1.0f, false},
        {"still", 576, &kOutput, CLIP_STILL, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackOnTimeline t(720, c.height);
        ASSERT_EQ(Clip(L"a.avi", c.kind, 0.0f, c.mediaStop, 3.0f, 5.0f)
                      .Render(t.timeline.Get(), t.track.Get(), c.context),
                  S_OK);
        const DesNode* slow = SlowMotion(t.Track());
        ASSERT_EQ(slow != nullptr, c.expected);
        if (slow != nullptr) {
            // The effect covers the clip's timeline span, and its factor of 2.0 is 2 s of timeline
            // over 1 s of media.
            EXPECT_EQ(slow->start, 30000000);
            EXPECT_EQ(slow->stop, 50000000);
            EXPECT_EQ(PropertyNames(*slow), (std::vector<std::wstring>{L"EffectType", L"SloMoFactor"}));
            EXPECT_EQ(FindProperty(*slow, L"EffectType")->values.at(0).v.lVal, 17);
            const DesValue& factor = FindProperty(*slow, L"SloMoFactor")->values.at(0);
            EXPECT_EQ(factor.v.vt, VT_R8);
            EXPECT_DOUBLE_EQ(factor.v.dblVal, 2.0);
        }
    }
}

// The 0.01 s span is shorter than a frame and is raised to 1 ms. The factor is then 2.0 / 0.001 =
// 2000.
TEST(SrcClipRender, SubFrameClipGetsTheFactorOfItsMillisecond) {
    TrackOnTimeline t(720, 576);
    ASSERT_EQ(
        Clip(L"a.avi", CLIP_VIDEO, 0.0f, 0.01f, 0.0f, 2.0f).Render(t.timeline.Get(), t.track.Get(), &kOutput),
        S_OK);
    const DesNode* slow = SlowMotion(t.Track());
    ASSERT_NE(slow, nullptr);
    EXPECT_NEAR(FindProperty(*slow, L"SloMoFactor")->values.at(0).v.dblVal, 2000.0, 0.01);
    EXPECT_EQ(slow->Priority(), 0);
}

TEST(SrcClipRender, NegativeMediaSpanGetsNoSlowMotion) {
    // With media start 2 after media stop 1, the call returns S_OK even with a null timeline and
    // track.
    EXPECT_EQ(SrcClip::AddSlowMotionEffect(2.0, 1.0, 0.0, 4.0, 1e7, nullptr, nullptr), S_OK);
}

// The user id is copied only when it is above zero and the kind is not CLIP_SOUND. Music keeps its
// id.
TEST(SrcClipRender, UserIdOnlyWhenPositiveAndNotSound) {
    struct Case {
        int32_t userId;
        int32_t kind;
        LONG expected;
    } cases[] = {
        {5, CLIP_VIDEO, 5}, {0, CLIP_VIDEO, 0}, {-3, CLIP_VIDEO, 0}, {5, CLIP_SOUND, 0}, {7, CLIP_MUSIC, 7}};
    for (const Case& c : cases) {
        TrackOnTimeline t;
        SrcClip clip = Clip(L"a.wav", c.kind, 0, 1, 0, 1);
        clip.SetUserId(c.userId);
        ASSERT_EQ(clip.Render(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
        EXPECT_EQ(t.Track().sources.at(0)->userId, c.expected) << c.userId << " kind " << c.kind;
    }
}

// The track is never put on the timeline, so a video clip finds no group. Render fails and adds no
// source.
TEST(SrcClipRender, VideoClipWithoutAnyGroupIsLeftOut) {
    ComPtr<IAMTimeline> timeline = NewTimeline();
    ComPtr<IAMTimelineObj> trackObj;
    timeline->CreateEmptyNode(trackObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRACK);
    ComPtr<IAMTimelineTrack> track;
    trackObj.As(&track);
    EXPECT_TRUE(FAILED(Clip(L"a.avi", CLIP_VIDEO, 0, 1, 0, 1).Render(timeline.Get(), track.Get(), &kOutput)));
    EXPECT_TRUE(AsDesNode(trackObj.Get())->sources.empty());
    // A null timeline is rejected with E_POINTER.
    EXPECT_EQ(Clip(L"a.avi", CLIP_VIDEO, 0, 1, 0, 1).Render(nullptr, track.Get(), &kOutput), E_POINTER);
}

// The fade becomes a transition on the track for video and colour clips. Music and sound clips add
// none.
TEST(SrcClipRender, ClipEffectsRenderOntoTheTrackExceptForSound) {
    VideoEffect fade;
    fade.SetStart(1.0f);
    fade.SetStop(2.0f);
    fade.SetParam(TransParam(TRANS_FADE));
    for (int32_t kind : {CLIP_VIDEO, CLIP_COLOR, CLIP_MUSIC, CLIP_SOUND}) {
        TrackOnTimeline t;
        SrcClip clip = Clip(L"Color", kind, 0, 1, 0, 4);
        clip.AddEffect(fade);
        EXPECT_EQ(clip.RenderEffects(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
        const bool sound = kind == CLIP_MUSIC || kind == CLIP_SOUND;
        EXPECT_EQ(t.Track().transitions.size(), sound ? 0u : 1u) << kind;
    }
}

TEST(SrcClip, SortsBySortKeyThenStart) {
    std::vector<SrcClip> clips;
    for (auto [key, start] : {std::pair{2, 0.0f}, {1, 9.0f}, {1, 3.0f}}) {
        SrcClip c(L"x");
        c.SetSortKey(key);
        c.SetStart(start);
        clips.push_back(c);
    }
    std::stable_sort(clips.begin(), clips.end());
    EXPECT_EQ(clips[0].GetSortKey(), 1);
    EXPECT_EQ(clips[0].GetStart(), 3.0f);
    EXPECT_EQ(clips[1].GetStart(), 9.0f);
    EXPECT_EQ(clips[2].GetSortKey(), 2);
}

// GetEffect counts from 1, so index 0 and index 2 on a one-effect clip return false.
TEST(SrcClip, CopiesOwnTheirEffectsAndParameters) {
    SrcClip first(L"a.avi");
    VideoEffect e;
    TransParam key(TRANS_KEY);
    e.SetParam(key);
    first.AddEffect(e);
    SrcClip second = first;
    VideoEffect changed;
    second.GetEffect(changed, 1);
    EXPECT_NE(changed.GetParam(), nullptr);
    // The copy holds its own parameters.
    VideoEffect original;
    first.GetEffect(original, 1);
    // After copying, each clip holds a separate parameter object.
    EXPECT_NE(original.GetParam(), changed.GetParam());
    EXPECT_FALSE(first.GetEffect(original, 0));
    EXPECT_FALSE(first.GetEffect(original, 2));
}

TEST(SrcClip, SetMediaNameTakesTheStringAndIgnoresItsOwnName) {
    SrcClip clip(L"old.avi");
    // The clip takes the allocated BSTR as its new name.
    clip.SetMediaName(SysAllocString(L"new.avi"));
    EXPECT_EQ(clip.GetName().Str(), L"new.avi");
    // Handing the clip its own string must leave it intact (the sanitizer build watches the memory).
    clip.SetMediaName(clip.OwnName());
    EXPECT_EQ(clip.GetName().Str(), L"new.avi");
}

TEST(SrcClip, NarrowNamesAreReadInTheAnsiCodePage) {
    // The override picks the code page used to widen narrow names. "caf\xC3\xA9" reads as café
    // under UTF-8, and "caf\xE9" reads as café under 1252.
    SetCodePageOverride(CP_UTF8);
    SrcClip utf8("caf\xC3\xA9.avi");
    EXPECT_EQ(utf8.GetName().Str(), L"caf\u00E9.avi");
    SetCodePageOverride(1252);
    SrcClip latin("caf\xE9.avi", 1, 2, 3, 4);
    EXPECT_EQ(latin.GetName().Str(), L"caf\u00E9.avi");
    // The five-argument narrow constructor also sets the timeline stop.
    EXPECT_EQ(latin.GetStop(), 4.0f);
    SetCodePageOverride(0);
    // A null narrow name gives a null name.
    EXPECT_TRUE(SrcClip(static_cast<const char*>(nullptr)).GetName().IsNull());
}

} // namespace
