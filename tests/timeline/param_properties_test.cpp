/*
 * Tests the code that turns timeline parameters into node properties. ParamProperties collects
 * named properties: Begin opens one with its value at time zero, AddValue appends timed values to
 * the open one, and Commit writes everything through the node's property setter. A second Begin
 * with the same name makes a new property, and each Begin starts again at the head of one shared
 * value array. The same file checks the keyframe helpers that feed ParamProperties, reading the
 * output frame size from a timeline's first group, and the no-op EffectParam base.
 */
#include <gtest/gtest.h>

#include "des_probe.h"
#include "timeline/effect_param.h"
#include "timeline/keyframe.h"
#include "timeline/param_properties.h"

using namespace destl;
using namespace destl_test;

namespace {

// A fresh effect node to write properties onto.
struct NodeFixture : ::testing::Test {
    // Each test gets its own timeline, so properties written by one test never show up in another.
    ComPtr<IAMTimeline> timeline = NewTimeline();
    ComPtr<IAMTimelineObj> node;
    void SetUp() override {
        // The node is created as an effect node, and Node() views it as the probe's DesNode so
        // tests can read its setter and properties.
        timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT);
    }
    const DesNode& Node() const { return *AsDesNode(node.Get()); }
};

using ParamPropertiesTest = NodeFixture;

// Building and committing with no Begin, then letting the object go out of scope, must leave the
// node without any property setter.
TEST_F(ParamPropertiesTest, NothingBegunAttachesNoSetter) {
    {
        ParamProperties props(node.Get());
        props.Commit();
    }
    EXPECT_FALSE(Node().setter);
}

// A value passed to Begin alone lands at time 0 with jump interpolation, and the int 7 keeps its
// VT_I4 type.
TEST_F(ParamPropertiesTest, OneValueIsOnePropertyAtTimeZero) {
    ParamProperties props(node.Get());
    props.Begin(L"Bands", 7);
    props.Commit();
    ASSERT_EQ(Node().Properties()->size(), 1u);
    const DesProperty& p = (*Node().Properties())[0];
    EXPECT_EQ(p.name, L"Bands");
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_EQ(p.values[0].v.vt, VT_I4);
    EXPECT_EQ(p.values[0].v.lVal, 7);
    EXPECT_EQ(p.values[0].rt, 0);
    EXPECT_EQ(p.values[0].dwInterp, DEXTERF_JUMP);
}

// The variant type follows the C++ argument: float gives VT_R4, double VT_R8, int VT_I4, a wide
// string a BSTR, and a null string a VT_BSTR holding null. A true last argument to AddValue
// selects DEXTERF_INTERPOLATE.
TEST_F(ParamPropertiesTest, PropertiesKeepTheirOrderTypesAndDuplicates) {
    ParamProperties props(node.Get());
    props.Begin(L"Progress", 1.0f);
    props.Begin(L"Text", L"a&b");
    props.AddValue(5, L"second", true);
    props.AddValue(6, static_cast<LPCOLESTR>(nullptr), false);
    props.Begin(L"Progress", 0.0);
    props.AddValue(10, 3, true);
    props.Commit();
    props.Commit(); // a second commit sends nothing again
    const auto& all = *Node().Properties();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(PropertyNames(Node()), (std::vector<std::wstring>{L"Progress", L"Text", L"Progress"}));
    EXPECT_EQ(all[0].values[0].v.vt, VT_R4);
    ASSERT_EQ(all[1].values.size(), 3u);
    EXPECT_STREQ(all[1].values[0].v.bstrVal, L"a&b");
    EXPECT_STREQ(all[1].values[1].v.bstrVal, L"second");
    EXPECT_EQ(all[1].values[1].dwInterp, DEXTERF_INTERPOLATE);
    EXPECT_EQ(all[1].values[2].v.vt, VT_BSTR);
    EXPECT_EQ(all[1].values[2].v.bstrVal, nullptr);
    ASSERT_EQ(all[2].values.size(), 2u); // starts again at the head of the shared array
    EXPECT_EQ(all[2].values[0].v.vt, VT_R8);
    EXPECT_EQ(all[2].values[1].v.vt, VT_I4);
    EXPECT_EQ(all[2].values[1].rt, 10);
}

// The capacity starts at 260 and doubles when it runs out. Begin plus 260 AddValue calls makes 261
// values, so it grows to 520. Another 339 calls make 600, so it grows to 1040.
TEST_F(ParamPropertiesTest, ValueArrayGrowsByDoublingPast260) {
    ParamProperties props(node.Get());
    EXPECT_EQ(props.ValueCapacity(), 260u);
    props.Begin(L"Vol", 0.0);
    for (int i = 1; i < 261; ++i) {
        props.AddValue(i, static_cast<double>(i), i % 2 == 0);
    }
    EXPECT_EQ(props.ValueCapacity(), 520u);
    for (int i = 261; i < 600; ++i) {
        props.AddValue(i, static_cast<double>(i), false);
    }
    EXPECT_EQ(props.ValueCapacity(), 1040u);
    props.Commit();
    const DesProperty& p = (*Node().Properties())[0];
    ASSERT_EQ(p.values.size(), 600u);
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(p.values[i].rt, i);
        EXPECT_EQ(p.values[i].v.dblVal, i);
    }
    // Value 260 was added with i = 260, which is even, so it was asked to interpolate.
    EXPECT_EQ(p.values[260].dwInterp, DEXTERF_INTERPOLATE);
}

