/*
 * Tests TransParam, the parameter block of a transition, and VideoEffect, which places a parameter
 * on a track of a DES timeline. The TransParam tests render the parameter onto a fresh transition
 * node and read back, through the des_probe helpers, the names and values of the properties it
 * wrote, in write order. The kind decides the name, the class id and which properties are written,
 * and some values equal to a default are left out. The VideoEffect tests use a recording parameter
 * to see the parent and context the effect passes on, and where the node lands on the track.
 */
#include <gtest/gtest.h>

#include <functional>

#include "des_probe.h"
#include "timeline/trans_param.h"
#include "timeline/video_effect.h"

using namespace destl;
using namespace destl_test;

namespace {

// Renders the transition onto a fresh transition node of a timeline whose first group has the frame.
struct Rendered {
    TrackOnTimeline t;
    ComPtr<IAMTimelineObj> node;
    // Builds the timeline first (t is declared before node), then applies the parameter with the
    // kOutput context. The frame size given here is what the compositor scales to.
    Rendered(TransParam& param, int16_t width = 320, int16_t height = 240) : t(width, height) {
        t.timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRANSITION);
        EXPECT_EQ(param.Apply(t.timeline.Get(), t.trackObj.Get(), node.Get(), &kOutput), S_OK);
    }
    const DesNode& Node() const { return *AsDesNode(node.Get()); }
};

// An integer argument picks this overload and stores a LONG key at time 0; the float overload
// below stores a float.
std::vector<Keyframe> One(LONG value) {
    std::vector<Keyframe> keys;
    AddKeyframe(keys, value, 0.0f, false);
    return keys;
}

std::vector<Keyframe> One(float value) {
    std::vector<Keyframe> keys;
    AddKeyframe(keys, value, 0.0f, false);
    return keys;
}

TEST(TransParam, KindsNameTheirTransform) {
    struct Case {
        int32_t kind;
        const char* name;
        const wchar_t* clsid;
    } cases[] = {
        {TRANS_CUT, "CUT", nullptr},
        {TRANS_TRANSITION, "TRANSITION", nullptr},
        {TRANS_FADE, "FADE", L"{16B280C5-EE70-11D1-9066-00C04FD9189D}"},
        {TRANS_PIXELATE, "PIXELATE", L"{4CCEA634-FBE0-11d1-906A-00C04FD9189D}"},
        {TRANS_INSET, "INSET", L"{93073C40-0BA5-11D2-A484-00C04F8EFB69}"},
        {17, "NONE", nullptr},
        {-1, "NONE", nullptr},
    };
    // Kinds outside the known set, such as 17 and -1, are named NONE and have no class id; CUT and
    // TRANSITION have none either. IsTransition is non-zero for every kind in the table, known or
    // not.
    for (const Case& c : cases) {
        TransParam p(static_cast<TransitionKind>(c.kind));
        EXPECT_EQ(p.GetName(), c.name);
        EXPECT_NE(p.IsTransition(), 0);
        if (c.clsid == nullptr) {
            EXPECT_TRUE(p.GetClsidString().IsNull()) << c.name;
        } else {
            EXPECT_EQ(p.GetClsidString().Str(), c.clsid);
        }
    }
}

TEST(TransParam, EmptyFadeHasNoPropertySetter) {
    TransParam fade(TRANS_FADE);
    Rendered r(fade);
    // A fade with no keys set writes no properties at all, so the node gets no property setter.
    EXPECT_FALSE(r.Node().setter);
}

