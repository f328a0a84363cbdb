/*
 * Checks how KLEffectParam writes its state onto a timeline effect node through Apply. Apply sets
 * the node's sub-object and narrows its span by the start and end fractions. It then writes
 * properties in a fixed order: picture extras, Duration and Progress when the flags are set, named
 * values grouped by type, and then keyframe table columns. Value ranges can convert numbers on the
 * way. Children are placed as further effects, either on the enclosing composite (transition mode)
 * or on the parent track. ScheduleSound passes each effect's narrowed span to its sound hook.
 * Property times are 100-ns ticks measured from the node's start.
 */
#include <gtest/gtest.h>

#include "des_probe.h"
#include "timeline/insert_timeline_effect.h"
#include "timeline/kl_effect_param.h"

using namespace destl;
using namespace destl_test;

namespace {

constexpr GUID kFilter = MakeGuid("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
constexpr GUID kOther = MakeGuid("{1A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
// Effects with kPicture get the picture extras, while kFilter and kOther get no such handling
// here.
constexpr GUID kPicture = MakeGuid("{986644D1-6A97-4C23-8BA7-CD67B11463E1}");

// An effect node on a track of a 720 x 576 timeline, spanning start to stop seconds.
struct EffectOnTrack {
    TrackOnTimeline t;
    ComPtr<IAMTimelineObj> node;

    // By default the node spans 2 to 6 seconds on a 720 × 576 frame.
    explicit EffectOnTrack(double start = 2.0, double stop = 6.0, int16_t width = 720, int16_t height = 576)
        : t(width, height) {
        InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), start, stop, GUID_NULL,
                             node.ReleaseAndGetAddressOf());
    }
    HRESULT Apply(KLEffectParam& param, const RenderContext& context = kOutput, bool withParent = true) {
        // Passing withParent false hands Apply a null parent, which these tests use to check that
        // children are skipped.
        return param.Apply(t.timeline.Get(), withParent ? t.trackObj.Get() : nullptr, node.Get(), &context);
    }
    const DesNode& Node() const { return *AsDesNode(node.Get()); }
    // at() throws when the node has fewer properties than expected, which fails the test.
    const DesProperty& Prop(size_t i) const { return Node().Properties()->at(i); }
};

std::vector<std::wstring> Names(std::initializer_list<const wchar_t*> names) {
    return std::vector<std::wstring>(names.begin(), names.end());
}

VARTYPE TypeOf(const DesProperty& p) {
    return p.values.at(0).v.vt;
}

// Values 0 and 1 for n set both flags and give mode 0 or 1. Values 2 and 3 clear the flags with
// the same modes. A value of 4 gives mode 2 without flags.
TEST(KLEffectParam, ConstructorsSetModeAndFlags) {
    struct Case {
        int n;
        int32_t mode;
        bool told;
    } cases[] = {{0, 0, true}, {1, 1, true}, {2, 0, false}, {3, 1, false}, {4, 2, false}};
    for (const Case& c : cases) {
        KLEffectParam p(kFilter, c.n);
        EXPECT_EQ(p.IsTransition(), c.mode) << "n " << c.n;
        EXPECT_EQ(p.HasProgress(), c.told) << "n " << c.n;
        EXPECT_EQ(p.HasDuration(), c.told) << "n " << c.n;
    }
    KLEffectParam plain(kFilter);
    EXPECT_EQ(plain.IsTransition(), 0);
    EXPECT_FALSE(plain.HasProgress());
    // With no other name set, the name is the CLSID in braced text, and the fractions default to
    // the whole span (0 to 1).
    EXPECT_EQ(plain.GetClsidString().Str(), L"{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
    EXPECT_EQ(plain.GetName(), "{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
    EXPECT_EQ(plain.GetStartFraction(), 0.0);
    EXPECT_EQ(plain.GetEndFraction(), 1.0);
    KLEffectParam explicitFlags(kFilter, 1, false, true);
    EXPECT_EQ(explicitFlags.IsTransition(), 1);
    EXPECT_FALSE(explicitFlags.HasProgress());
    EXPECT_TRUE(explicitFlags.HasDuration());
}

TEST(KLEffectParam, DurationAndProgressOverTheWholeNode) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 0);
    EXPECT_EQ(e.Apply(p), S_OK);
    EXPECT_EQ(e.Node().subObject, kFilter);
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"Duration", L"Progress"}));
    EXPECT_EQ(TypeOf(e.Prop(0)), VT_R8);
    // The node's 2–6 s span gives a Duration of 4.0. Progress goes from 0 to 1 over those 4 s and
    // ramps into its last key.
    ExpectKeys(Keys(e.Prop(0)), {{0, 4.0, 0}});
    ExpectKeys(Keys(e.Prop(1)), {{0, 0.0, 0}, {4, 1.0, 1}});
    EXPECT_EQ(e.Prop(1).values[1].v.vt, VT_R8);
    EXPECT_EQ(e.Node().start, 20000000);
    EXPECT_EQ(e.Node().stop, 60000000);
}

