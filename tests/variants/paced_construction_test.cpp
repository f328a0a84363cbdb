// A style with a pacing preset, driven over the example project as a host would: Initialize rebuilds
// the selectors, and the cuts of a construction land on the music's cut candidates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/generic_style.h"
#include "host/app_info.h"
#include "host/project.h"
#include "variants/pace_presets.h"

namespace {

class PacedStyle : public ComObjectRoot, public style::GenericStyle {
public:
    PacedStyle() : GenericStyle("/opt/styles/K73003_Orvo3_MSlow.so") {}

    using GenericStyle::CutPoints;
    using GenericStyle::Transitions;
    style::SegmentList cuts, requests;

protected:
    void ApplyPreset() override { style::ApplyMSlowPreset(CutPoints(), Transitions()); }
    void SelectCutPoints(IZTAppInfo* a, MusicDataRef& m, VideoDataRef& v, style::SegmentList& c,
                         style::SegmentList& r) override {
        GenericStyle::SelectCutPoints(a, m, v, c, r);
        cuts = c;
        requests = r;
    }
};

TEST(PacedConstruction, InitializeGivesOneCopyOfThePreset) {
    auto style = MakeComObject<PacedStyle>();
    ASSERT_EQ(style->Initialize(), S_OK);
    ASSERT_EQ(style->Initialize(), S_OK);
    EXPECT_EQ(style->CutPoints().PatternSize(), 16);
    EXPECT_THAT(
        std::vector<float>(style->CutPoints().Pattern().begin(), style->CutPoints().Pattern().begin() + 4),
        ::testing::ElementsAre(12.0f, 18.0f, 14.0f, 16.0f));
    EXPECT_EQ(style->CutPoints().LengthCurve().Count(), 4);
    EXPECT_EQ(style->CutPoints().MeanCutLength(), 10.0f);
    EXPECT_EQ(style->Transitions().Pool().size(), 5u);
    EXPECT_EQ(style->Transitions().NameCurve().Count(), 4);
}

TEST(PacedConstruction, ExampleProjectIsCutOnTheBeat) {
    auto project = host::LoadProject(std::string(ZT_EXAMPLES_DIR) + "/holiday/project.json");
    auto app = host::AppInfo::Create(project);
    auto style = MakeComObject<PacedStyle>();
    ASSERT_EQ(style->Initialize(), S_OK);
    ASSERT_EQ(style->UpdateStyleData(app.Get()), S_OK);
    ASSERT_EQ(style->ConstructZelto(app.Get(), nullptr), S_OK);

    const style::SegmentList& cuts = style->cuts;
    ASSERT_GE(cuts.size(), 4u);
    EXPECT_EQ(cuts.front().start, 0.0f);
    // The music is fitted to the 60 s the user asked for.
    EXPECT_EQ(cuts.back().end, 60.0f);
    std::vector<float> candidates;
    for (const auto& c : project->music.at(0).cutCandidates) {
        candidates.push_back(c.time);
    }
    for (size_t i = 1; i < cuts.size(); ++i) {
        EXPECT_EQ(cuts[i].start, cuts[i - 1].end);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), cuts[i].start), candidates.end())
            << "cut " << i << " at " << cuts[i].start << " is on no candidate";
    }
    // One source request per cut: the footage the cut plays at its speed (slow motion below level 0.8).
    ASSERT_EQ(style->requests.size(), cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(style->requests[i].start, 0.0f);
        EXPECT_EQ(style->requests[i].mediaIndex, -1);
        EXPECT_LE(style->requests[i].Duration(), cuts[i].Duration());
        EXPECT_GT(style->requests[i].Duration(), 0.5f * cuts[i].Duration());
    }
}

} // namespace
