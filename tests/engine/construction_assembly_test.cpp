// A whole construction ends in an assembled production: the cuts become clips, and with the user's
// music options on, the music sections become the music clips.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "construction/construction_progress.h"
#include "engine/generic_style.h"
#include "platform/registry/registry.h"
#include "test_clips.h"
#include "test_host.h"
#include "timeline/composition.h"

namespace {

// Cuts of four beats; the media selection plays the first video from its start, cut after cut, with
// no transitions between them.
class AssemblingStyle : public ComObjectRoot, public style::GenericStyle {
public:
    using GenericStyle::model_;

protected:
    void ApplyPreset() override { CutPoints().SetPattern({4.0f}); }
    void SelectMedia(style::SegmentList&, style::SegmentList& requests, double, ULONG) override {
        float at = 0;
        for (CutSegment& r : requests) {
            const float length = r.Duration();
            r.start = at;
            r.end = at + length;
            r.mediaIndex = 0;
            r.itemKind = 1;
            at += length;
        }
    }
    // Cut after cut of one video would be jump cuts softened by fades; this test wants plain cuts.
    void SelectTransitions(MusicDataRef&, VideoDataRef&, style::SegmentList&, style::SegmentList&,
                           style::TransitionList&) override {}
};

struct Parts {
    std::vector<destl::SrcClip> video, music;
    size_t audioParts = 0;
};

Parts Construct(const std::string& flags) {
    {
        ProgressLock lock;
        lock->cancelRequested = false;
    }
    std::string candidates;
    for (int beat = 4; beat <= 60; beat += 4) {
        candidates += (beat > 4 ? ", [" : "[") + std::to_string(beat / 2) + ", 1]";
    }
    const std::string json =
        R"({"items": [{"type": "video", "file": "v0.mp4", "duration": 100,
                        "slices": [{"start": 0, "end": 100, "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]}],
            "music": {"tracks": [{"file": "m0.mp3", "duration": 30, "tempo": 120, "level": 0.5,
                                  "cut_candidates": [)" +
        candidates + R"(]}]},
            "preferences": {"flags": )" +
        flags + "}}";
    auto app = host::AppInfo::Create(host::ParseProject(json, "test.json", "/tmp"));
    auto style = MakeComObject<AssemblingStyle>();
    EXPECT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    Parts parts;
    if (!style->model_) {
        ADD_FAILURE() << "no model";
        return parts;
    }
    destl::Composition c;
    EXPECT_TRUE(style->model_->GetVideoComposition(c, 1));
    parts.video = ClipsOf(c);
    EXPECT_TRUE(style->model_->GetAudioComposition(c, 2));
    EXPECT_EQ(c.GetUserId(), 5);
    parts.music = ClipsOf(c);
    parts.audioParts = style->model_->AudioCompositionCount();
    return parts;
}

TEST(ConstructionAssembly, CutsBecomeClipsAndMusicOptionsBringTheMusicSections) {
    std::filesystem::remove(RegistryFilePath());
    const Parts withMusic = Construct("1");
    // 30 s at 120 beats a minute in cuts of 4 beats.
    ASSERT_EQ(withMusic.video.size(), 15u);
    for (size_t i = 0; i < withMusic.video.size(); ++i) {
        const destl::SrcClip& clip = withMusic.video[i];
        EXPECT_EQ(clip.GetSortKey(), static_cast<int32_t>(i));
        EXPECT_EQ(clip.GetKind(), destl::CLIP_VIDEO);
        EXPECT_FLOAT_EQ(clip.GetStart(), 2.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(clip.GetMediaStart(), clip.GetStart());
    }
    EXPECT_EQ(withMusic.audioParts, 3u);
    // The one track plays to the production's end and fades out over its last 8 s.
    ASSERT_EQ(withMusic.music.size(), 1u);
    const destl::SrcClip& music = withMusic.music[0];
    EXPECT_EQ(music.GetKind(), destl::CLIP_MUSIC);
    EXPECT_EQ(std::wstring(music.OwnName()), L"/tmp/m0.mp3");
    EXPECT_EQ(music.GetStart(), 0.0f);
    EXPECT_FLOAT_EQ(music.GetStop(), 30.0f);
    EXPECT_FLOAT_EQ(music.GetFadeOutStart(), 22.0f);
    EXPECT_FLOAT_EQ(music.GetFadeOutEnd(), 30.0f);

    // Without the music options the music part stays empty.
    const Parts withoutMusic = Construct("0");
    EXPECT_EQ(withoutMusic.video.size(), 15u);
    EXPECT_TRUE(withoutMusic.music.empty());
}

} // namespace