TEST_F(ParamPropertiesTest, WithoutAPropertySetterClassNothingIsWritten) {
    // With no property setter class registered, Commit has nothing to write through.
    UnregisterBuiltInClass(CLSID_PropertySetter);
    {
        ParamProperties props(node.Get());
        props.Begin(L"Bands", 7);
        props.AddValue(3, 8, false);
        props.Commit();
    }
    // The class is registered again before the assertion, so a failed check cannot leave later
    // tests without it.
    RegisterDesClasses();
    EXPECT_FALSE(Node().setter);
}

// The arguments are value, seconds, interpolate. 1.5 s becomes 15000000 in 100 ns units.
TEST(AddKeyframe, ZeroSecondsRestartsTheList) {
    std::vector<Keyframe> keys;
    AddKeyframe(keys, 5, 1.5f, true);
    EXPECT_EQ(keys.back().time, 15000000);
    EXPECT_TRUE(keys.back().interpolate);
    // A key at zero seconds clears the list and keeps one key at time 0, with interpolate false
    // even though true was passed.
    AddKeyframe(keys, 9, 0.0f, true);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_FALSE(keys[0].interpolate);
    EXPECT_EQ(keys[0].AsLong(), 9);
    // A float value is kept as a float and read back with AsFloat.
    AddKeyframe(keys, 0.25f, 2.0f, false);
    EXPECT_EQ(keys.back().AsFloat(), 0.25f);
}

using KeyWriterTest = NodeFixture;

// A list is skipped when it is empty or when it is one key equal to the default. "Lone" holds 16
// against a default of 16 and is skipped, while "Other" holds 8 and is written. String keys
// compare case-sensitively and treat null as a value. Null against null is skipped, but null
// against "PLUS" is written. "PLUS" against "PLUS" is skipped, but against "plus" it is written.
TEST_F(KeyWriterTest, ListsWriteUnlessEmptyOrALoneDefault) {
    std::vector<Keyframe> lone;
    AddKeyframe(lone, 16, 0.0f, false);
    std::vector<Keyframe> other;
    AddKeyframe(other, 8, 0.0f, false);
    std::vector<Keyframe> three{{false, 5000000, 1}, {true, 6000000, 2}, {false, 7000000, 3}};
    std::vector<StringKeyframe> nullKey(1);
    std::vector<StringKeyframe> plus(1);
    plus[0].value = BStr(L"PLUS");
    {
        ParamProperties props(node.Get());
        WriteLongKeyframes(props, L"Empty", {}, 0);
        WriteLongKeyframes(props, L"Lone", lone, 16);
        WriteLongKeyframes(props, L"Other", other, 16);
        WriteLongKeyframes(props, L"Three", three, 0);
        WriteStringKeyframes(props, L"NullNull", nullKey, nullptr);
        WriteStringKeyframes(props, L"NullText", nullKey, L"PLUS");
        WriteStringKeyframes(props, L"Same", plus, L"PLUS");
        WriteStringKeyframes(props, L"Case", plus, L"plus");
        props.Commit();
    }
    EXPECT_EQ(PropertyNames(Node()), (std::vector<std::wstring>{L"Other", L"Three", L"NullText", L"Case"}));
    // The first key is written at time 0 even though it holds 5000000. The later keys keep 0.6 s
    // and 0.7 s and their own interpolate flags.
    ExpectKeys(Keys(*FindProperty(Node(), L"Three")), {{0, 1, 0}, {0.6, 2, 1}, {0.7, 3, 0}});
    EXPECT_EQ(FindProperty(Node(), L"NullText")->values[0].v.bstrVal, nullptr);
}

TEST(GetOutputFrameSize, ReadsTheFirstGroupsVideoFormat) {
    LONG w = -1, h = -1;
    // A null timeline is E_POINTER, and a timeline with no group fails.
    EXPECT_EQ(GetOutputFrameSize(nullptr, &w, &h), E_POINTER);
    ComPtr<IAMTimeline> empty = NewTimeline();
    EXPECT_TRUE(FAILED(GetOutputFrameSize(empty.Get(), &w, &h)));
    TrackOnTimeline audio(320, 240, 25.0, false);
    // When the only group is audio (last argument false), the result is E_FAIL and the outputs are
    // left untouched.
    EXPECT_EQ(GetOutputFrameSize(audio.timeline.Get(), &w, &h), E_FAIL);
    EXPECT_EQ(w, -1);
    TrackOnTimeline video(720, 576);
    EXPECT_EQ(GetOutputFrameSize(video.timeline.Get(), &w, &h), S_OK);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
}

// A group added with no format block reports E_POINTER, and w and h keep their earlier values 3
// and 4.
TEST(GetOutputFrameSize, GroupWithoutFormatBlockIsAPointerError) {
    ComPtr<IAMTimeline> timeline = NewTimeline();
    ComPtr<IAMTimelineObj> group;
    timeline->CreateEmptyNode(group.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_GROUP);
    timeline->AddGroup(group.Get());
    LONG w = 3, h = 4;
    EXPECT_EQ(GetOutputFrameSize(timeline.Get(), &w, &h), E_POINTER);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);
}

// The base parameter is named "NONE", is not a transition, has a null CLSID string, and refuses
// Apply with E_NOTIMPL. Its clone keeps the same name.
TEST(EffectParam, BaseWritesNothingAndSaysSo) {
    EffectParam p;
    EXPECT_EQ(p.GetName(), "NONE");
    EXPECT_EQ(p.IsTransition(), 0);
    EXPECT_TRUE(p.GetClsidString().IsNull());
    RenderContext context{0, -1};
    EXPECT_EQ(p.Apply(nullptr, nullptr, nullptr, &context), E_NOTIMPL);
    EXPECT_EQ(p.Clone()->GetName(), "NONE");
}

} // namespace
