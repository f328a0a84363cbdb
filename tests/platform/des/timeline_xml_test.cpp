// The saved timeline is an XTL file any XTL reader takes: only XTL's elements and attributes, well-formed
// XML 1.0, and every text read back as it was given, or the timeline is refused with where and why.
#include "platform/des/timeline_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"
#include "platform/des/media_type.h"
#include "tests/common/xtl_check.h"

namespace {

// Class identifiers given to effect, transition and colour-source nodes; the refusal test expects
// the effect's identifier, in braces, to open its problem text.
constexpr GUID kEffectClass = MakeGuid("{AA478751-468A-41AB-9D97-263B6580FE8C}");
constexpr GUID kTransitionClass = MakeGuid("{16B280C5-EE70-11D1-9066-00C04FD9189D}");
constexpr GUID kColourSource = MakeGuid("{0CFDD070-581A-11D2-9EE6-006008039E37}");

// Builds timelines node by node through the interfaces, as the rendering does.
class Builder {
public:
    // Each Builder owns a fresh timeline. EXPECT rather than ASSERT is used because a constructor
    // cannot return from the test, so a failed creation is only recorded.
    Builder() {
        EXPECT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                                   timeline.ReleaseAndGetVoidAddress()),
                  S_OK);
    }

    // Start and stop both zero leave the node's times unset, so this helper cannot give a node the
    // explicit range 0 to 0.
    ComPtr<IAMTimelineObj> Make(TIMELINE_MAJOR_TYPE type, REFERENCE_TIME start = 0, REFERENCE_TIME stop = 0) {
        ComPtr<IAMTimelineObj> n;
        EXPECT_EQ(timeline->CreateEmptyNode(n.ReleaseAndGetAddressOf(), type), S_OK);
        if (start != 0 || stop != 0) {
            n->SetStartStop(start, stop);
        }
        return n;
    }
    // Queries another interface on the same node. A missing interface fails the test and returns
    // an empty pointer.
    template <class I> static ComPtr<I> As(const ComPtr<IAMTimelineObj>& n) {
        ComPtr<I> out;
        EXPECT_EQ(n.As(&out), S_OK);
        return out;
    }

    // The video group is 720 x 576 at 24 bits and the audio group is stereo 48000 Hz at 16 bits,
    // both at 25 fps. The layout test expects the audio group's 48000 as its samplingrate.
    ComPtr<IAMTimelineObj> Group(bool video) {
        ComPtr<IAMTimelineObj> g = Make(TIMELINE_MAJOR_TYPE_GROUP);
        AM_MEDIA_TYPE mt{};
        ResetMediaType(mt);
        if (video) {
            mt.majortype = MEDIATYPE_Video;
            mt.formattype = FORMAT_VideoInfo;
            VIDEOINFOHEADER vih{};
            vih.bmiHeader.biWidth = 720;
            vih.bmiHeader.biHeight = 576;
            vih.bmiHeader.biBitCount = 24;
            SetFormatBlock(mt, &vih, sizeof vih);
        } else {
            mt.majortype = MEDIATYPE_Audio;
            mt.formattype = FORMAT_WaveFormatEx;
            WAVEFORMATEX wf{};
            wf.nChannels = 2;
            wf.nSamplesPerSec = 48000;
            wf.wBitsPerSample = 16;
            SetFormatBlock(mt, &wf, sizeof wf);
        }
        As<IAMTimelineGroup>(g)->SetMediaType(&mt);
        FreeMediaType(mt);
        As<IAMTimelineGroup>(g)->SetOutputFPS(25);
        timeline->AddGroup(g.Get());
        return g;
    }
    // A priority of -1 appends the layer after its siblings, while 0 puts it before the first; the
    // priority-order test relies on both.
    ComPtr<IAMTimelineObj> Layer(const ComPtr<IAMTimelineObj>& parent, TIMELINE_MAJOR_TYPE type,
                                 LONG priority = -1) {
        ComPtr<IAMTimelineObj> n = Make(type);
        As<IAMTimelineComp>(parent)->VTrackInsBefore(n.Get(), priority);
        return n;
    }
    ComPtr<IAMTimelineObj> Clip(const ComPtr<IAMTimelineObj>& track, const std::wstring& name,
                                REFERENCE_TIME start, REFERENCE_TIME stop) {
        // The clip's span on the timeline comes from start and stop; its file name is the media
        // name, which the text tests read back as the clip's src.
        ComPtr<IAMTimelineObj> c = Make(TIMELINE_MAJOR_TYPE_SOURCE, start, stop);
        BStr text(name);
        As<IAMTimelineSrc>(c)->SetMediaName(text.Get());
        As<IAMTimelineTrack>(track)->SrcAdd(c.Get());
        return c;
    }
    ComPtr<IAMTimelineObj> Effect(const ComPtr<IAMTimelineObj>& on, REFERENCE_TIME start,
                                  REFERENCE_TIME stop) {
        ComPtr<IAMTimelineObj> e = Make(TIMELINE_MAJOR_TYPE_EFFECT, start, stop);
        e->SetSubObjectGUID(kEffectClass);
        As<IAMTimelineEffectable>(on)->EffectInsBefore(e.Get(), -1);
        return e;
    }
    ComPtr<IAMTimelineObj> Transition(const ComPtr<IAMTimelineObj>& on, REFERENCE_TIME start,
                                      REFERENCE_TIME stop) {
        ComPtr<IAMTimelineObj> t = Make(TIMELINE_MAJOR_TYPE_TRANSITION, start, stop);
        t->SetSubObjectGUID(kTransitionClass);
        As<IAMTimelineTransable>(on)->TransAdd(t.Get());
        return t;
    }
    // One property: the values at the times given, the first a jump, the others by turns linear.
    static void Property(const ComPtr<IAMTimelineObj>& on, const std::wstring& name,
                         std::vector<VARIANT> values) {
        // The setter's creation is not checked. Value i sits at i seconds, and odd indices
        // interpolate. For {0, 1, 1, 0}: 0 jumps in at 0 s, 1 is reached linearly at 1 s, 1 jumps
        // at 2 s, and 0 is reached linearly at 3 s.
        ComPtr<IPropertySetter> setter;
        CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                         setter.ReleaseAndGetVoidAddress());
        std::vector<DEXTER_VALUE> v(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            v[i].v = values[i];
            // Times are in 100 ns units, so 10000000 is one second: index 2 sits at 20000000, that
            // is 2 s.
            v[i].rt = static_cast<REFERENCE_TIME>(i) * 10000000;
            v[i].dwInterp = i % 2 == 1 ? DEXTERF_INTERPOLATE : DEXTERF_JUMP;
        }
        BStr text(name);
        // The parameter holds its name, a zero, and the count of values that follow in v.
        setter->AddProp(DEXTER_PARAM{text.Get(), 0, static_cast<LONG>(v.size())}, v.data());
        on->SetPropertySetter(setter.Get());
    }

    std::string Save() {
        std::string xml, problem;
        // On failure, the problem text is printed with the expectation. The XML, possibly empty,
        // is still returned.
        EXPECT_EQ(SaveTimelineXml(timeline.Get(), &xml, &problem), S_OK) << problem;
        return xml;
    }

    ComPtr<IAMTimeline> timeline;
};