TEST(TransParam, PropertiesByKind) {
    struct Case {
        const char* what;
        std::function<void(TransParam&)> fill;
        int32_t kind;
        std::vector<std::wstring> names;
    };
    // A fade overlap of 1.0 is left out and 0.5 is written. A key writes KeyType, RGB and Progress
    // from its construction values, drops RGB once its type is 1, and appends a second Progress
    // for its keys. Slide writes its style before its bands, an iris style of PLUS writes nothing,
    // and an unknown kind (40) writes only Progress, ignoring its bands.
    const Case cases[] = {
        {"fade at its default overlap", [](TransParam& p) { p.overlapKeys = One(1.0f); }, TRANS_FADE, {}},
        {"fade overlap", [](TransParam& p) { p.overlapKeys = One(0.5f); }, TRANS_FADE, {L"Overlap"}},
        {"key with construction values", [](TransParam&) {}, TRANS_KEY, {L"KeyType", L"RGB", L"Progress"}},
        {"key type 1", [](TransParam& p) { p.SetKeyType(1); }, TRANS_KEY, {L"KeyType", L"Progress"}},
        {"key with progress keys",
         [](TransParam& p) { p.progressKeys = One(0.5f); },
         TRANS_KEY,
         {L"KeyType", L"RGB", L"Progress", L"Progress"}},
        {"slide style before bands",
         [](TransParam& p) {
             p.styleKeys.resize(1);
             p.styleKeys[0].value = BStr(L"PUSH");
             p.bandKeys = One(3);
         },
         TRANS_SLIDE,
         {L"slideStyle", L"Bands"}},
        {"iris at its default style",
         [](TransParam& p) {
             p.styleKeys.resize(1);
             p.styleKeys[0].value = BStr(L"PLUS");
         },
         TRANS_IRIS,
         {}},
        {"spiral grid",
         [](TransParam& p) {
             p.gridSizeXKeys = One(8);
             p.gridSizeYKeys = One(4);
         },
         TRANS_SPIRAL,
         {L"GridSizeX", L"GridSizeY"}},
        {"unknown kind writes progress only",
         [](TransParam& p) {
             p.bandKeys = One(3);
             p.progressKeys = One(0.5f);
         },
         static_cast<TransitionKind>(40),
         {L"Progress"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransParam p(static_cast<TransitionKind>(c.kind));
        // The lambda fills keys after construction, so it can override or add to what the kind's
        // constructor set.
        c.fill(p);
        Rendered r(p);
        EXPECT_EQ(PropertyNames(r.Node()), c.names);
    }
}

TEST(TransParam, KeyWritesItsConstantsWithTheirTypes) {
    TransParam key(TRANS_KEY);
    Rendered r(key);
    const auto& props = *r.Node().Properties();
    // Properties come in write order, KeyType, RGB, Progress. RGB is written as a VT_I4 integer
    // and Progress as a VT_R4 float.
    EXPECT_EQ(props[0].values[0].v.lVal, 0);
    EXPECT_EQ(props[1].values[0].v.vt, VT_I4);
    EXPECT_EQ(props[1].values[0].v.lVal, 16777215);
    EXPECT_EQ(props[2].values[0].v.vt, VT_R4);
    EXPECT_EQ(props[2].values[0].v.fltVal, 1.0f);
}

TEST(TransParam, CompositorScalesFrom320x240ToTheOutputFrame) {
    TransParam comp(TRANS_COMPOSITOR);
    comp.widthKeys = One(160);
    comp.heightKeys = One(120);
    comp.offsetXKeys = One(0);
    AddKeyframe(comp.offsetYKeys, 24, 0.0f, false);
    AddKeyframe(comp.offsetYKeys, 48, 1.0f, true);
    // Sizes and offsets are given for a 320 × 240 frame and scaled to 720 × 576. Width becomes 160
    // × 720 / 320 = 360 and height 120 × 576 / 240 = 288. The offset-Y keys 24 and 48 become 57.6
    // and 115.2, truncated to 57 and 115. The zero X offset writes no property, and Height is
    // written before Width.
    Rendered pal(comp, 720, 576);
    EXPECT_EQ(PropertyNames(pal.Node()), (std::vector<std::wstring>{L"Height", L"Width", L"OffsetY"}));
    EXPECT_EQ(FindProperty(pal.Node(), L"Width")->values[0].v.lVal, 360);
    EXPECT_EQ(FindProperty(pal.Node(), L"Height")->values[0].v.lVal, 288);
    ExpectKeys(Keys(*FindProperty(pal.Node(), L"OffsetY")), {{0, 57, 0}, {1, 115, 1}});
    // The stored values are not changed by a render.
    Rendered small(comp);
    // Had the first render changed the stored width to 360, this 320 × 240 render would give 360
    // instead of 160.
    EXPECT_EQ(FindProperty(small.Node(), L"Width")->values[0].v.lVal, 160);
}

TEST(TransParam, CompositorKeepsItsValuesWhenTheFrameIsUnknown) {
    TransParam comp(TRANS_COMPOSITOR);
    comp.widthKeys = One(160);
    // A bare timeline has no group, so there is no output frame to scale to and the width stays
    // 160.
    ComPtr<IAMTimeline> timeline = NewTimeline();
    ComPtr<IAMTimelineObj> node;
    timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRANSITION);
    EXPECT_EQ(comp.SetProperties(timeline.Get(), node.Get(), false), S_OK);
    EXPECT_EQ(FindProperty(*AsDesNode(node.Get()), L"Width")->values[0].v.lVal, 160);
}

TEST(TransParam, CompositorScalingDoesNotOverflow) {
    TransParam comp(TRANS_COMPOSITOR);
    comp.widthKeys = One(10000000);
    Rendered r(comp, 720, 576);
    // 10000000 × 720 = 7.2e9 exceeds a 32-bit LONG, yet the result is the exact 10000000 × 720 /
    // 320 = 22500000, so the scaling does not form that product in 32 bits.
    EXPECT_EQ(FindProperty(r.Node(), L"Width")->values[0].v.lVal, 22500000);
}

TEST(TransParam, ClonesAreIndependent) {
    TransParam p(TRANS_BLINDS);
    p.bandKeys = One(4);
    // Clone copies the keys: replacing bandKeys on the original afterwards leaves the clone's 4,
    // and the kind's name comes along.
    std::unique_ptr<EffectParam> clone = p.Clone();
    p.bandKeys = One(9);
    auto* copy = dynamic_cast<TransParam*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bandKeys[0].AsLong(), 4);
    EXPECT_EQ(copy->GetName(), "BLINDS");
}