TEST(KLEffectParam, FractionsNarrowTheNode) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 0);
    p.SetFractions(0.25, 0.75);
    e.Apply(p);
    // Fractions 0.25 and 0.75 of the 2–6 s span give 3 to 5 s. Duration becomes 2 s, and Progress
    // ends at 2 s, which is 20000000 ticks.
    EXPECT_EQ(e.Node().start, 30000000);
    EXPECT_EQ(e.Node().stop, 50000000);
    ExpectKeys(Keys(e.Prop(0)), {{0, 2.0, 0}});
    EXPECT_EQ(e.Prop(1).values[1].rt, 20000000);
    EXPECT_EQ(p.GetStartFraction(), 0.25) << "applying changes the node, never the parameters";
}

TEST(KLEffectParam, WithoutFlagsAndValuesNothingIsWritten) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 2);
    e.Apply(p);
    // With both flags cleared and no values set, the node gets a sub-object but no property list.
    EXPECT_EQ(e.Node().Properties(), nullptr);
    EXPECT_EQ(e.Node().subObject, kFilter);
}

TEST(KLEffectParam, PictureEffectExtrasComeFirst) {
    struct Case {
        RenderContext context;
        LONG quality;
        float aspect;
    } cases[] = {{{0, -1}, 1, 1.3333334f}, {{1, -1}, 0, 1.3333334f}, {{0, 1}, 1, 1.7777778f}};
    for (const Case& c : cases) {
        EffectOnTrack e;
        KLEffectParam p(kPicture, 0);
        p.SetPictureFile(L"/data/photo.jpg");
        p.SetLong("ResizeMode", 1);
        e.Apply(p, c.context);
        // Quality is 1 for the first context field 0 (kOutput) and 0 for field 1 (kPreview).
        // AspectRatio is 4:3 when the second field is -1 and 16:9 when it is 1, whatever the 720 ×
        // 576 frame.
        EXPECT_EQ(PropertyNames(e.Node()), Names({L"PictureFile", L"Quality", L"AspectRatio", L"Duration",
                                                  L"Progress", L"ResizeMode"}));
        EXPECT_EQ(std::wstring(e.Prop(0).values[0].v.bstrVal), L"/data/photo.jpg");
        EXPECT_EQ(TypeOf(e.Prop(1)), VT_I4);
        EXPECT_EQ(e.Prop(1).values[0].v.lVal, c.quality);
        EXPECT_EQ(TypeOf(e.Prop(2)), VT_R4);
        EXPECT_EQ(e.Prop(2).values[0].v.fltVal, c.aspect);
    }
}

TEST(KLEffectParam, PictureFileStringEntryIsWrittenWithTheStrings) {
    EffectOnTrack e;
    KLEffectParam p(kPicture, 2);
    p.SetPictureFile(L"/data/ignored.jpg");
    p.SetString("PictureFile", L"/data/chosen.jpg");
    p.SetString("ResizeMode", "zoomfill");
    e.Apply(p);
    // A "PictureFile" string entry takes precedence over SetPictureFile and is written with the
    // other strings rather than first. Without the flags, Duration and Progress are left out.
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"Quality", L"AspectRatio", L"PictureFile", L"ResizeMode"}));
    EXPECT_EQ(std::wstring(e.Prop(2).values[0].v.bstrVal), L"/data/chosen.jpg");

    EffectOnTrack empty;
    KLEffectParam none(kPicture, 2);
    none.SetPictureFile(L"");
    empty.Apply(none);
    // An empty picture file writes no PictureFile property but still writes Quality and
    // AspectRatio.
    EXPECT_EQ(PropertyNames(empty.Node()), Names({L"Quality", L"AspectRatio"}));
}

