// Photos in a whole construction: every still of the production carries exactly one picture effect that
// shows its photo with the motion the host's analysis asks for, the same seed gives the same production,
// and no effect on a video clip reaches the sound of that clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "construction/construction_progress.h"
#include "effects/effect_clsids.h"
#include "engine/generic_style.h"
#include "engine/timeline_assembly.h"
#include "host/app_info.h"
#include "host/music_data.h"
#include "host/project.h"
#include "host/video_data.h"
#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"
#include "platform/des/timeline_xml.h"
#include "platform/registry/registry.h"
#include "test_clips.h"
#include "timeline/composition.h"
#include "timeline/kl_effect_param.h"

namespace {

// Cuts of four beats; the media selection of the style places the photos among the videos.
class PhotoStyle : public ComObjectRoot, public style::GenericStyle {
public:
    PhotoStyle() : GenericStyle("/opt/styles/K73003_Orvo3_MSlow.so") {}

    using GenericStyle::model_;
    // The requests are copied after the base transition stage has run, so they are that stage's
    // final output.
    style::SegmentList requests;

protected:
    // The preset uses a cut pattern of four beats and a static-shot pattern with a single zero
    // entry.
    void ApplyPreset() override {
        CutPoints().SetPattern({4.0f});
        static const float staticShots[] = {0.0f};
        Media().SetPatternB(staticShots, 1);
    }
    void SelectTransitions(MusicDataRef& m, VideoDataRef& v, style::SegmentList& c, style::SegmentList& r,
                           style::TransitionList& t) override {
        GenericStyle::SelectTransitions(m, v, c, r, t);
        requests = r;
    }
};

std::shared_ptr<const host::Project> Example() {
    return host::LoadProject(std::string(ZT_EXAMPLES_DIR) + "/holiday/project.json");
}

// A failure to get video composition 1 is reported, but the clips of the empty composition are
// still returned.
std::vector<destl::SrcClip> VideoClips(const destl::TimeLine& model) {
    destl::Composition video;
    EXPECT_TRUE(model.GetVideoComposition(video, 1));
    return ClipsOf(video);
}

// The lock is held only inside the block, which clears any cancel request left set before the
// construction starts.
auto Construct(const std::shared_ptr<const host::Project>& project) {
    {
        ProgressLock lock;
        lock->cancelRequested = false;
    }
    auto app = host::AppInfo::Create(project);
    auto style = MakeComObject<PhotoStyle>();
    EXPECT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);
    return style;
}

// The model is rendered and saved as XML, so whole productions can be compared as text. If there
// is no model, a failure is reported and an empty string is returned.
std::string SavedTimeline(PhotoStyle& style) {
    if (!style.model_) {
        ADD_FAILURE() << "no model";
        return {};
    }
    ComPtr<IAMTimeline> timeline;
    EXPECT_EQ(style.model_->Render(timeline.ReleaseAndGetAddressOf(), false), S_OK);
    std::string xml;
    EXPECT_EQ(SaveTimelineXml(timeline.Get(), &xml), S_OK);
    return xml;
}

// The picture file a rendered picture effect shows.
std::wstring PictureFileOf(const destl::EffectParam& param) {
    // A clone of the parameter is applied to an empty effect node of a fresh timeline, so the
    // parameter under test is not changed. Then the node's PictureFile property is read.
    ComPtr<IAMTimeline> timeline;
    CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                     timeline.ReleaseAndGetVoidAddress());
    ComPtr<IAMTimelineObj> node;
    timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT);
    node->SetStartStop(0, 40000000);
    param.Clone()->Apply(timeline.Get(), nullptr, node.Get(), nullptr);
    if (const auto* props = AsDesNode(node.Get())->Properties()) {
        for (const DesProperty& p : *props) {
            if (p.name == L"PictureFile" && p.values.at(0).v.vt == VT_BSTR) {
                return p.values[0].v.bstrVal;
            }
        }
    }
    // An empty string is returned when there is no PictureFile property or its first value is not
    // a BSTR.
    return L"";
}

// The string is widened byte by byte, which matches the original only for ASCII paths.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

