// The media and transition stages of a construction over the example project: every source request
// becomes a piece of one of the user's items, and every cut boundary gets its transition entry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/generic_style.h"
#include "host/app_info.h"
#include "host/project.h"

namespace {

class MediaStyle : public ComObjectRoot, public style::GenericStyle {
public:
    MediaStyle() : GenericStyle("/opt/styles/K73003_Orvo3_MSlow.so") {}

    using GenericStyle::Media;
    style::SegmentList cuts, requests;
    style::TransitionList transitions;
    int photoSlots = -1;

protected:
    void ApplyPreset() override {
        CutPoints().SetPattern({4.0f});
        static const float staticShots[] = {0.0f};
        Media().SetPatternB(staticShots, 1);
    }
    void SelectCutPoints(IZTAppInfo* a, MusicDataRef& m, VideoDataRef& v, style::SegmentList& c,
                         style::SegmentList& r) override {
        GenericStyle::SelectCutPoints(a, m, v, c, r);
        photoSlots =
            Media().PhotoSlotCount(musicDuration_, 0.5f, Repetitions(), videoWeight_, perPhotoDuration_);
    }
    void SelectTransitions(MusicDataRef& m, VideoDataRef& v, style::SegmentList& c, style::SegmentList& r,
                           style::TransitionList& t) override {
        GenericStyle::SelectTransitions(m, v, c, r, t);
        cuts = c;
        requests = r;
        transitions = t;
    }
};

std::shared_ptr<const host::Project> Example() {
    return host::LoadProject(std::string(ZT_EXAMPLES_DIR) + "/holiday/project.json");
}

TEST(MediaStage, ExampleRequestsBecomePiecesOfTheUsersItems) {
    auto project = Example();
    auto app = host::AppInfo::Create(project);
    auto style = MakeComObject<MediaStyle>();
    ASSERT_EQ(style->Initialize(), S_OK);
    ASSERT_EQ(style->UpdateStyleData(app.Get()), S_OK);
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);

    // Both photos are asked for: the cut placement offered a cut for each slot.
    EXPECT_GE(style->photoSlots, 2);
    const style::SegmentList& cuts = style->cuts;
    const style::SegmentList& requests = style->requests;
    ASSERT_FALSE(cuts.empty());
    ASSERT_EQ(requests.size(), cuts.size());
    EXPECT_EQ(style->transitions.size(), cuts.size() - 1);
    std::set<int> items;
    for (size_t i = 0; i < requests.size(); ++i) {
        const CutSegment& r = requests[i];
        ASSERT_GE(r.mediaIndex, 0) << i;
        ASSERT_LT(r.mediaIndex, static_cast<int>(project->items.size())) << i;
        const host::VisualItem& item = project->items[static_cast<size_t>(r.mediaIndex)];
        EXPECT_EQ(r.isStill, !item.IsVideo()) << i;
        if (item.IsVideo()) {
            // The transition stage may widen a piece into the footage around it, never past the file.
            EXPECT_GE(r.start, -1e-3f) << i;
            EXPECT_LE(r.end, item.duration + 1e-3f) << i;
            EXPECT_LT(r.start, r.end) << i;
        }
        items.insert(r.mediaIndex);
    }
    // Photos 1 and 3 both appear, and some video.
    EXPECT_TRUE(items.count(1) && items.count(3));
    EXPECT_TRUE(items.count(0) || items.count(2) || items.count(4));
    _ZT_ZELTO_MAKE_STATUS status{};
    ASSERT_EQ(style->GetPostMakeStatus(&status), S_OK);
    EXPECT_EQ(status & ZT_MAKE_NOT_ALL_IMAGES, 0);
}

TEST(MediaStage, ShuffleLevelReachesTheMediaSelection) {
    auto style = MakeComObject<MediaStyle>();
    ASSERT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->Media().GetShuffle(), 0.0f);
    auto project = Example();
    host::Project shuffled = *project;
    shuffled.preferences.flags |= style::kPrefShuffleLevel;
    shuffled.preferences.shuffleLevel = 0.75;
    auto app = host::AppInfo::Create(std::make_shared<const host::Project>(shuffled));
    ASSERT_EQ(style->UpdateStyleData(app.Get()), S_OK);
    EXPECT_EQ(style->Media().GetShuffle(), 0.75f);
    // A new initialisation makes a new selector at the default level.
    ASSERT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->Media().GetShuffle(), 0.0f);
}

} // namespace