TEST(KLEffectParam, MapsAreWrittenInByteOrderOfNames) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 2);
    for (const char* name : {"b", "ab", "B", "a", "A"}) {
        p.SetLong(name, 1);
    }
    p.SetLong("a", 2); // replaces
    p.SetDouble("Dbl", 2.5);
    p.SetFloat("Flt", 1.5f);
    p.SetString("Str", "text");
    p.SetFloat("Alpha", 0.5f);
    e.Apply(p);
    // Named values are written by type (longs, then floats, then doubles, then strings) and,
    // within each type, in byte order, so upper case sorts before lower case. The repeated "a"
    // stays one entry with its last value, 2.
    EXPECT_EQ(PropertyNames(e.Node()),
              Names({L"A", L"B", L"a", L"ab", L"b", L"Alpha", L"Flt", L"Dbl", L"Str"}));
    EXPECT_EQ(e.Prop(2).values[0].v.lVal, 2);
    EXPECT_EQ(TypeOf(e.Prop(5)), VT_R4);
    EXPECT_EQ(TypeOf(e.Prop(7)), VT_R8);
    EXPECT_EQ(TypeOf(e.Prop(8)), VT_BSTR);
}

TEST(KLEffectParam, ValuesPassThroughTheirRanges) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 2);
    p.SetFloat("PosX", 0.5f);
    p.SetFloat("PosY", 0.5f);
    p.SetDouble("Size", 0.2499);
    p.SetDouble("Turn", 0.5);
    // Ranges are added per name, and the later call does not replace the existing PosX range.
    p.SetValueRanges({{"PosX", ValueRange(2, 0, 1, 0, 1)},
                      {"Size", ValueRange(2, 0, 1, 0, 1)},
                      {"Turn", ValueRange(1, 0, 1, 0, 360)}});
    p.SetValueRanges({{"PosX", ValueRange(3, 0, 1, 0, 1)}}); // an existing range stays
    e.Apply(p);
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"PosX", L"PosY", L"Size", L"Turn"}));
    EXPECT_EQ(TypeOf(e.Prop(0)), VT_I4);
    // The kind-2 ranges turn fractions into longs on this 720-wide frame: 0.5 × 720 gives 360, and
    // 0.2499 × 720 = 179.9 truncates to 179. The kind-1 range maps 0.5 onto 0–360 as the double
    // 180. PosY has no range and passes through as a float.
    EXPECT_EQ(e.Prop(0).values[0].v.lVal, 360);
    EXPECT_EQ(TypeOf(e.Prop(1)), VT_R4);
    EXPECT_EQ(e.Prop(1).values[0].v.fltVal, 0.5f);
    EXPECT_EQ(TypeOf(e.Prop(2)), VT_I4);
    EXPECT_EQ(e.Prop(2).values[0].v.lVal, 179);
    EXPECT_EQ(TypeOf(e.Prop(3)), VT_R8);
    EXPECT_DOUBLE_EQ(e.Prop(3).values[0].v.dblVal, 180.0);
}

TEST(KLEffectParam, TableTimesAreFractionsOfTheSpanOrSeconds) {
    for (bool inSeconds : {false, true}) {
        EffectOnTrack e;
        KLEffectParam p(kFilter, 2);
        KeyframeTable table('f', {"Level"});
        table.inSeconds = inSeconds;
        // The first key is always written at 0 as a jump, even when its row is interpolated.
        table.AddInterpolatedRow(0.0f, 0.0f); // row 0 always at 0 as a jump
        table.AddInterpolatedRow(0.5f, 1.0f);
        table.AddRow(1.0f, 0.25f);
        p.AddKeyframeTable(table);
        e.Apply(p);
        ASSERT_EQ(PropertyNames(e.Node()), Names({L"Level"}));
        // Row times are fractions of the node's 4-s span unless the table is in seconds, so 0.5
        // becomes 2 s or stays 0.5 s.
        const double scale = inSeconds ? 1.0 : 4.0;
        ExpectKeys(Keys(e.Prop(0)), {{0, 0.0, 0}, {0.5 * scale, 1.0, 1}, {1.0 * scale, 0.25, 0}});
        EXPECT_EQ(TypeOf(e.Prop(0)), VT_R4);
    }
}

