// The six pacing presets: what each puts into a new style's selectors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "../timeline/des_probe.h"
#include "effects/effect_clsids.h"
#include "timeline/insert_timeline_effect.h"
#include "timeline/kl_effect_param.h"
#include "timeline/trans_param.h"
#include "variants/pace_presets.h"

namespace {

using Preset = void (*)(constr::CutPointSelector&, constr::TransitionSelector&);

// One row per pace holds the preset to apply, the expected 16-entry cut pattern and the speed,
// name and duration curve points. It also holds the duration scale, the expected mean cut length
// and the pool spelled as one letter per entry, which Letter reads back from each prototype.
struct PaceCase {
    const char* pace;
    Preset apply;
    std::vector<float> pattern;
    std::vector<std::pair<float, float>> speed;
    const char* pool;
    std::vector<std::pair<float, std::string>> names;
    float scale;
    std::vector<std::pair<float, float>> beats;
    float meanCutLength; // 0: the maximum, 10 s
};

// Rows run from slowest to fastest: pattern values fall from 48 to 60 down to 0.5 to 2, and the
// duration scale falls from 6 to 0.5. Every name curve starts with TRANSITION at level 0.
const PaceCase kPaces[] = {
    {"VSlow",
     style::ApplyVSlowPreset,
     {48, 52, 56, 60, 60, 52, 56, 48, 48, 56, 52, 60, 60, 56, 52, 48},
     {{0.0f, 0.2f}, {0.4f, 0.4f}, {0.8f, 0.8f}, {1.0f, 1.0f}},
     "BBWW",
     {{0.0f, "TRANSITION"}, {1.0f, "TRANSITION"}},
     6.0f,
     {{0.0f, 1.0f}, {0.7f, 0.5f}, {1.0f, 0.5f}},
     0},
    {"Slow",
     style::ApplySlowPreset,
     {22, 28, 24, 20, 30, 22, 32, 24, 26, 30, 28, 22, 26, 22, 28, 32},
     {{0.0f, 0.4f}, {0.4f, 0.6f}, {0.8f, 0.8f}, {1.0f, 1.0f}},
     "BBWF",
     {{0.0f, "TRANSITION"}, {1.0f, "TRANSITION"}},
     5.0f,
     {{0.0f, 2.0f}, {0.7f, 0.25f}, {1.0f, 0.25f}},
     0},
    {"MSlow",
     style::ApplyMSlowPreset,
     {12, 18, 14, 16, 12, 18, 12, 16, 14, 18, 12, 16, 14, 18, 14, 16},
     {{0.0f, 0.6f}, {0.4f, 0.7f}, {0.8f, 0.8f}, {1.0f, 1.0f}},
     "BBWWF",
     {{0.0f, "TRANSITION"}, {0.4f, "TRANSITION"}, {0.6f, "CUT"}, {1.0f, "CUT"}},
     4.0f,
     {{0.0f, 2.0f}, {0.7f, 0.25f}, {1.0f, 0.25f}},
     0},
    {"MFast",
     style::ApplyMFastPreset,
     {4, 9, 6, 8, 5, 9, 4, 5, 8, 5, 6, 9, 4, 7, 6, 8},
     {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 0.9f}, {1.0f, 1.1f}},
     "BBFWFF",
     {{0.0f, "TRANSITION"}, {0.4f, "TRANSITION"}, {0.8f, "CUT"}, {1.0f, "CUT"}},
     2.0f,
     {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}},
     4.381f},
    {"Fast",
     style::ApplyFastPreset,
     {2, 4, 2.5f, 3.5f, 2, 3.5f, 2.5f, 4, 3, 3, 2.5f, 4, 2, 3.5f, 3, 2.5f},
     {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 1.0f}, {1.0f, 1.1f}},
     "BFWFF",
     {{0.0f, "TRANSITION"}, {0.4f, "CUT"}, {0.8f, "TRANSITION"}, {1.0f, "CUT"}},
     1.0f,
     {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}},
     2.020f},
    {"VFast",
     style::ApplyVFastPreset,
     {0.5f, 2, 1.5f, 2, 1, 1, 1.5f, 1.5f, 0.5f, 0.5f, 2, 0.5f, 1.5f, 1, 1.5f, 2},
     {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 1.1f}, {1.0f, 1.2f}},
     "BWFFFBFFF",
     {{0.0f, "TRANSITION"}, {0.2f, "CUT"}, {0.4f, "CUT"}, {0.6f, "CUT"}, {0.8f, "TRANSITION"}, {1.0f, "CUT"}},
     0.5f,
     {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}},
     0.872f},
};

