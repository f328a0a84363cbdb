/*
 * Tests the in-process timeline classes created through CoCreateInstance. It checks which
 * interfaces each node type answers and the priority order on insertion. It also checks recursive
 * layer queries, conversion of times between 100-nanosecond units and seconds, and duration over
 * nested objects. Further cases cover sub-object GUID text, property storage, media type copying
 * and XML saving with escaped attributes. The helpers check with EXPECT, so a failure is reported
 * and the test goes on with an empty pointer.
 */
#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"
#include "platform/des/timeline_xml.h"

namespace {

// ASSERT cannot be used in a function that returns a value, hence EXPECT. On failure the returned
// ComPtr is empty.
ComPtr<IAMTimeline> NewTimeline() {
    ComPtr<IAMTimeline> t;
    EXPECT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                               t.ReleaseAndGetVoidAddress()),
              S_OK);
    return t;
}

ComPtr<IAMTimelineObj> Node(IAMTimeline* t, TIMELINE_MAJOR_TYPE type) {
    ComPtr<IAMTimelineObj> n;
    EXPECT_EQ(t->CreateEmptyNode(n.ReleaseAndGetAddressOf(), type), S_OK);
    return n;
}

template <class I> ComPtr<I> As(const ComPtr<IAMTimelineObj>& n) {
    ComPtr<I> out;
    EXPECT_EQ(n.As(&out), S_OK);
    return out;
}

// Besides plain creation, passing an outer object to the timeline class is refused with
// CLASS_E_NOAGGREGATION. The cast major type 3 is refused with E_INVALIDARG.
TEST(DesStandIn, ClassesAreServedInProcess) {
    ComPtr<IPropertySetter> setter;
    EXPECT_EQ(CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                               setter.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IUnknown> outer;
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimeline> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_AMTimeline, t.Get(), CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                               aggregated.ReleaseAndGetVoidAddress()),
              CLASS_E_NOAGGREGATION);
    ComPtr<IAMTimelineObj> bad;
    EXPECT_EQ(t->CreateEmptyNode(bad.ReleaseAndGetAddressOf(), static_cast<TIMELINE_MAJOR_TYPE>(3)),
              E_INVALIDARG);
}

// Groups also answer the composite interface. Sources are effectable but not transable. Effects
// and transitions answer only their own interface, plus IAMTimelineObj, which every type answers.
TEST(DesStandIn, NodesAnswerTheInterfacesOfTheirType) {
    ComPtr<IAMTimeline> t = NewTimeline();
    struct Case {
        TIMELINE_MAJOR_TYPE type;
        bool group, comp, track, src, effectable, transable, trans, effect;
    } cases[] = {
        {TIMELINE_MAJOR_TYPE_GROUP, true, true, false, false, true, true, false, false},
        {TIMELINE_MAJOR_TYPE_COMPOSITE, false, true, false, false, true, true, false, false},
        {TIMELINE_MAJOR_TYPE_TRACK, false, false, true, false, true, true, false, false},
        {TIMELINE_MAJOR_TYPE_SOURCE, false, false, false, true, true, false, false, false},
        {TIMELINE_MAJOR_TYPE_EFFECT, false, false, false, false, false, false, false, true},
        {TIMELINE_MAJOR_TYPE_TRANSITION, false, false, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        ComPtr<IAMTimelineObj> n = Node(t.Get(), c.type);
        auto answers = [&](REFIID iid) {
            ComPtr<IUnknown> p;
            return SUCCEEDED(n->QueryInterface(iid, p.ReleaseAndGetVoidAddress()));
        };
        EXPECT_EQ(answers(IID_IAMTimelineGroup), c.group) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineComp), c.comp) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineTrack), c.track) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineSrc), c.src) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineEffectable), c.effectable) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineTransable), c.transable) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineTrans), c.trans) << c.type;
        EXPECT_EQ(answers(IID_IAMTimelineEffect), c.effect) << c.type;
        EXPECT_TRUE(answers(IID_IAMTimelineObj));
    }
}