TEST(KLEffectParam, TableColumnsInOrderWithTheirTypes) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 2);
    p.SetLong("Count", 3);
    KeyframeTable table(
        {{"Text", 'S'}, {"Skip", 'x'}, {"PosX", 'f'}, {"Count", 'l'}, {"Text", 's'}, {"Weight", 'd'}});
    table.AddRow(0.0f, L"a", 0.5f, 1, "b", 0.125);
    table.AddInterpolatedRow(1.0f, L"c", 1.0f, 2, "d", 0.25);
    p.AddKeyframeTable(table);
    p.SetValueRanges({{"PosX", ValueRange(2, 0, 1, 0, 1)}});
    e.Apply(p);
    // Named values (Count) come before the table columns. Table columns keep table order, drop the
    // 'x' column, and repeat names such as Count and Text rather than merging them.
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"Count", L"Text", L"PosX", L"Count", L"Text", L"Weight"}));
    // Text always jumps, even from an interpolated row.
    const DesProperty& text = e.Prop(1);
    ASSERT_EQ(text.values.size(), 2u);
    EXPECT_EQ(std::wstring(text.values[0].v.bstrVal), L"a");
    EXPECT_EQ(std::wstring(text.values[1].v.bstrVal), L"c");
    EXPECT_EQ(text.values[1].dwInterp, 0u);
    EXPECT_EQ(text.values[1].rt, 40000000);
    EXPECT_EQ(std::wstring(e.Prop(4).values[1].v.bstrVal), L"d") << "the second string column";
    EXPECT_EQ(TypeOf(e.Prop(2)), VT_I4);
    // The PosX range applies to table values too: 0.5 and 1.0 become 360 and 720 as longs.
    ExpectKeys(Keys(e.Prop(2)), {{0, 360, 0}, {4, 720, 1}});
    ExpectKeys(Keys(e.Prop(3)), {{0, 1, 0}, {4, 2, 1}});
    EXPECT_EQ(TypeOf(e.Prop(5)), VT_R8);
    ExpectKeys(Keys(e.Prop(5)), {{0, 0.125, 0}, {4, 0.25, 1}});
}

TEST(KLEffectParam, TablesWithoutRowsOrValuesWriteWhatTheyHave) {
    EffectOnTrack e;
    KLEffectParam p(kFilter, 2);
    p.AddKeyframeTable(KeyframeTable('l', {"Empty"}));
    KeyframeTable ragged({{"Whole", 'l'}, {"Partial", 'l'}});
    ragged.AddRow(0.0f, 1, 2);
    ragged.AddRow(0.5f, 3, 4);
    ragged.rows[1].longs.pop_back(); // a row built by hand without its last value
    ragged.AddRow(1.0f, 5, 6);
    p.AddKeyframeTable(ragged);
    e.Apply(p);
    // A table with no rows writes nothing.
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"Whole", L"Partial"}));
    // Times 0, 0.5 and 1.0 of the 4-s span become 0, 2 and 4 s. Rows added with AddRow write
    // jumps.
    ExpectKeys(Keys(e.Prop(0)), {{0, 1, 0}, {2, 3, 0}, {4, 5, 0}});
    // The column ends at the row that lacks its value.
    ExpectKeys(Keys(e.Prop(1)), {{0, 2, 0}});
}

// A group holding a composite holding a track, with the node under test on that track.
struct TrackInComposite {
    TrackOnTimeline t;
    ComPtr<IAMTimelineObj> compObj;
    ComPtr<IAMTimelineObj> innerTrack;
    ComPtr<IAMTimelineObj> node;

    // Builds the chain group → composite → inner track, then an effect node spanning 2 to 6 s on
    // the inner track.
    TrackInComposite() {
        t.timeline->CreateEmptyNode(compObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_COMPOSITE);
        ComPtr<IAMTimelineComp> group;
        t.groupObj.As(&group);
        group->VTrackInsBefore(compObj.Get(), -1);
        t.timeline->CreateEmptyNode(innerTrack.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRACK);
        ComPtr<IAMTimelineComp> comp;
        compObj.As(&comp);
        comp->VTrackInsBefore(innerTrack.Get(), -1);
        InsertTimelineEffect(t.timeline.Get(), innerTrack.Get(), 2.0, 6.0, GUID_NULL,
                             node.ReleaseAndGetAddressOf());
    }
    DesNode& Comp() const { return *AsDesNode(compObj.Get()); }
    DesNode& Inner() const { return *AsDesNode(innerTrack.Get()); }
};