// The letter of a prototype: F the fade, W or B a dip to white or black, told apart by the colour a
// clone writes onto a node.
char Letter(const constr::TransitionPrototype& p) {
    // A transition parameter matches only when it is a fade; any other kind gives '?', which no
    // pool letter equals, so the comparison in the test fails for it.
    if (auto t = std::dynamic_pointer_cast<destl::TransParam>(p)) {
        return t->GetKind() == destl::TRANS_FADE ? 'F' : '?';
    }
    // Otherwise the prototype must be a KL effect parameter of the colour-mix class. White and
    // black dips share that type, so the colour has to be read from an applied clone.
    auto dip = std::dynamic_pointer_cast<KLEffectParam>(p);
    if (!dip || dip->GetClsid() != CLSID_ColorMixEffect) {
        return '?';
    }
    // A scratch 720x576 timeline with one track, holding an effect node from 0 to 1 s, gives the
    // clone a node to write its properties onto.
    destl_test::TrackOnTimeline t(720, 576);
    ComPtr<IAMTimelineObj> node;
    InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 0.0, 1.0, GUID_NULL,
                         node.ReleaseAndGetAddressOf());
    // The clone is applied, not the pool's own object, so probing one entry does not touch the
    // shared prototype the other entries point at.
    std::unique_ptr<destl::EffectParam> clone = dip->Clone();
    clone->Apply(t.timeline.Get(), t.trackObj.Get(), node.Get(), &destl_test::kOutput);
    // A node without a Color property gives '?'.
    const DesProperty* colour = destl_test::FindProperty(*AsDesNode(node.Get()), L"Color");
    if (colour == nullptr) {
        return '?';
    }
    // Only the first value is read, as a LONG; W, B and '?' follow from it on the next line.
    const LONG value = colour->values.at(0).v.lVal;
    return value == 0xFFFFFF ? 'W' : value == 0 ? 'B' : '?';
}

// Returns the curve's points as a vector by value, so EXPECT_EQ can compare them with a row's
// pairs and print both on failure.
template <class T> std::vector<std::pair<float, T>> Points(const constr::TransferCurve<T>& c) {
    return c.Points();
}