TEST(PhotoMotion, EveryStillOfAProductionShowsItsPhotoInMotion) {
    // The registry file is deleted first, so nothing saved by an earlier run is read.
    std::filesystem::remove(RegistryFilePath());
    const auto project = Example();
    const auto style = Construct(project);
    ASSERT_TRUE(style->model_);
    const std::vector<destl::SrcClip> clips = VideoClips(*style->model_);
    ASSERT_EQ(clips.size(), style->requests.size());

    std::map<std::string, std::string> motionOf; // photo file -> first table column of its motion
    int stills = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        const destl::SrcClip& clip = clips[i];
        const CutSegment& request = style->requests[i];
        // Clip i's sort key equals i, so after ClipsOf sorts the clips, clip i pairs with request
        // i.
        ASSERT_EQ(clip.GetSortKey(), static_cast<int32_t>(i));
        if (!request.isStill) {
            // A video cut may carry effects, but none of them may be the picture effect;
            // parameters that are not KLEffectParam pass.
            for (unsigned k = 1; k <= clip.EffectCount(); ++k) {
                destl::VideoEffect e;
                clip.GetEffect(e, k);
                const auto* host = dynamic_cast<const KLEffectParam*>(e.GetParam());
                EXPECT_TRUE(host == nullptr || host->GetClsid() != CLSID_PictureEffect) << "video cut " << i;
            }
            continue;
        }
        ++stills;
        // A still is a colour clip with exactly one effect spanning the whole clip, and that
        // effect draws the photo.
        EXPECT_EQ(clip.GetKind(), destl::CLIP_COLOR) << i;
        ASSERT_EQ(clip.EffectCount(), 1u) << "still cut " << i;
        destl::VideoEffect effect;
        clip.GetEffect(effect, 1);
        EXPECT_EQ(effect.GetStart(), clip.GetStart()) << i;
        EXPECT_EQ(effect.GetStop(), clip.GetStop()) << i;
        const auto* picture = dynamic_cast<const KLEffectParam*>(effect.GetParam());
        ASSERT_NE(picture, nullptr) << i;
        EXPECT_EQ(picture->GetClsid(), CLSID_PictureEffect) << i;
        // at() throws if the request's media index is outside the project's items.
        const std::string& file = project->items.at(static_cast<size_t>(request.mediaIndex)).path;
        EXPECT_EQ(PictureFileOf(*picture), Wide(file)) << i;
        ASSERT_FALSE(picture->GetTables().empty()) << i;
        // Each photo's file name is mapped to the first name in the effect's first table, which
        // records the kind of motion the photo got.
        motionOf[std::filesystem::path(file).filename().string()] = picture->GetTables()[0].names.at(0);
    }
    EXPECT_GE(stills, 3);
    // The photo effects are the production's only effects.
    double effects = 0;
    // The effect count equals the number of stills, so no effect beyond the photo effects was
    // placed.
    style->GetMakeStat(ZT_MAKESTAT_EFFECT_COUNT, &effects, 0);
    EXPECT_EQ(effects, stills);
    // Keyframe rectangles, a region of interest, and a preset of a portrait photo.
    EXPECT_EQ(motionOf,
              (std::map<std::string, std::string>{
                  {"beach.png", "AnchorX"}, {"lighthouse.png", "AnchorX"}, {"harbour.png", "PosY"}}));
}

TEST(PhotoMotion, TheSameSeedGivesTheSameProduction) {
    std::filesystem::remove(RegistryFilePath());
    const auto project = Example();
    const auto first = Construct(project);
    const std::string saved = SavedTimeline(*first);
    ASSERT_NE(saved.find("PictureFile"), std::string::npos);

    // The same style again, initialised anew (which remakes its compositors): nothing doubles.
    ASSERT_EQ(first->Initialize(), S_OK);
    auto app = host::AppInfo::Create(project);
    ASSERT_EQ(first->ConstructZelto(app.Get(), nullptr), S_OK);
    // Constructing the same object again and constructing a new object must both save identical
    // XML.
    EXPECT_EQ(SavedTimeline(*first), saved);
    EXPECT_EQ(SavedTimeline(*Construct(project)), saved);

    host::Project reseeded = *project;
    // Changing only the seed must change the saved production.
    reseeded.preferences.seed += 1;
    EXPECT_NE(SavedTimeline(*Construct(std::make_shared<const host::Project>(reseeded))), saved);
}

