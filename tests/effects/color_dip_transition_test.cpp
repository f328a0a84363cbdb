// The colour dip written onto a transition node: its filter, the order of its properties and the
// values the colour and input mixes take over the span.
#include <gtest/gtest.h>

#include "../timeline/des_probe.h"
#include "effects/color_dip_transition.h"
#include "effects/effect_clsids.h"
#include "timeline/insert_timeline_effect.h"

using namespace destl_test;

namespace {

// A dip rendered onto a node of a track spanning 1.0 to 1.8 s.
struct RenderedDip {
    TrackOnTimeline t{720, 576};
    ComPtr<IAMTimelineObj> node;

    // Inserts an empty effect node (GUID_NULL) over 1.0 to 1.8 s first, so the dip has a node to
    // write onto. Apply's result is only checked with EXPECT, so the tests still read the node if
    // it fails.
    explicit RenderedDip(KLEffectParam& dip) {
        InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 1.0, 1.8, GUID_NULL,
                             node.ReleaseAndGetAddressOf());
        EXPECT_EQ(dip.Apply(t.timeline.Get(), t.trackObj.Get(), node.Get(), &kOutput), S_OK);
    }
    const DesNode& Node() const { return *AsDesNode(node.Get()); }
};

// The value a recorded property has at seconds from the node's start: the last key at or before it,
// or the line toward the next key when that one is reached by interpolation.
double ValueAt(const DesProperty& p, double seconds) {
    // Keys are taken to be in time order. The loop keeps the last key at or before the time and
    // stops at the first key after it. at(0) throws std::out_of_range when the property has no
    // keys.
    const std::vector<Key> keys = Keys(p);
    double value = keys.at(0).value;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].seconds <= seconds) {
            value = keys[i].value;
        } else {
            // Only an interpolated next key bends the value. Example: a key of 0 at 0 s, then an
            // interpolated key of 1 at 0.4 s, gives 0 + 1 × 0.2 / 0.4 = 0.5 at 0.2 s. A
            // non-interpolated next key leaves the earlier value in place until its own time.
            if (keys[i].interp != 0) {
                const Key& before = keys[i - 1];
                value = before.value + (keys[i].value - before.value) * (seconds - before.seconds) /
                                           (keys[i].seconds - before.seconds);
            }
            break;
        }
    }
    return value;
}

TEST(ColorDipTransition, PrototypeIsAColourMixTransition) {
    auto dip = CreateColorDipTransition(0xFFFFFF);
    ASSERT_NE(dip, nullptr);
    EXPECT_EQ(dip->GetClsid(), CLSID_ColorMixEffect);
    EXPECT_EQ(dip->IsTransition(), 1);
    EXPECT_TRUE(dip->HasProgress());
    EXPECT_TRUE(dip->HasDuration());
    ASSERT_EQ(dip->GetTables().size(), 2u);
    EXPECT_FALSE(dip->GetTables()[0].inSeconds);
}

TEST(ColorDipTransition, PropertiesOverTheSpan) {
    auto dip = CreateColorDipTransition(0x336699);
    RenderedDip r(*dip);
    EXPECT_EQ(r.Node().subObject, CLSID_ColorMixEffect);
    EXPECT_EQ(PropertyNames(r.Node()),
              (std::vector<std::wstring>{L"Duration", L"Progress", L"Color", L"VideoColorMix", L"InputMix"}));
    const DesProperty& duration = *FindProperty(r.Node(), L"Duration");
    // The duration is the span length, 1.8 − 1.0 = 0.8 s.
    EXPECT_NEAR(Number(duration.values.at(0).v), 0.8, 1e-9);
    const DesProperty& progress = *FindProperty(r.Node(), L"Progress");
    ASSERT_EQ(progress.values.size(), 2u);
    // Key times are in 100 ns units, so 8000000 is the 0.8 s end of the span, where progress
    // reaches 1.
    EXPECT_EQ(progress.values[1].rt, 8000000);
    EXPECT_EQ(Number(progress.values[1].v), 1.0);
    EXPECT_EQ(FindProperty(r.Node(), L"Color")->values.at(0).v.lVal, 0x336699);

    const DesProperty& mix = *FindProperty(r.Node(), L"VideoColorMix");
    const DesProperty& input = *FindProperty(r.Node(), L"InputMix");
    struct Case {
        double fraction, mix, input;
    } cases[] = {{0.0, 0.0, 0.0}, {0.25, 0.5, 0.0}, {0.5, 1.0, 1.0}, {0.75, 0.5, 1.0}, {1.0, 0.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ValueAt(mix, 0.8 * c.fraction), c.mix, 1e-6) << c.fraction;
        EXPECT_NEAR(ValueAt(input, 0.8 * c.fraction), c.input, 1e-6) << c.fraction;
    }
}

TEST(ColorDipTransition, WhiteAndBlackDifferOnlyInTheirColour) {
    auto white = CreateColorDipTransition(0xFFFFFF);
    auto black = CreateColorDipTransition(0);
    // Compares pointers: each call must give a separate object.
    EXPECT_NE(white, black);
    RenderedDip w(*white), b(*black);
    const auto* wp = w.Node().Properties();
    const auto* bp = b.Node().Properties();
    ASSERT_EQ(wp->size(), bp->size());
    for (size_t i = 0; i < wp->size(); ++i) {
        const DesProperty& x = (*wp)[i];
        const DesProperty& y = (*bp)[i];
        EXPECT_EQ(x.name, y.name);
        // Colour is the only property allowed to differ, so it is checked against each dip's own
        // value and skipped in the key-by-key comparison.
        if (x.name == L"Color") {
            EXPECT_EQ(x.values.at(0).v.lVal, 0xFFFFFF);
            EXPECT_EQ(y.values.at(0).v.lVal, 0);
            continue;
        }
        // Every other property must match in key count, and in each key's time, value and
        // interpolation.
        ASSERT_EQ(x.values.size(), y.values.size());
        for (size_t k = 0; k < x.values.size(); ++k) {
            EXPECT_EQ(x.values[k].rt, y.values[k].rt);
            EXPECT_EQ(Number(x.values[k].v), Number(y.values[k].v));
            EXPECT_EQ(x.values[k].dwInterp, y.values[k].dwInterp);
        }
    }
}

} // namespace
