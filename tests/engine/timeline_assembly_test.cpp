/*
 * Tests style::AssembleTimeline, which turns the decisions of one construction (cuts, source
 * requests, transitions, effects with their ranges and cuts, and music sections) into a
 * destl::TimeLine with one video composition and up to three audio compositions. The fixture
 * parses the JSON project under the root "/media" and builds the app, video and music objects from
 * it. Most tests assemble what Production returns and then check clips, tracks, effects, timings
 * and user ids. SetUp and TearDown delete the registry file, so a flag written by
 * DisableSoundEffects cannot reach another test. FitClipToSource and PadClip are also tested
 * directly, and the last test compares the rendered timeline with a golden XML file.
 */
#include "engine/timeline_assembly.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/golden.h"

#include "effects/color_dip_transition.h"
#include "effects/effect_clsids.h"
#include "effects/sound_fx.h"
#include "host/app_info.h"
#include "host/music_data.h"
#include "host/project.h"
#include "host/video_data.h"
#include "platform/des/timeline_xml.h"
#include "platform/registry/registry.h"
#include "test_clips.h"
#include "timeline/kl_effect_param.h"
#include "timeline/trans_param.h"

namespace {

using destl::Composition;
using destl::SrcClip;
using destl::Track;
using destl::VideoEffect;

// Two videos (the first with sync sound, the second without), a photo, and two music tracks.
const char* const kProject = R"({
  "items": [
    {"type": "video", "file": "v0.mp4", "duration": 20, "has_sync": true,
     "slices": [{"start": 0, "end": 20, "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]},
    {"type": "video", "file": "v1.mp4", "duration": 10, "has_sync": false,
     "slices": [{"start": 0, "end": 10, "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]},
    {"type": "photo", "file": "p0.png"}
  ],
  "music": {"tracks": [
    {"file": "m0.mp3", "duration": 15, "tempo": 120, "level": 0.5},
    {"file": "m1.mp3", "duration": 20, "tempo": 120, "level": 0.5}
  ]},
  "preferences": {"flags": 0}
})";

// CutSegment takes a start and a length, so the end is turned into end - start; for example,
// Segment(2, 6.5f, 0) starts at 2 and lasts 4.5.
CutSegment Segment(float start, float end, int mediaIndex, bool still = false, int kind = -1) {
    CutSegment s(start, end - start, mediaIndex);
    s.isStill = still;
    s.itemKind = kind;
    return s;
}

// Builds one cue for the given file that stops at mediaStop; the sound composition names its clip
// as the base folder joined to the file, as in "/sounds/click.wav".
std::shared_ptr<const destl::SoundHook> Sound(const wchar_t* file, float mediaStop) {
    auto fx = std::make_shared<SoundFX>(L"/sounds/", 1.0f);
    const SoundCueSpec cue{file, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, mediaStop, 0.0f, 0.5f};
    fx->AddCues(1, &cue);
    return fx;
}

// Range 1 is given; ranges 2 to 6 are single points: the end of range 1, fadeIn after that,
// fadeOut before end, then end twice. For ({10, 11}, 1, 4, 25), these are 11, 12, 21 and 25, which
// the audio test reads as a clip from 11 to 25 that fades in over 1–2 and out over 11–15.
MusicTrackInfo Section(std::pair<float, float> r1, float fadeIn, float fadeOut, float end, int index,
                       int value, float gain) {
    MusicTrackInfo s;
    s.range1 = r1;
    s.range2 = {r1.second, r1.second};
    s.range3 = {r1.second + fadeIn, r1.second + fadeIn};
    s.range4 = {end - fadeOut, end - fadeOut};
    s.range5 = {end, end};
    s.range6 = {end, end};
    s.gain = gain;
    s.trackIndex = index;
    s.trackValue = value;
    return s;
}

// The decisions of one construction, as the stages before the assembly leave them.
struct Decisions {
    // The vectors run in parallel: cuts and requests have one entry per cut, and effects, ranges
    // and effectCuts have one per effect. Production sizes transitions to one per join between
    // neighbouring cuts, and an empty pointer means that join has no transition.
    std::vector<CutSegment> cuts;
    std::vector<CutSegment> requests;
    std::vector<std::shared_ptr<destl::EffectParam>> transitions;
    std::vector<std::shared_ptr<destl::EffectParam>> effects;
    std::vector<std::pair<float, float>> ranges;
    std::vector<int> effectCuts;
    std::vector<MusicTrackInfo> music;

    // Adding both together keeps cuts and requests the same length.
    void AddCut(CutSegment cut, CutSegment request) {
        cuts.push_back(cut);
        requests.push_back(request);
    }
    // A cut of -1 puts the effect on the whole composition. A cut index past the cut list places
    // no picture effect, as the first test shows.
    void AddEffect(std::shared_ptr<destl::EffectParam> e, float from, float to, int cut) {
        effects.push_back(std::move(e));
        ranges.emplace_back(from, to);
        effectCuts.push_back(cut);
    }
    style::AssemblyInput Input() const {
        return style::AssemblyInput{cuts, requests, transitions, effects, ranges, effectCuts, music};
    }
};

// A video cut from v0 (sync sound), a photo, and a video cut from v1 (none); a picture effect with a
// sound on the photo, a spanning effect, an effect on a cut that does not exist (with a sound that runs
// past the production's end), and two music sections that overlap.
Decisions Production(bool withTransitions) {
    Decisions d;
    // With transitions, the first cut runs 0.5 past 4 and the third starts 0.5 before 8. These
    // overlaps are the 4–4.5 and 7.5–8 spans where the transitions are expected.
    const float overlap = withTransitions ? 0.5f : 0.0f;
    // The request gives the source span (2 to 6) and kind 1, which Production passes for videos;
    // the cut gives the timeline span.
    d.AddCut(Segment(0, 4 + overlap, 0), Segment(2, 6 + overlap, 0, false, 1));
    // The photo's request is a still with no source span, yet the assembled colour clip still
    // covers media 0–4.
    d.AddCut(Segment(4, 8, 2), Segment(0, 0, 2, true, 2));
    d.AddCut(Segment(8 - overlap, 12, 1), Segment(1, 5 + overlap, 1, false, 1));
    d.transitions.resize(2);
    if (withTransitions) {
        d.transitions[0] = std::make_shared<destl::TransParam>(destl::TRANS_FADE);
        auto dip = CreateColorDipTransition(0x000000);
        dip->SetSoundHook(Sound(L"whoosh.wav", 5.0f));
        d.transitions[1] = dip;
    }
    auto picture = std::make_shared<KLEffectParam>(CLSID_PictureEffect);
    picture->SetLong("Mode", 3);
    picture->SetSoundHook(Sound(L"click.wav", 10.0f));
    // The picture effect covers the photo's cut (4–8) and carries the click sound.
    d.AddEffect(picture, 4, 8, 1);
    auto cartoon = std::make_shared<KLEffectParam>(CLSID_CartoonEffect);
    cartoon->SetFloat("Strength", 0.25f);
    d.AddEffect(cartoon, 0, 12, -1);
    auto stray = std::make_shared<KLEffectParam>(CLSID_NeonEffect);
    stray->SetSoundHook(Sound(L"hum.wav", 10.0f));
    // Cut 7 does not exist, and the hum runs from 11 past the production's end at 12; both are
    // expected to be dealt with, not to fail.
    d.AddEffect(stray, 11, 14, 7);
    // The first section ends at 12, after the second has begun at 10/11, so the two music clips
    // overlap.
    d.music = {Section({0, 0}, 0, 2, 12, 0, 3, 0.5f), Section({10, 11}, 1, 4, 25, 1, 4, 1.0f)};
    return d;
}

// Track and effect indices count from 1. Only track-level effects are gathered; effects on clips
// and on the composition itself are left out.
std::vector<VideoEffect> TrackEffects(const Composition& c) {
    std::vector<VideoEffect> effects;
    for (unsigned t = 1; t <= c.TrackCount(); ++t) {
        Track track;
        c.GetTrack(track, t);
        for (unsigned k = 1; k <= track.EffectCount(); ++k) {
            VideoEffect e;
            track.GetEffect(e, k);
            effects.push_back(e);
        }
    }
    return effects;
}

std::string Name(const SrcClip& clip) {
    std::string narrow;
    // Each wchar_t is narrowed by a plain cast, which is enough for the ASCII names compared here;
    // a missing name gives "".
    for (wchar_t ch : std::wstring(clip.OwnName() ? clip.OwnName() : L"")) {
        narrow += static_cast<char>(ch);
    }
    return narrow;
}

class TimelineAssemblyTest : public testing::Test {
protected:
    void SetUp() override {
        // A flag left by an earlier run would drop the sound composition and change the audio
        // counts.
        std::filesystem::remove(RegistryFilePath());
        project_ = host::ParseProject(kProject, "test.json", "/media");
        app_ = host::AppInfo::Create(project_);
        videos_ = VideoDataRef(host::VideoData::Create(project_));
        music_ = MusicDataRef(host::MusicData::Create(project_));
    }
    void TearDown() override { std::filesystem::remove(RegistryFilePath()); }

    // Writes the SoundEffectsDisable DWORD that assembly reads. The registry test shows 1 leaves
    // out the third audio composition, while 0 and 2 keep it.
    void DisableSoundEffects(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\030625\\STY040419", 0,
                                  nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "SoundEffectsDisable", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void Assemble(const Decisions& d, destl::TimeLine& model) {
        style::AssembleTimeline(app_.Get(), music_, videos_, d.Input(), model);
    }

    // Indices count from 1. A missing composition is reported and an empty one returned, so the
    // test goes on.
    Composition Audio(const destl::TimeLine& model, unsigned i) {
        Composition c;
        EXPECT_TRUE(model.GetAudioComposition(c, i));
        return c;
    }
    Composition Video(const destl::TimeLine& model) {
        Composition c;
        EXPECT_TRUE(model.GetVideoComposition(c, 1));
        return c;
    }

    std::shared_ptr<const host::Project> project_;
    ComPtr<host::AppInfo> app_;
    VideoDataRef videos_;
    MusicDataRef music_;
};

TEST_F(TimelineAssemblyTest, WithoutTransitionsOneTrackHoldsEveryClipWithItsEffects) {
    destl::TimeLine model;
    Assemble(Production(false), model);
    ASSERT_EQ(model.VideoCompositionCount(), 1u);
    const Composition video = Video(model);
    EXPECT_EQ(video.GetUserId(), Composition::kNoUserId);
    ASSERT_EQ(video.TrackCount(), 1u);
    const std::vector<SrcClip> clips = ClipsOf(video);
    ASSERT_EQ(clips.size(), 3u);

    EXPECT_EQ(Name(clips[0]), "/media/v0.mp4");
    EXPECT_EQ(clips[0].GetKind(), destl::CLIP_VIDEO);
    // Media times come from the request (2–6), timeline times from the cut (0–4), and the sort key
    // matches the cut index.
    EXPECT_EQ(clips[0].GetMediaStart(), 2.0f);
    EXPECT_EQ(clips[0].GetMediaStop(), 6.0f);
    EXPECT_EQ(clips[0].GetStart(), 0.0f);
    EXPECT_EQ(clips[0].GetStop(), 4.0f);
    EXPECT_EQ(clips[0].GetSortKey(), 0);
    EXPECT_EQ(clips[0].GetUserId(), 1);
    EXPECT_EQ(clips[0].EffectCount(), 0u);

    // The photo is a black colour clip; its picture effect draws the photo.
    EXPECT_EQ(Name(clips[1]), "Color");
    EXPECT_EQ(clips[1].GetKind(), destl::CLIP_COLOR);
    EXPECT_EQ(clips[1].GetColor(), 0);
    EXPECT_EQ(clips[1].GetMediaStart(), 0.0f);
    EXPECT_EQ(clips[1].GetMediaStop(), 4.0f);
    EXPECT_EQ(clips[1].GetStart(), 4.0f);
    EXPECT_EQ(clips[1].GetStop(), 8.0f);
    EXPECT_EQ(clips[1].GetUserId(), 2);
    ASSERT_EQ(clips[1].EffectCount(), 1u);
    VideoEffect picture;
    clips[1].GetEffect(picture, 1);
    EXPECT_EQ(picture.GetStart(), 4.0f);
    EXPECT_EQ(picture.GetStop(), 8.0f);
    ASSERT_NE(dynamic_cast<const KLEffectParam*>(picture.GetParam()), nullptr);
    EXPECT_EQ(dynamic_cast<const KLEffectParam*>(picture.GetParam())->GetClsid(), CLSID_PictureEffect);

    EXPECT_EQ(Name(clips[2]), "/media/v1.mp4");
    EXPECT_EQ(clips[2].GetSortKey(), 2);

    // The spanning effect lies on the composition; the effect of a cut that does not exist nowhere.
    ASSERT_EQ(video.EffectCount(), 1u);
    VideoEffect spanning;
    video.GetEffect(spanning, 1);
    EXPECT_EQ(dynamic_cast<const KLEffectParam*>(spanning.GetParam())->GetClsid(), CLSID_CartoonEffect);
    EXPECT_EQ(spanning.GetStart(), 0.0f);
    EXPECT_EQ(spanning.GetStop(), 12.0f);
    // The stray effect of cut 7 is on no track, on no clip and not on the composition.
    EXPECT_TRUE(TrackEffects(video).empty());
}

TEST_F(TimelineAssemblyTest, TransitionsGoOntoASecondTrackOverTheOverlapOfTheirCuts) {
    destl::TimeLine model;
    Assemble(Production(true), model);
    const Composition video = Video(model);
    // Finalizing moved the overlapping middle clip onto the transition track (A/B roll).
    ASSERT_EQ(video.TrackCount(), 2u);
    EXPECT_EQ(ClipsOf(video).size(), 3u);
    Track first;
    video.GetTrack(first, 1);
    EXPECT_EQ(first.EffectCount(), 0u);
    const std::vector<VideoEffect> transitions = TrackEffects(video);
    ASSERT_EQ(transitions.size(), 2u);
    // The fade covers the overlap of cuts 0 and 1 (4–4.5), and the colour dip covers that of cuts
    // 1 and 2 (7.5–8).
    EXPECT_EQ(transitions[0].GetStart(), 4.0f);
    EXPECT_EQ(transitions[0].GetStop(), 4.5f);
    EXPECT_NE(dynamic_cast<const destl::TransParam*>(transitions[0].GetParam()), nullptr);
    EXPECT_EQ(transitions[1].GetStart(), 7.5f);
    EXPECT_EQ(transitions[1].GetStop(), 8.0f);
    EXPECT_NE(dynamic_cast<const KLEffectParam*>(transitions[1].GetParam()), nullptr);
}

TEST_F(TimelineAssemblyTest, AudioHoldsSyncSoundMusicAndTheEffectsSounds) {
    destl::TimeLine model;
    Assemble(Production(true), model);
    ASSERT_EQ(model.AudioCompositionCount(), 3u);

    // Only v0 has sync sound: its clip, padded at the end only (it starts at 0).
    const Composition sync = Audio(model, 1);
    EXPECT_EQ(sync.GetUserId(), 4);
    const std::vector<SrcClip> syncClips = ClipsOf(sync);
    ASSERT_EQ(syncClips.size(), 1u);
    EXPECT_EQ(syncClips[0].GetKind(), destl::CLIP_SOUND);
    EXPECT_EQ(Name(syncClips[0]), "/media/v0.mp4");
    EXPECT_EQ(syncClips[0].GetStart(), 0.0f);
    // The cut is 0–4.5. The sound is padded by 0.1 at the end only, because the clip starts at 0
    // with no room before it; the media grows the same way, 2–6.5 to 2–6.6.
    EXPECT_EQ(syncClips[0].GetStop(), 4.6f);
    EXPECT_EQ(syncClips[0].GetMediaStart(), 2.0f);
    EXPECT_EQ(syncClips[0].GetMediaStop(), 6.6f);
    EXPECT_EQ(syncClips[0].GetRate(), 1.0f);

    const Composition music = Audio(model, 2);
    EXPECT_EQ(music.GetUserId(), 5);
    const std::vector<SrcClip> musicClips = ClipsOf(music);
    ASSERT_EQ(musicClips.size(), 2u);
    EXPECT_EQ(Name(musicClips[0]), "/media/m0.mp3");
    EXPECT_EQ(Name(musicClips[1]), "/media/m1.mp3");
    const SrcClip& second = musicClips[1];
    EXPECT_EQ(second.GetKind(), destl::CLIP_MUSIC);
    // The clip spans range 2 to range 5 (11–25), and its media runs for the same 14 seconds from
    // 0.
    EXPECT_EQ(second.GetStart(), 11.0f);
    EXPECT_EQ(second.GetStop(), 25.0f);
    EXPECT_EQ(second.GetMediaStart(), 0.0f);
    EXPECT_EQ(second.GetMediaStop(), 14.0f);
    // Fade points count from the start of range 1.
    EXPECT_EQ(second.GetFadeInStart(), 1.0f);
    EXPECT_EQ(second.GetFadeInEnd(), 2.0f);
    EXPECT_EQ(second.GetFadeOutStart(), 11.0f);
    EXPECT_EQ(second.GetFadeOutEnd(), 15.0f);
    EXPECT_EQ(second.GetSortKey(), 1);
    EXPECT_EQ(second.GetUserId(), 4);
    EXPECT_EQ(musicClips[0].GetGain(), 0.5f);
    EXPECT_EQ(musicClips[0].GetUserId(), 3);

    // The dip's whoosh over its overlap, the picture effect's click over the photo, and the stray
    // effect's hum, cut at the production's end; first fit spreads the overlapping ones.
    const Composition sounds = Audio(model, 3);
    EXPECT_EQ(sounds.GetUserId(), 6);
    // The whoosh (7.5–8) falls inside the click (4–8), so it needs a second track. The hum starts
    // after both and is cut from 14 to the production's end at 12.
    EXPECT_EQ(sounds.TrackCount(), 2u);
    std::vector<SrcClip> soundClips = ClipsOf(sounds);
    ASSERT_EQ(soundClips.size(), 3u);
    EXPECT_EQ(Name(soundClips[0]), "/sounds/click.wav");
    EXPECT_EQ(soundClips[0].GetStart(), 4.0f);
    EXPECT_EQ(soundClips[0].GetStop(), 8.0f);
    EXPECT_EQ(Name(soundClips[1]), "/sounds/whoosh.wav");
    EXPECT_EQ(soundClips[1].GetStart(), 7.5f);
    EXPECT_EQ(soundClips[1].GetStop(), 8.0f);
    EXPECT_EQ(Name(soundClips[2]), "/sounds/hum.wav");
    EXPECT_EQ(soundClips[2].GetStart(), 11.0f);
    EXPECT_EQ(soundClips[2].GetStop(), 12.0f);
}

TEST_F(TimelineAssemblyTest, TheRegistryFlagLeavesTheSoundEffectsOut) {
    struct Case {
        DWORD value;
        size_t audioParts;
    };
    // Each pass overwrites the same value; the registry file is removed only between tests. Sync
    // sound and music keep their user ids 4 and 5 whatever the flag is.
    for (const Case c : {Case{1, 2}, Case{0, 3}, Case{2, 3}}) {
        DisableSoundEffects(c.value);
        destl::TimeLine model;
        Assemble(Production(true), model);
        ASSERT_EQ(model.AudioCompositionCount(), c.audioParts) << c.value;
        EXPECT_EQ(Audio(model, 1).GetUserId(), 4);
        EXPECT_EQ(Audio(model, 2).GetUserId(), 5);
    }
}

TEST_F(TimelineAssemblyTest, NothingToPlaceStillGivesEveryComposition) {
    // No cut at all, and cuts whose requests name no host item: no clip, no sound, no crash.
    for (const int badIndex : {-1, 3, 1000}) {
        Decisions d;
        if (badIndex != -1) {
            d.AddCut(Segment(0, 4, badIndex), Segment(0, 4, badIndex));
            d.AddEffect(std::make_shared<KLEffectParam>(CLSID_PictureEffect), 0, 4, 0);
        }
        auto sounding = std::make_shared<KLEffectParam>(CLSID_NeonEffect);
        sounding->SetSoundHook(Sound(L"hum.wav", 10.0f));
        d.AddEffect(sounding, 0, 4, -1);
        destl::TimeLine model;
        Assemble(d, model);
        ASSERT_EQ(model.VideoCompositionCount(), 1u);
        EXPECT_TRUE(ClipsOf(Video(model)).empty());
        ASSERT_EQ(model.AudioCompositionCount(), 3u);
        EXPECT_TRUE(ClipsOf(Audio(model, 1)).empty());
        EXPECT_TRUE(ClipsOf(Audio(model, 2)).empty());
        if (badIndex == -1) {
            EXPECT_TRUE(ClipsOf(Audio(model, 3)).empty());
        }
    }
}

// Sound keeps normal speed unless the picture is slowed. The clip is padded by 0.1 at each end
// where media and timeline both have room. In the slowed-by-2 case, 2 s of source over 4 s of
// picture gives rate 2 and takes 4 s of sound from 3, padded to 2.9–7.1. A source of 0.05 s over 4
// s would be slowed 80 times and is refused, as are empty or reversed spans.
TEST(FitClipToSource, SyncSoundPlaysAtNormalSpeedOverThePicturesLength) {
    struct Case {
        float mediaStart, mediaStop, start, stop;
        bool accepted;
        float rate, wantMediaStart, wantMediaStop, wantStart, wantStop;
    };
    const Case cases[] = {
        // Same spans: only padded.
        {3, 7, 10, 14, true, 1, 2.9f, 7.1f, 9.9f, 14.1f},
        // A start too close to 0 keeps it and only grows at the end.
        {3, 7, 0.05f, 4.05f, true, 1, 3, 7.1f, 0.05f, 4.15f},
        // Sped-up picture: the sound takes the first part of the source at normal speed.
        {3, 9, 10, 14, true, 1, 2.9f, 7.1f, 9.9f, 14.1f},
        // Slowed by 2: 4 s of sound from the source start, at rate 2.
        {3, 5, 10, 14, true, 2, 2.9f, 7.1f, 9.9f, 14.1f},
        // Slowed 80 times: no sync sound.
        {3, 3.05f, 10, 14, false},
        // No source span, or a reversed one: nothing to stretch.
        {3, 3, 10, 14, false},
        {5, 3, 10, 14, false},
    };
    for (const Case& c : cases) {
        SrcClip clip(L"v.mp4", c.mediaStart, c.mediaStop, c.start, c.stop);
        ASSERT_EQ(style::FitClipToSource(clip), c.accepted) << c.mediaStart << " " << c.mediaStop;
        if (!c.accepted) {
            continue;
        }
        EXPECT_FLOAT_EQ(clip.GetRate(), c.rate);
        EXPECT_FLOAT_EQ(clip.GetMediaStart(), c.wantMediaStart);
        EXPECT_FLOAT_EQ(clip.GetMediaStop(), c.wantMediaStop);
        EXPECT_FLOAT_EQ(clip.GetStart(), c.wantStart);
        EXPECT_FLOAT_EQ(clip.GetStop(), c.wantStop);
    }
}

TEST(PadClip, WidensBothEndsOnlyWhereThereIsRoom) {
    // The media start 0.05 is closer to 0 than the pad, so neither start moves, even though the
    // timeline start 5 has room. Only the stops grow by 0.1.
    SrcClip early(L"v.mp4", 0.05f, 2, 5, 7);
    style::PadClip(early);
    EXPECT_EQ(early.GetMediaStart(), 0.05f);
    EXPECT_EQ(early.GetStart(), 5.0f);
    EXPECT_FLOAT_EQ(early.GetMediaStop(), 2.1f);
    EXPECT_FLOAT_EQ(early.GetStop(), 7.1f);
}

TEST_F(TimelineAssemblyTest, TheAssembledProductionRendersAsTheSavedTimeline) {
    destl::TimeLine model;
    ZT_VIDEO_FORMAT video{};
    video.frameRate = 25;
    video.width = 720;
    video.height = 576;
    video.pixelDepth = 24;
    // The format is set before assembly and rendering, so the saved XML depends on these values as
    // well as on the production.
    model.SetFormat(video, ZT_AUDIO_FORMAT{48000, 2, 16});
    Assemble(Production(true), model);
    ComPtr<IAMTimeline> output;
    ASSERT_EQ(model.Render(output.ReleaseAndGetAddressOf(), false), S_OK);
    std::string xml;
    ASSERT_EQ(SaveTimelineXml(output.Get(), &xml), S_OK);
    // Golden returns the stored text of the named file for comparison with the XML just produced.
    EXPECT_EQ(xml, Golden("engine/assembled_production.xml", xml));
}

} // namespace