// The effect nodes of a filter under a node, at any depth.
size_t EffectNodes(const DesNode& node, const GUID& filter) {
    size_t n = 0;
    for (const ComPtr<DesNode>& effect : node.effects) {
        n += effect->subObject == filter ? 1 : 0;
    }
    for (const auto* list : {&node.layers, &node.sources, &node.effects, &node.transitions}) {
        for (const ComPtr<DesNode>& child : *list) {
            n += EffectNodes(*child.Get(), filter);
        }
    }
    return n;
}

TEST(PhotoMotion, EffectsOfAVideoClipStayOffItsSyncSound) {
    std::filesystem::remove(RegistryFilePath());
    // The project has a single 20 s video with sync sound and one 15 s track.
    const auto project = host::ParseProject(R"({
      "items": [{"type": "video", "file": "v0.mp4", "duration": 20, "has_sync": true,
                 "slices": [{"start": 0, "end": 20, "descriptor": [0.5, 0.5, 0.5, 0.5, 0.5]}]}],
      "music": {"tracks": [{"file": "m0.mp3", "duration": 15, "tempo": 120, "level": 0.5}]},
      "preferences": {"flags": 0}
    })",
                                            "test.json", "/media");
    auto app = host::AppInfo::Create(project);
    VideoDataRef videos(host::VideoData::Create(project));
    MusicDataRef music(host::MusicData::Create(project));

    // There is one 4 s cut at the start of the timeline, filled from seconds 2 to 4 of item 0. One
    // cartoon effect covers 0 to 4 on cut 0, and there are no transitions or sections.
    const std::vector<CutSegment> cuts{CutSegment(0.0f, 4.0f, 0)};
    CutSegment request(2.0f, 4.0f, 0);
    request.itemKind = 1;
    const std::vector<CutSegment> requests{request};
    const std::vector<std::shared_ptr<destl::EffectParam>> transitions;
    auto cartoon = std::make_shared<KLEffectParam>(CLSID_CartoonEffect);
    cartoon->SetFloat("Strength", 0.5f);
    const std::vector<std::shared_ptr<destl::EffectParam>> effects{cartoon};
    const std::vector<std::pair<float, float>> ranges{{0.0f, 4.0f}};
    const std::vector<int> effectCuts{0};
    const std::vector<MusicTrackInfo> sections;
    destl::TimeLine model;
    style::AssembleTimeline(
        app.Get(), music, videos,
        style::AssemblyInput{cuts, requests, transitions, effects, ranges, effectCuts, sections}, model);
    ComPtr<IAMTimeline> timeline;
    ASSERT_EQ(model.Render(timeline.ReleaseAndGetAddressOf(), false), S_OK);

    const DesTimeline* rendered = AsDesTimeline(timeline.Get());
    ASSERT_NE(rendered, nullptr);
    size_t videoEffects = 0;
    size_t audioEffects = 0;
    size_t audioSources = 0;
    // Every group that is not video is treated as audio. Its sources are counted by walking the
    // layers with an explicit stack, and the cartoon effects are counted separately.
    for (const ComPtr<DesNode>& group : rendered->groups) {
        if (group->mediaType.majortype == MEDIATYPE_Video) {
            videoEffects += EffectNodes(*group.Get(), CLSID_CartoonEffect);
        } else {
            audioEffects += EffectNodes(*group.Get(), CLSID_CartoonEffect);
            std::vector<const DesNode*> pending{group.Get()};
            while (!pending.empty()) {
                const DesNode* n = pending.back();
                pending.pop_back();
                audioSources += n->sources.size();
                for (const ComPtr<DesNode>& layer : n->layers) {
                    pending.push_back(layer.Get());
                }
            }
        }
    }
    // The clip's sound is there (with its volume), and the clip's effect only on the picture.
    EXPECT_EQ(audioSources, 1u);
    EXPECT_EQ(videoEffects, 1u);
    EXPECT_EQ(audioEffects, 0u);
}

} // namespace