// ---- effects and transitions placed on a parent ----

// Records what the render walk hands to the parameters.
class Recorder : public EffectParam {
public:
    // As used below, mode 0 puts the node among the track's effects and 1 among its transitions.
    // Without an id the class text stays empty, and the node gets no sub-object.
    explicit Recorder(int32_t transition, const wchar_t* id = nullptr) {
        mode = transition;
        if (id != nullptr) {
            clsid = BStr(id);
        }
    }
    std::unique_ptr<EffectParam> Clone() const override { return std::make_unique<Recorder>(*this); }
    // Saves the parent and the context, and writes one property named Seen so the node shows that
    // Apply ran on it.
    HRESULT Apply(IAMTimeline*, IAMTimelineObj* parent, IAMTimelineObj* node,
                  const RenderContext* context) override {
        lastParent = parent;
        lastContext = *context;
        ParamProperties props(node);
        props.Begin(L"Seen", 1);
        props.Commit();
        return S_OK;
    }
    using EffectParam::Apply;
    // Static so the test can read them after the effect applied its own copy. They keep the last
    // call's values across tests.
    static inline IAMTimelineObj* lastParent = nullptr;
    static inline RenderContext lastContext{};
};

TEST(VideoEffect, WithoutParametersNothingIsEmitted) {
    TrackOnTimeline t;
    VideoEffect e;
    // With no parameter, Render fails with E_FAIL and adds nothing; a null timeline is refused
    // with E_POINTER.
    EXPECT_EQ(e.Render(t.timeline.Get(), t.track.Get(), &kOutput), E_FAIL);
    EXPECT_TRUE(t.Track().effects.empty());
    EXPECT_EQ(e.Render(nullptr, t.track.Get(), &kOutput), E_POINTER);
}

TEST(VideoEffect, EffectsAppendAndTransitionsSwapOnlyWhenAsked) {
    TrackOnTimeline t;
    VideoEffect effect;
    effect.SetStart(1.5f);
    effect.SetStop(2.5f);
    effect.SetParam(Recorder(0, L"{986644d1-6a97-4c23-8ba7-cd67b11463e1}"));
    // Rendering the same effect twice appends a second node instead of replacing the first.
    ASSERT_EQ(effect.Render(t.timeline.Get(), t.track.Get(), &kOutput), S_OK);
    ASSERT_EQ(effect.Render(t.timeline.Get(), t.track.Get(), &kPreview), S_OK);
    ASSERT_EQ(t.Track().effects.size(), 2u);
    const DesNode& first = *t.Track().effects[0];
    // Times are in seconds and become REFERENCE_TIME units of 100 ns, so 1.5 s gives 15000000.
    EXPECT_EQ(first.start, 15000000);
    EXPECT_EQ(first.stop, 25000000);
    // The class text was given in lower case and parses to the same GUID as the upper-case form.
    EXPECT_EQ(first.subObject, MakeGuid("{986644D1-6A97-4C23-8BA7-CD67B11463E1}"));
    EXPECT_EQ(PropertyNames(first), std::vector<std::wstring>{L"Seen"});
    EXPECT_EQ(Recorder::lastParent, t.trackObj.Get());
    // The context is the one from the last render, which used kPreview.
    EXPECT_EQ(Recorder::lastContext.preview, 1);

    VideoEffect trans;
    trans.SetParam(Recorder(1));
    // A transition-mode parameter lands among the track's transitions, and swapInputs is set only
    // on the render after SetSwapInputs(true).
    trans.Render(t.timeline.Get(), t.track.Get(), &kOutput);
    trans.SetSwapInputs(true);
    trans.Render(t.timeline.Get(), t.track.Get(), &kOutput);
    ASSERT_EQ(t.Track().transitions.size(), 2u);
    EXPECT_FALSE(t.Track().transitions[0]->swapInputs);
    EXPECT_FALSE(t.Track().transitions[0]->hasSubObject); // empty class text: no sub-object
    EXPECT_TRUE(t.Track().transitions[1]->swapInputs);
}

TEST(VideoEffect, CopiesOwnTheirParametersAndSetParamReplaces) {
    VideoEffect a;
    TransParam p(TRANS_WHEEL);
    p.spokeKeys = One(6);
    a.SetParam(p);
    // Copying an effect copies its parameter, so SetParam on the copy leaves the original's WHEEL
    // in place.
    VideoEffect b = a;
    TransParam q(TRANS_ZIGZAG);
    b.SetParam(q);
    EXPECT_EQ(a.GetParam()->GetName(), "WHEEL");
    EXPECT_EQ(b.GetParam()->GetName(), "ZIGZAG");
    VideoEffect c;
    c = a;
    // Assignment also gives the target its own parameter object, holding the same spoke keys.
    EXPECT_NE(c.GetParam(), a.GetParam());
    EXPECT_EQ(dynamic_cast<const TransParam*>(c.GetParam())->spokeKeys[0].AsLong(), 6);
}

} // namespace