// A double-valued VARIANT (VT_R8) for numeric property values.
VARIANT Real(double value) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// Every kind of node with every setting the stand-in records, saved, is an XTL file.
TEST(TimelineXml, EveryElementHoldsOnlyXtlAttributes) {
    Builder b;
    ComPtr<IAMTimelineObj> video = b.Group(true);
    Builder::As<IAMTimelineGroup>(video)->SetPreviewMode(TRUE);
    Builder::As<IAMTimelineGroup>(video)->SetOutputBuffering(40);
    ComPtr<IAMTimelineObj> composite = b.Layer(video, TIMELINE_MAJOR_TYPE_COMPOSITE);
    composite->SetUserID(5);
    ComPtr<IAMTimelineObj> nested = b.Layer(composite, TIMELINE_MAJOR_TYPE_COMPOSITE);
    ComPtr<IAMTimelineObj> track = b.Layer(nested, TIMELINE_MAJOR_TYPE_TRACK);
    track->SetUserID(6);
    // Four modes for four clips, yet the expectation lists only three stretchmode values: the
    // RESIZEF_STRETCH clip is expected to write no stretchmode attribute.
    const int modes[] = {RESIZEF_STRETCH, RESIZEF_CROP, RESIZEF_PRESERVEASPECTRATIO,
                         RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX};
    for (int i = 0; i < 4; ++i) {
        ComPtr<IAMTimelineObj> clip =
            b.Clip(track, L"c" + std::to_wstring(i) + L".avi", i * 10000000LL, (i + 1) * 10000000LL);
        Builder::As<IAMTimelineSrc>(clip)->SetMediaTimes(0, 10000000);
        Builder::As<IAMTimelineSrc>(clip)->SetStretchMode(modes[i]);
        clip->SetUserID(i + 1);
    }
    // A clip made by a source class, with a constant parameter.
    ComPtr<IAMTimelineObj> colour = b.Make(TIMELINE_MAJOR_TYPE_SOURCE, 40000000, 50000000);
    colour->SetSubObjectGUID(kColourSource);
    Builder::Property(colour, L"Color", {Real(0)});
    Builder::As<IAMTimelineTrack>(track)->SrcAdd(colour.Get());
    ComPtr<IAMTimelineObj> effect = b.Effect(track, 0, 20000000);
    Builder::Property(effect, L"Vol", {Real(0), Real(1), Real(1), Real(0)});
    // Together with the track's effect, these give the three effects whose clsid attribute the
    // test counts: one each on the track, the outer composite and the group.
    b.Effect(composite, 0, 30000000);
    b.Effect(video, 0, 30000000);
    // The only transition with swapped inputs, so exactly one swapinputs value, "1", is expected.
    // The composite's transition must not write the attribute.
    ComPtr<IAMTimelineObj> swapped = b.Transition(track, 10000000, 15000000);
    Builder::As<IAMTimelineTrans>(swapped)->SetSwapInputs(TRUE);
    b.Transition(composite, 20000000, 25000000);
    ComPtr<IAMTimelineObj> audio = b.Group(false);
    ComPtr<IAMTimelineObj> sound = b.Layer(audio, TIMELINE_MAJOR_TYPE_TRACK);
    b.Clip(sound, L"song.mp3", 0, 300000000);

    const std::string xml = b.Save();
    EXPECT_EQ(xtl_check::Faults(xml), "") << xml;
    EXPECT_EQ(xtl_check::AttributeValues(xml, "clip", "stretchmode"),
              (std::vector<std::string>{"crop", "preserveaspectratio", "preserveaspectrationoletterbox"}));
    EXPECT_EQ(xtl_check::AttributeValues(xml, "group", "samplingrate"), (std::vector<std::string>{"48000"}));
    EXPECT_EQ(xtl_check::AttributeValues(xml, "transition", "swapinputs"), (std::vector<std::string>{"1"}));
    // Only the outer composite has a user ID; the nested composite is expected to write none.
    EXPECT_EQ(xtl_check::AttributeValues(xml, "composite", "userid"), (std::vector<std::string>{"5"}));
    EXPECT_EQ(xtl_check::AttributeValues(xml, "effect", "clsid").size(), 3u);
    // Order in the file carries priority, so none of these elements may carry a priority
    // attribute.
    for (const char* element : {"composite", "track", "effect"}) {
        EXPECT_TRUE(xtl_check::AttributeValues(xml, element, "priority").empty()) << element;
    }
}