KLEffectParam WithChildren(int n) {
    // The parent is narrowed to 0.25–0.75. The first child is narrowed to 0.5–1.0 and carries
    // Order 1, and the second child keeps the whole span with Order 2.
    KLEffectParam p(kFilter, n);
    p.SetFractions(0.25, 0.75);
    KLEffectParam first(kOther, 2);
    first.SetLong("Order", 1);
    first.SetFractions(0.5, 1.0);
    KLEffectParam second(kOther, 2);
    second.SetLong("Order", 2);
    p.AddChild(first);
    p.AddChild(second);
    return p;
}

TEST(KLEffectParam, TransitionChildrenGoOnTheHoldingComposite) {
    TrackInComposite s;
    KLEffectParam p = WithChildren(1);
    EXPECT_EQ(p.Apply(s.t.timeline.Get(), s.innerTrack.Get(), s.node.Get(), &kOutput), S_OK);
    ASSERT_EQ(s.Comp().effects.size(), 2u);
    EXPECT_EQ(s.Inner().effects.size(), 1u) << "only the node itself";
    const DesNode& first = *s.Comp().effects[0].Get();
    const DesNode& second = *s.Comp().effects[1].Get();
    EXPECT_EQ(first.subObject, kOther);
    // Placed over the node's span as it was, then narrowed by their own fractions.
    EXPECT_EQ(first.start, 40000000);
    EXPECT_EQ(first.stop, 60000000);
    EXPECT_EQ(second.start, 20000000);
    EXPECT_EQ(second.stop, 60000000);
    EXPECT_EQ(FindProperty(second, L"Order")->values[0].v.lVal, 2);
    EXPECT_EQ(s.Inner().effects[0]->start, 30000000);
}

TEST(KLEffectParam, EffectChildrenGoOnTheParent) {
    for (int n : {0, 4}) { // an effect, and a mode of 2 rendered as a transition
        TrackInComposite s;
        KLEffectParam p = WithChildren(n);
        p.Apply(s.t.timeline.Get(), s.innerTrack.Get(), s.node.Get(), &kOutput);
        EXPECT_EQ(s.Comp().effects.size(), 0u) << "n " << n;
        // Here the children are appended after the node on the same track, which makes three
        // effects.
        EXPECT_EQ(s.Inner().effects.size(), 3u) << "n " << n;
    }
}

TEST(KLEffectParam, WithoutAParentNoChildrenArePlaced) {
    EffectOnTrack e;
    KLEffectParam p = WithChildren(0);
    // Without a parent, Apply still writes the node's own properties and reports success. It
    // places no children.
    EXPECT_EQ(e.Apply(p, kOutput, false), S_OK);
    EXPECT_EQ(e.t.Track().effects.size(), 1u);
    EXPECT_EQ(PropertyNames(e.Node()), Names({L"Duration", L"Progress"}));
    // A null node is refused with E_POINTER.
    EXPECT_EQ(p.Apply(e.t.timeline.Get(), nullptr, nullptr, &kOutput), E_POINTER);
}

TEST(KLEffectParam, FindParentCompositionSearchesDownwards) {
    TrackInComposite s;
    ComPtr<IAMTimelineComp> group;
    s.t.groupObj.As(&group);
    ComPtr<IAMTimelineComp> comp;
    s.compObj.As(&comp);
    // The search runs downward from the given composition and returns the composition that
    // directly holds the object. It returns null for an effect node, and for a track that lies
    // outside the composition searched.
    EXPECT_EQ(FindParentComposition(group.Get(), s.innerTrack.Get()), comp.Get());
    EXPECT_EQ(FindParentComposition(group.Get(), s.t.trackObj.Get()), group.Get());
    EXPECT_EQ(FindParentComposition(group.Get(), s.node.Get()), nullptr);
    EXPECT_EQ(FindParentComposition(comp.Get(), s.t.trackObj.Get()), nullptr);
}