// -1 appends, a priority past the end also appends, and 0 inserts first and shifts the rest. So a,
// then b, then first at 0 gives first 0, a 1, b 2. A node already placed cannot be inserted again.
TEST(DesStandIn, PrioritiesFollowInsertion) {
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimelineObj> comp = Node(t.Get(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    auto c = As<IAMTimelineComp>(comp);
    ComPtr<IAMTimelineObj> a = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    ComPtr<IAMTimelineObj> b = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    ComPtr<IAMTimelineObj> first = Node(t.Get(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    ASSERT_EQ(c->VTrackInsBefore(a.Get(), -1), S_OK);
    ASSERT_EQ(c->VTrackInsBefore(b.Get(), 99), S_OK); // past the end appends
    ASSERT_EQ(c->VTrackInsBefore(first.Get(), 0), S_OK);
    EXPECT_EQ(c->VTrackInsBefore(a.Get(), -1), E_INVALIDARG); // already placed
    LONG p = -1;
    As<IAMTimelineVirtualTrack>(first)->TrackGetPriority(&p);
    EXPECT_EQ(p, 0);
    As<IAMTimelineVirtualTrack>(a)->TrackGetPriority(&p);
    EXPECT_EQ(p, 1);
    As<IAMTimelineVirtualTrack>(b)->TrackGetPriority(&p);
    EXPECT_EQ(p, 2);

    auto effectable = As<IAMTimelineEffectable>(a);
    ComPtr<IAMTimelineObj> e1 = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    ComPtr<IAMTimelineObj> e2 = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    ComPtr<IAMTimelineObj> e3 = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    // e1 at 10000 appends, e2 at -1 appends after it, and e3 at 0 goes first. The result is e3 0,
    // e1 1, e2 2.
    EXPECT_EQ(effectable->EffectInsBefore(e1.Get(), 10000), S_OK);
    EXPECT_EQ(effectable->EffectInsBefore(e2.Get(), -1), S_OK);
    EXPECT_EQ(effectable->EffectInsBefore(e3.Get(), 0), S_OK);
    As<IAMTimelineEffect>(e1)->EffectGetPriority(&p);
    EXPECT_EQ(p, 1);
    As<IAMTimelineEffect>(e3)->EffectGetPriority(&p);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(effectable->EffectInsBefore(a.Get(), -1), E_INVALIDARG); // not an effect
}

// The tree is a group holding outer, outer holding inner, and inner holding a track. GetNextVTrack
// sees only the group's direct children, while GetCountOfType and GetRecursiveLayerOfType walk the
// whole tree.
TEST(DesStandIn, LayerQueriesWalkNestedComposites) {
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimelineObj> group = Node(t.Get(), TIMELINE_MAJOR_TYPE_GROUP);
    ASSERT_EQ(t->AddGroup(group.Get()), S_OK);
    // Adding the same group a second time is refused.
    EXPECT_EQ(t->AddGroup(group.Get()), E_INVALIDARG);
    auto g = As<IAMTimelineComp>(group);
    ComPtr<IAMTimelineObj> outer = Node(t.Get(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    ComPtr<IAMTimelineObj> inner = Node(t.Get(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    ComPtr<IAMTimelineObj> track = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    g->VTrackInsBefore(outer.Get(), -1);
    As<IAMTimelineComp>(outer)->VTrackInsBefore(inner.Get(), -1);
    As<IAMTimelineComp>(inner)->VTrackInsBefore(track.Get(), -1);

    ComPtr<IAMTimelineObj> next;
    EXPECT_EQ(g->GetNextVTrack(nullptr, next.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(next.Get(), outer.Get());
    // outer is the group's only direct child, so asking for the one after it gives S_FALSE and a
    // null result.
    EXPECT_EQ(g->GetNextVTrack(outer.Get(), next.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(next.Get(), nullptr);

    LONG count = -1, withComps = -1;
    // count covers the 2 composites below the group. withComps adds the group itself, giving 3.
    ASSERT_EQ(g->GetCountOfType(&count, &withComps, TIMELINE_MAJOR_TYPE_COMPOSITE), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(withComps, 3); // the group itself comes last
    std::vector<IAMTimelineObj*> order;
    for (LONG i = 0; i < withComps; ++i) {
        ComPtr<IAMTimelineObj> layer;
        ASSERT_EQ(
            g->GetRecursiveLayerOfType(layer.ReleaseAndGetAddressOf(), i, TIMELINE_MAJOR_TYPE_COMPOSITE),
            S_OK);
        order.push_back(layer.Get());
    }
    // Layers come innermost first.
    EXPECT_EQ(order, (std::vector<IAMTimelineObj*>{inner.Get(), outer.Get(), group.Get()}));
    ASSERT_EQ(g->GetCountOfType(&count, &withComps, TIMELINE_MAJOR_TYPE_TRACK), S_OK);
    EXPECT_EQ(count, 1);

    ComPtr<IAMTimelineObj> first;
    EXPECT_EQ(t->GetGroup(first.ReleaseAndGetAddressOf(), 0), S_OK);
    EXPECT_EQ(first.Get(), group.Get());
    // Only one group was added, so index 1 fails.
    EXPECT_TRUE(FAILED(t->GetGroup(first.ReleaseAndGetAddressOf(), 1)));
}

// 0.3 s becomes 3,000,000 units and 2.7 s becomes 27,000,000, and 15,000,000 reads back as 1.5 s.
// A stop before the start is refused.
TEST(DesStandIn, TimesInReferenceUnitsAndSeconds) {
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimelineObj> n = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    ASSERT_EQ(n->SetStartStop2(0.3, 2.7), S_OK);
    REFERENCE_TIME s = 0, e = 0;
    n->GetStartStop(&s, &e);
    EXPECT_EQ(s, 3000000);
    EXPECT_EQ(e, 27000000);
    n->SetStartStop(15000000, 25000000);
    double ds = 0, de = 0;
    n->GetStartStop2(&ds, &de);
    EXPECT_DOUBLE_EQ(ds, 1.5);
    EXPECT_DOUBLE_EQ(de, 2.5);
    EXPECT_EQ(n->SetStartStop(5, 4), E_INVALIDARG);
}

// A timeline lasts until whatever ends last in it, however deep it lies: a clip, an effect on a group
// or a transition in a nested composite.
TEST(DesStandIn, DurationIsWhereTheLastObjectEnds) {
    ComPtr<IAMTimeline> t = NewTimeline();
    REFERENCE_TIME duration = -1;
    ASSERT_EQ(t->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 0) << "an empty timeline";
    EXPECT_EQ(t->GetDuration(nullptr), E_POINTER);

    ComPtr<IAMTimelineObj> group = Node(t.Get(), TIMELINE_MAJOR_TYPE_GROUP);
    ASSERT_EQ(t->AddGroup(group.Get()), S_OK);
    ComPtr<IAMTimelineObj> composite = Node(t.Get(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    ComPtr<IAMTimelineObj> track = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    As<IAMTimelineComp>(group)->VTrackInsBefore(composite.Get(), -1);
    As<IAMTimelineComp>(composite)->VTrackInsBefore(track.Get(), -1);
    ComPtr<IAMTimelineObj> clip = Node(t.Get(), TIMELINE_MAJOR_TYPE_SOURCE);
    ComPtr<IAMTimelineObj> effect = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    ComPtr<IAMTimelineObj> transition = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRANSITION);
    // The clip ends at 4 s, the group's effect at 4.5 s and the composite's transition at 5 s.
    // Each is counted only once attached, so the duration rises step by step.
    clip->SetStartStop(0, 40000000);
    effect->SetStartStop(10000000, 45000000);
    transition->SetStartStop(30000000, 50000000);
    ASSERT_EQ(As<IAMTimelineTrack>(track)->SrcAdd(clip.Get()), S_OK);
    ASSERT_EQ(t->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 40000000);
    ASSERT_EQ(As<IAMTimelineEffectable>(group)->EffectInsBefore(effect.Get(), -1), S_OK);
    ASSERT_EQ(t->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 45000000);
    ASSERT_EQ(As<IAMTimelineTransable>(composite)->TransAdd(transition.Get()), S_OK);
    ASSERT_EQ(t->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 50000000);

    // A later group (the sound, say) that ends first leaves the length where the first one ends.
    ComPtr<IAMTimelineObj> sound = Node(t.Get(), TIMELINE_MAJOR_TYPE_GROUP);
    ASSERT_EQ(t->AddGroup(sound.Get()), S_OK);
    ComPtr<IAMTimelineObj> soundTrack = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    As<IAMTimelineComp>(sound)->VTrackInsBefore(soundTrack.Get(), -1);
    ComPtr<IAMTimelineObj> song = Node(t.Get(), TIMELINE_MAJOR_TYPE_SOURCE);
    // The song ends at 2 s, before 5 s, so the latest end over all groups stays 50,000,000.
    song->SetStartStop(0, 20000000);
    ASSERT_EQ(As<IAMTimelineTrack>(soundTrack)->SrcAdd(song.Get()), S_OK);
    ASSERT_EQ(t->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 50000000);
}

TEST(DesStandIn, SubObjectFromTextOfEitherCase) {
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimelineObj> n = Node(t.Get(), TIMELINE_MAJOR_TYPE_EFFECT);
    // Mixed-case hex is accepted and given back in uppercase. A malformed string fails and leaves
    // the stored GUID as it was, which is read directly through AsDesNode.
    BStr mixed(L"{AA478751-468A-41ab-9D97-263B6580FE8C}");
    ASSERT_EQ(n->SetSubObjectGUIDB(mixed.Get()), S_OK);
    GUID g{};
    n->GetSubObjectGUID(&g);
    EXPECT_EQ(g, MakeGuid("{AA478751-468A-41AB-9D97-263B6580FE8C}"));
    BStr text;
    n->GetSubObjectGUIDB(text.Out());
    EXPECT_EQ(text.Str(), L"{AA478751-468A-41AB-9D97-263B6580FE8C}");
    BStr broken(L"{not a guid}");
    EXPECT_TRUE(FAILED(n->SetSubObjectGUIDB(broken.Get())));
    EXPECT_EQ(AsDesNode(n.Get())->subObject, g);
}

TEST(DesStandIn, PropertySetterKeepsEveryPropertyInCallOrder) {
    ComPtr<IPropertySetter> setter;
    CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                     setter.ReleaseAndGetVoidAddress());
    // Each value gets rt of its index times 10 and dwInterp of index modulo 2. Vol's third value
    // therefore has rt 20 and its second has dwInterp 1.
    auto add = [&](const wchar_t* name, std::vector<VARIANT> values) {
        std::vector<DEXTER_VALUE> v(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            v[i].v = values[i];
            v[i].rt = static_cast<REFERENCE_TIME>(i) * 10;
            v[i].dwInterp = static_cast<DWORD>(i % 2);
        }
        BStr n(name);
        return setter->AddProp(DEXTER_PARAM{n.Get(), 0, static_cast<LONG>(v.size())}, v.data());
    };
    VARIANT l{}, f{}, d{}, s{};
    l.vt = VT_I4;
    l.lVal = 3;
    f.vt = VT_R4;
    f.fltVal = 0.5f;
    d.vt = VT_R8;
    d.dblVal = 0.25;
    BStr text(L"x");
    s.vt = VT_BSTR;
    s.bstrVal = text.Get();
    ASSERT_EQ(add(L"Progress", {f}), S_OK);
    ASSERT_EQ(add(L"Vol", {d, f, l}), S_OK);
    ASSERT_EQ(add(L"Progress", {s}), S_OK);
    // With both the name and the values null, the setter returns E_POINTER and stores nothing.
    EXPECT_EQ(setter->AddProp(DEXTER_PARAM{nullptr, 0, 1}, nullptr), E_POINTER);
    const auto& props = AsDesPropertySetter(setter.Get())->Properties();
    // Each AddProp call appends one entry, even for a repeated name, and its values keep their
    // order.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].name, L"Progress");
    EXPECT_EQ(props[2].name, L"Progress");
    EXPECT_EQ(props[1].values[0].v.vt, VT_R8);
    EXPECT_EQ(props[1].values[1].v.vt, VT_R4);
    EXPECT_EQ(props[1].values[2].v.vt, VT_I4);
    EXPECT_EQ(props[1].values[2].rt, 20);
    EXPECT_EQ(props[1].values[1].dwInterp, 1u);
    EXPECT_NE(props[2].values[0].v.bstrVal, text.Get()); // the setter keeps its own copy
    EXPECT_STREQ(props[2].values[0].v.bstrVal, L"x");
}

TEST(DesStandIn, MediaTypesCopyDeeply) {
    AM_MEDIA_TYPE a{};
    ResetMediaType(a);
    a.majortype = MEDIATYPE_Video;
    a.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biHeight = 576;
    // CopyMediaType gives the copy its own format block, so the pointers differ. VideoInfoOf
    // returns null when cbFormat is shorter than a VIDEOINFOHEADER.
    ASSERT_TRUE(SetFormatBlock(a, &vih, sizeof(vih)));
    AM_MEDIA_TYPE b{};
    ASSERT_EQ(CopyMediaType(&b, &a), S_OK);
    EXPECT_NE(b.pbFormat, a.pbFormat);
    ASSERT_NE(VideoInfoOf(b), nullptr);
    EXPECT_EQ(VideoInfoOf(b)->bmiHeader.biHeight, 576);
    b.cbFormat = 40; // too short to be a VIDEOINFOHEADER
    EXPECT_EQ(VideoInfoOf(b), nullptr);
    b.cbFormat = 88;
    FreeMediaType(a);
    FreeMediaType(b);
    // FreeMediaType leaves a null format pointer and a zero size.
    EXPECT_EQ(b.pbFormat, nullptr);
    EXPECT_EQ(b.cbFormat, 0u);
}

TEST(DesStandIn, SavedTimelineEscapesAttributeText) {
    ComPtr<IAMTimeline> t = NewTimeline();
    ComPtr<IAMTimelineObj> group = Node(t.Get(), TIMELINE_MAJOR_TYPE_GROUP);
    t->AddGroup(group.Get());
    ComPtr<IAMTimelineObj> track = Node(t.Get(), TIMELINE_MAJOR_TYPE_TRACK);
    As<IAMTimelineComp>(group)->VTrackInsBefore(track.Get(), -1);
    ComPtr<IAMTimelineObj> src = Node(t.Get(), TIMELINE_MAJOR_TYPE_SOURCE);
    // Times are saved in seconds with seven decimals: -5 units as -0.0000005 and 123456789 as
    // 12.3456789.
    src->SetStartStop(-5, 123456789);
    BStr name(L"a&b<c>\"d\"'e'\tf\u00e9\u65e5.avi");
    As<IAMTimelineSrc>(src)->SetMediaName(name.Get());
    As<IAMTimelineTrack>(track)->SrcAdd(src.Get());
    std::string xml;
    ASSERT_EQ(SaveTimelineXml(t.Get(), &xml), S_OK);
    // In attribute text, & < > " and ' become named entities and tab becomes &#9;. Non-ASCII
    // characters are written as UTF-8. No frame rate is set here, and 15 is written.
    EXPECT_EQ(xml, "<timeline framerate=\"15.0000000\">\n"
                   "  <group framerate=\"15.0000000\" previewmode=\"0\">\n"
                   "    <track>\n"
                   "      <clip start=\"-0.0000005\" stop=\"12.3456789\" "
                   "src=\"a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;&#9;f\xC3\xA9\xE6\x97\xA5.avi\"/>\n"
                   "    </track>\n"
                   "  </group>\n"
                   "</timeline>\n");
    // A null timeline gives E_POINTER.
    EXPECT_EQ(SaveTimelineXml(nullptr, &xml), E_POINTER);
}

} // namespace