TEST(PacePresets, EachPaceFillsTheSelectors) {
    for (const PaceCase& pace : kPaces) {
        SCOPED_TRACE(pace.pace);
        constr::CutPointSelector cuts;
        constr::TransitionSelector transitions;
        // Fresh selectors for every row, so one preset's values cannot carry over into the next
        // pace's checks.
        pace.apply(cuts, transitions);

        EXPECT_EQ(cuts.Pattern(), pace.pattern);
        EXPECT_EQ(cuts.PatternSize(), 16);
        // The length curve is the same four points for every pace, which is why it is written here
        // and not in the table.
        EXPECT_EQ(Points(cuts.LengthCurve()), (std::vector<std::pair<float, float>>{
                                                  {0.0f, 1.8f}, {0.4f, 1.3f}, {0.8f, 0.9f}, {1.0f, 0.4f}}));
        EXPECT_EQ(Points(cuts.SpeedCurve()), pace.speed);
        // A table mean of 0 is checked exactly against 10, and any other mean is checked within
        // 0.001.
        if (pace.meanCutLength == 0) {
            EXPECT_EQ(cuts.MeanCutLength(), 10.0f);
        } else {
            EXPECT_NEAR(cuts.MeanCutLength(), pace.meanCutLength, 0.001f);
        }

        // Shuffle and the 0.5 s minimum shot length are the same for every pace; the scale and
        // both curves come from the row.
        EXPECT_TRUE(transitions.Shuffle());
        EXPECT_EQ(transitions.MinShotLength(), 0.5f);
        EXPECT_EQ(transitions.DurationScale(), pace.scale);
        EXPECT_EQ(Points(transitions.NameCurve()), pace.names);
        EXPECT_EQ(Points(transitions.DurationCurve()), pace.beats);

        // The pool: the pace's letters, each letter one shared object.
        const auto& pool = transitions.Pool();
        // An ASSERT ends the whole test before the loop indexes the pool by the number of letters,
        // so a short pool cannot be read past its end.
        ASSERT_EQ(pool.size(), std::string(pace.pool).size());
        std::map<char, constr::TransitionPrototype> byLetter;
        for (size_t i = 0; i < pool.size(); ++i) {
            const char letter = pace.pool[i];
            ASSERT_NE(pool[i], nullptr);
            EXPECT_EQ(Letter(pool[i]), letter) << "entry " << i;
            // emplace keeps the first object seen for a letter, so each later entry with that
            // letter must be that very pointer; for example, VFast's B at entries 0 and 5 must
            // compare equal.
            auto [it, added] = byLetter.emplace(letter, pool[i]);
            EXPECT_EQ(it->second, pool[i]) << "entry " << i << " is the same object as its letter's first";
        }
        // This checks the other direction: distinct pointers must equal distinct letters, so two
        // letters never share an object. VFast, with B, W and F, gives 3.
        std::set<constr::TransitionPrototype> objects(pool.begin(), pool.end());
        EXPECT_EQ(objects.size(), byLetter.size());
    }
}

TEST(PacePresets, VFastPoolHoldsThreeObjects) {
    // B W F F F B F F F: its two black entries one object, its white another, its six fades a third.
    constr::CutPointSelector cuts;
    constr::TransitionSelector transitions;
    style::ApplyVFastPreset(cuts, transitions);
    const auto& pool = transitions.Pool();
    // Nine entries, matching the nine letters B W F F F B F F F.
    ASSERT_EQ(pool.size(), 9u);
    EXPECT_EQ(pool[0], pool[5]);
    EXPECT_NE(pool[0], pool[1]);
    // Entry 2 is the first F, and all six F entries must be that same pointer.
    EXPECT_EQ(std::count(pool.begin(), pool.end(), pool[2]), 6);
    EXPECT_EQ(std::set<constr::TransitionPrototype>(pool.begin(), pool.end()).size(), 3u);
    // FADE must appear six times in the name index, once for each F entry, even though the six are
    // one object.
    EXPECT_EQ(transitions.NameIndex().count("FADE"), 6u);
}

TEST(PacePresets, NameCurvesReadAsSteps) {
    struct Case {
        Preset apply;
        float level;
        const char* name;
    } cases[] = {
        {style::ApplyMSlowPreset, 0.59f, "TRANSITION"}, {style::ApplyMSlowPreset, 0.6f, "CUT"},
        {style::ApplyFastPreset, 0.3f, "TRANSITION"},   {style::ApplyFastPreset, 0.5f, "CUT"},
        {style::ApplyFastPreset, 0.9f, "TRANSITION"},   {style::ApplyFastPreset, 1.0f, "CUT"},
        {style::ApplyVFastPreset, 0.1f, "TRANSITION"},  {style::ApplyVFastPreset, 0.7f, "CUT"},
        {style::ApplyVFastPreset, 0.85f, "TRANSITION"},
    };
    for (const Case& c : cases) {
        constr::CutPointSelector cuts;
        constr::TransitionSelector transitions;
        c.apply(cuts, transitions);
        std::string name;
        // Lookup reports success through its return value and writes the name through its out
        // argument.
        ASSERT_TRUE(transitions.NameCurve().Lookup(c.level, name));
        EXPECT_EQ(name, c.name) << c.level;
    }
}

} // namespace