TEST(KLEffectParam, CopiesAreDeepButShareTheSoundHook) {
    struct Hook : SoundHook {
        void MakeClips(std::vector<SrcClip>&, float, float, float) const override {}
    };
    KLEffectParam p(kFilter, 0);
    p.SetSoundHook(std::make_shared<Hook>());
    KeyframeTable table('l', {"Level"});
    table.AddRow(0.0f, 1);
    p.AddKeyframeTable(table);
    p.AddChild(KLEffectParam(kOther, 2));
    // Clone copies fractions, children and tables, so later changes to the original do not reach
    // the copy. The sound hook is held by shared pointer, so both share one hook object.
    std::unique_ptr<EffectParam> clone = p.Clone();
    auto& copy = dynamic_cast<KLEffectParam&>(*clone);
    p.SetFractions(0.5, 0.6);
    p.AddChild(KLEffectParam(kOther, 2));
    EXPECT_EQ(copy.GetStartFraction(), 0.0);
    EXPECT_EQ(copy.GetChildren().size(), 1u);
    EXPECT_EQ(copy.GetTables().size(), 1u);
    EXPECT_EQ(copy.GetSoundHook().get(), p.GetSoundHook().get());
}

// Records every span the hook is asked for.
struct RecordingHook : SoundHook {
    // Mutable because MakeClips is const yet must record each call.
    mutable std::vector<std::pair<float, float>> asked;
    void MakeClips(std::vector<SrcClip>& clips, float start, float stop, float limit) const override {
        asked.emplace_back(start, stop);
        // Each clip's stop is clamped to the limit passed in.
        clips.emplace_back(L"cue", 0.0f, 1.0f, start, std::min(stop, limit));
    }
};

TEST(KLEffectParam, ScheduleSoundAppliesEachEffectsFractions) {
    auto parentHook = std::make_shared<RecordingHook>();
    auto childHook = std::make_shared<RecordingHook>();
    KLEffectParam p(kFilter, 0);
    p.SetFractions(0.5, 1.0);
    p.SetSoundHook(parentHook);
    KLEffectParam child(kOther, 2);
    child.SetFractions(0.25, 0.5);
    child.SetSoundHook(childHook);
    p.AddChild(child);
    p.AddChild(KLEffectParam(kOther, 2)); // no sounds
    std::vector<SrcClip> clips;
    // The parent's fractions 0.5–1.0 of 10–20 give 15–20. The child's fractions 0.25–0.5 are taken
    // of the whole 10–20 span, giving 12.5–15, not of the parent's narrowed span. The child with
    // no hook adds no clip, so two clips result.
    p.ScheduleSound(clips, 10.0f, 20.0f, 60.0f);
    ASSERT_EQ(parentHook->asked.size(), 1u);
    EXPECT_EQ(parentHook->asked[0], std::make_pair(15.0f, 20.0f));
    ASSERT_EQ(childHook->asked.size(), 1u);
    EXPECT_EQ(childHook->asked[0], std::make_pair(12.5f, 15.0f));
    EXPECT_EQ(clips.size(), 2u);
}

TEST(InsertTimelineEffect, AppendsTheNodeAsTheParentsLastEffect) {
    TrackOnTimeline t;
    // A null out pointer is allowed. The node is still appended but not handed back.
    InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 1.0, 2.0, kFilter, nullptr);
    ComPtr<IAMTimelineObj> node;
    InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 3.0, 4.5, kOther, node.ReleaseAndGetAddressOf());
    ASSERT_EQ(t.Track().effects.size(), 2u);
    EXPECT_EQ(t.Track().effects[0]->subObject, kFilter) << "inserted without handing out the node";
    ASSERT_TRUE(node);
    EXPECT_EQ(AsDesNode(node.Get()), t.Track().effects[1].Get());
    // The 3–4.5 s span is stored as 100-ns ticks.
    EXPECT_EQ(AsDesNode(node.Get())->start, 30000000);
    EXPECT_EQ(AsDesNode(node.Get())->stop, 45000000);

    // A parent that takes no effects gets none, and the caller gets no node.
    ComPtr<IAMTimelineObj> transition;
    t.timeline->CreateEmptyNode(transition.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRANSITION);
    InsertTimelineEffect(t.timeline.Get(), transition.Get(), 0.0, 1.0, kFilter,
                         node.ReleaseAndGetAddressOf());
    // Inserting onto a transition node places nothing and leaves the out pointer empty.
    EXPECT_FALSE(node);
}

} // namespace