// Priorities are the order of the elements: a layer inserted before another is written before it.
TEST(TimelineXml, LayersAndEffectsAreWrittenInPriorityOrder) {
    Builder b;
    ComPtr<IAMTimelineObj> video = b.Group(true);
    ComPtr<IAMTimelineObj> first = b.Layer(video, TIMELINE_MAJOR_TYPE_TRACK);
    first->SetUserID(1);
    // Inserted before the first layer, so it is written first, giving track user IDs {"2", "1"}
    // though it was added second.
    ComPtr<IAMTimelineObj> front = b.Layer(video, TIMELINE_MAJOR_TYPE_TRACK, 0);
    front->SetUserID(2);
    ComPtr<IAMTimelineObj> e1 = b.Effect(first, 0, 10);
    e1->SetUserID(11);
    ComPtr<IAMTimelineObj> e0 = b.Make(TIMELINE_MAJOR_TYPE_EFFECT, 0, 10);
    e0->SetUserID(10);
    // The effect e1 was appended earlier; inserting e0 at priority 0 places it before e1, so
    // effect user IDs read {"10", "11"}.
    Builder::As<IAMTimelineEffectable>(first)->EffectInsBefore(e0.Get(), 0);
    const std::string xml = b.Save();
    EXPECT_EQ(xtl_check::Faults(xml), "") << xml;
    EXPECT_EQ(xtl_check::AttributeValues(xml, "track", "userid"), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(xtl_check::AttributeValues(xml, "effect", "userid"), (std::vector<std::string>{"10", "11"}));
}

// Texts come back from the file exactly as they were given, whatever they hold that XML can hold.
TEST(TimelineXml, TextsComeBackExactly) {
    // Each case pairs the text as given with the UTF-8 bytes expected in the attribute after
    // reading back.
    struct Case {
        const char* what;
        std::wstring text;
        std::string utf8;
    } cases[] = {
        {"markup", L"a&b<c>\"d\"'e'.avi", "a&b<c>\"d\"'e'.avi"},
        {"tab, line feed, carriage return", L"a\tb\nc\rd.avi", "a\tb\nc\rd.avi"},
        {"spaces", L"  two  spaces  .avi", "  two  spaces  .avi"},
        {"delete and C1 controls", L"a\u007F\u0085\u009Fb.avi",
         "a\x7F\xC2\x85\xC2\x9F"
         "b.avi"},
        {"accents and CJK", L"\u00e9t\u00e9 \u65e5\u672c.avi",
         "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.avi"},
        {"beyond the basic plane", L"\U0001F600.avi", "\xF0\x9F\x98\x80.avi"},
        {"last characters", L"\uFFFD\U0010FFFF", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b;
        // The same text serves as the clip's file name, the parameter's name and both of its
        // values. The first value, a jump at 0 s, is read from param's value attribute; the
        // second, linear at 1 s, is read from the linear element's value attribute.
        ComPtr<IAMTimelineObj> track = b.Layer(b.Group(true), TIMELINE_MAJOR_TYPE_TRACK);
        b.Clip(track, c.text, 0, 10000000);
        ComPtr<IAMTimelineObj> effect = b.Effect(track, 0, 10000000);
        BStr text(c.text);
        VARIANT v{};
        v.vt = VT_BSTR;
        v.bstrVal = text.Get();
        Builder::Property(effect, c.text, {v, v});
        const std::string xml = b.Save();
        EXPECT_EQ(xtl_check::Faults(xml), "") << xml;
        EXPECT_EQ(xtl_check::AttributeValues(xml, "clip", "src"), std::vector<std::string>{c.utf8});
        EXPECT_EQ(xtl_check::AttributeValues(xml, "param", "name"), std::vector<std::string>{c.utf8});
        EXPECT_EQ(xtl_check::AttributeValues(xml, "param", "value"), std::vector<std::string>{c.utf8});
        EXPECT_EQ(xtl_check::AttributeValues(xml, "linear", "value"), std::vector<std::string>{c.utf8});
    }
}

// XML 1.0 cannot hold these at all: the timeline is not saved, and the problem names the clip (or the
// effect and its parameter) and the character.
TEST(TimelineXml, TextsXmlCannotHoldAreRefusedNamingWhere) {
    // The characters covered here are C0 controls other than tab, line feed and carriage return,
    // the noncharacters U+FFFE and U+FFFF, a lone surrogate, and a code point past U+10FFFF.
    struct Case {
        wchar_t c;
        const char* shown;
    } cases[] = {
        {L'\x01', "U+0001"},
        {L'\x0B', "U+000B"},
        {L'\x0C', "U+000C"},
        {L'\x1F', "U+001F"},
        {L'\uFFFE', "U+FFFE"},
        {L'\uFFFF', "U+FFFF"},
        {static_cast<wchar_t>(0xD800), "U+D800"},
        {static_cast<wchar_t>(0x110000), "U+110000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The bad character sits between "a" and "b.avi", and the problem text shows it there as
        // <U+....>.
        const std::wstring bad = std::wstring(L"a") + c.c + L"b.avi";
        {
            Builder b;
            ComPtr<IAMTimelineObj> track = b.Layer(b.Group(true), TIMELINE_MAJOR_TYPE_TRACK);
            b.Clip(track, L"fine.avi", 0, 10000000);
            // The bad clip is the second one, covering 1 s to 2.5 s. The problem text gives these
            // times in seconds with seven decimals, matching the 100 ns units.
            b.Clip(track, bad, 10000000, 25000000);
            // Presetting the output shows that a refused save leaves the caller's string
            // untouched.
            std::string xml = "untouched", problem;
            EXPECT_EQ(SaveTimelineXml(b.timeline.Get(), &xml, &problem), E_TEXT_NOT_WRITABLE);
            EXPECT_EQ(xml, "untouched");
            EXPECT_EQ(problem, std::string("clip \"a<") + c.shown +
                                   ">b.avi\" (1.0000000 s to 2.5000000 s): its " + "file name holds " +
                                   c.shown + ", which a timeline file cannot hold");
        }
        {
            Builder b;
            ComPtr<IAMTimelineObj> track = b.Layer(b.Group(true), TIMELINE_MAJOR_TYPE_TRACK);
            ComPtr<IAMTimelineObj> effect = b.Effect(track, 0, 30000000);
            BStr text(bad);
            VARIANT v{};
            v.vt = VT_BSTR;
            v.bstrVal = text.Get();
            // With a single value, only the parameter's value is written. The problem text names
            // the effect by its class identifier and its span, 0 s to 3 s, before naming the
            // parameter.
            Builder::Property(effect, L"Text", {v});
            std::string xml, problem;
            EXPECT_EQ(SaveTimelineXml(b.timeline.Get(), &xml, &problem), E_TEXT_NOT_WRITABLE);
            EXPECT_EQ(problem, std::string("effect {AA478751-468A-41AB-9D97-263B6580FE8C} (0.0000000 s to ") +
                                   "3.0000000 s): the value of its parameter \"Text\" holds " + c.shown +
                                   ", which a timeline file cannot hold");
        }
    }
}

} // namespace
