/*
 * Checks XMLEffectSpecs, which reads effect descriptions from XML into KLEffectParam trees and
 * SoundFX cue lists for one data folder. Its constructor builds a catalogue of named effect
 * prototypes, with a charcoal entry only while that class is registered, plus a table of colour
 * and look constants. ParseEffect clones a catalogue entry or builds an effect from a clsid, and
 * ParseParams types each parameter. ParseStack hangs further effects and a sound hook on a base,
 * and ParseSoundFX reads cues. Each parsed effect is applied to a probe timeline through Rendered,
 * and the properties that reach the filter node are compared as text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "effects/effect_clsids.h"
#include "effects/xml_effect_specs.h"
#include "platform/com/class_registry.h"
#include "platform/com/object_root.h"
#include "support/xml_document.h"
#include "tests/support/xml_test_support.h"
#include "tests/timeline/des_probe.h"
#include "timeline/insert_timeline_effect.h"

using namespace destl_test;

namespace {

// Every path parameter and cue file is joined to this folder, and GetFolder must return it
// unchanged.
const std::wstring kFolder = L"/styles/K73003_Orvo3_MSlow/";

// The root element of an XML text, kept alive by the handle.
XmlNode Parse(const std::string& xml) {
    // Each call writes a fresh numbered file, so no case reads XML written by another.
    static int serial = 0;
    const std::string folder = ztest::MakeFolder("effect-specs");
    const std::string path = folder + "spec" + std::to_string(++serial) + ".xml";
    ztest::WriteText(path, "<?xml version=\"1.0\"?>" + xml);
    XmlDocument document(ztest::Wide(path), L"/*");
    EXPECT_TRUE(document.root.IsValid()) << xml;
    return document.root;
}

// An effect rendered onto a node from 2 s to 6 s of a 720 x 576 timeline, with what reached the filter.
struct Rendered {
    // The 720 x 576 frame sets the pixel sizes that map= parameters scale to.
    TrackOnTimeline t{720, 576};
    ComPtr<IAMTimelineObj> node;

    explicit Rendered(KLEffectParam& effect) {
        // The node spans 2 s to 6 s, so keyed times given as fractions are multiplied by 4 s.
        InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 2.0, 6.0, GUID_NULL,
                             node.ReleaseAndGetAddressOf());
        // Apply writes the effect's duration, progress and parameters onto node, where the probe
        // reads them back.
        effect.Apply(t.timeline.Get(), t.trackObj.Get(), node.Get(), &kOutput);
    }
    const DesNode& Node() const { return *AsDesNode(node.Get()); }
    // FindProperty gives null when the node has no property of that name, which Written shows as
    // none.
    const DesProperty* Find(const wchar_t* name) const { return FindProperty(Node(), name); }
};

// A written property as text: "long 5", "float 0.25", "double 1.5", "string abc"; "none" when absent.
std::wstring Written(const DesProperty* p) {
    // A missing property and one with no values both read as none, so a dropped value differs from
    // an empty string.
    if (p == nullptr || p->values.empty()) {
        return L"none";
    }
    const VARIANT& v = p->values[0].v;
    switch (v.vt) {
    case VT_I4:
        return L"long " + std::to_wstring(v.lVal);
    case VT_R4:
        // std::to_wstring prints six decimals, so 0.25 reads as float 0.250000.
        return L"float " + std::to_wstring(v.fltVal);
    case VT_R8:
        return L"double " + std::to_wstring(v.dblVal);
    case VT_BSTR:
        return L"string " + std::wstring(v.bstrVal != nullptr ? v.bstrVal : L"");
    default:
        // Any other variant type is shown by its number, so a mismatch names it.
        return L"type " + std::to_wstring(v.vt);
    }
}

std::wstring Long(LONG value) {
    return L"long " + std::to_wstring(value);
}

std::shared_ptr<KLEffectParam> ParseEffect(const XMLEffectSpecs& specs, const std::string& xml) {
    return specs.ParseEffect(Parse(xml));
}

// How many effects hang in a chain of first children below effect, itself included.
int ChainLength(const KLEffectParam& effect) {
    int length = 1;
    // Only the first child of each level is followed, which is where a nested stack lands after
    // its base.
    for (const KLEffectParam* e = &effect; !e->GetChildren().empty(); e = &e->GetChildren().front()) {
        ++length;
    }
    return length;
}

// A stand-in for the charcoal filter, for the machines that have it.
class Charcoal : public ComObjectRoot, public IDispatch {
public:
    using Interfaces = InterfaceList<IDispatch>;
    // Only IDispatch is offered and every call returns E_NOTIMPL; registering the class is enough
    // for the catalogue to take the charcoal entry.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

class EffectSpecs : public ::testing::Test {
protected:
    // Built from kFolder without charcoal registered, so Charcoal is not a catalogue name in this
    // fixture.
    XMLEffectSpecs specs{kFolder};
};

TEST(EffectCatalogue, NamesPrototypesAndConstants) {
    struct Case {
        bool charcoal;
        size_t names;
        size_t prototypes;
    } cases[] = {{false, 31, 28}, {true, 32, 29}};
    // Three names are aliases (Gray/Grey, Acid/Acid0, WaterColor/WaterColour), so 31 names hold 28
    // prototypes, and charcoal adds one of each.
    for (const Case& c : cases) {
        if (c.charcoal) {
            RegisterBuiltInClass(CLSID_CharcoalEffect, &CreateComInstance<Charcoal>);
        }
        XMLEffectSpecs specs(kFolder);
        // The catalogue is filled in the constructor, so the class only needs registering while
        // specs is built; its entry stays after unregistering.
        UnregisterBuiltInClass(CLSID_CharcoalEffect);
        std::set<const KLEffectParam*> prototypes;
        for (const auto& entry : specs.GetCatalogue()) {
            prototypes.insert(entry.second.get());
        }
        EXPECT_EQ(specs.GetCatalogue().size(), c.names) << "charcoal " << c.charcoal;
        EXPECT_EQ(prototypes.size(), c.prototypes) << "charcoal " << c.charcoal;
        // 37 constants: 16 colours and 21 looks, Acid0 repeating Acid.
        EXPECT_EQ(specs.GetConstants().size(), 37u);
        EXPECT_EQ(specs.GetCatalogue().count(L"Charcoal"), c.charcoal ? 1u : 0u);
        EXPECT_EQ(specs.GetFolder(), kFolder);
        // Two names of one look, or of one filter, share a prototype.
        EXPECT_EQ(specs.GetCatalogue().at(L"Gray"), specs.GetCatalogue().at(L"Grey"));
        EXPECT_EQ(specs.GetCatalogue().at(L"Acid"), specs.GetCatalogue().at(L"Acid0"));
        EXPECT_EQ(specs.GetCatalogue().at(L"WaterColor"), specs.GetCatalogue().at(L"WaterColour"));
    }
}

TEST(EffectCatalogue, EntriesAreBuiltAsTheirFiltersNeedThem) {
    // Registered only for construction, so the charcoal entry can be checked below.
    RegisterBuiltInClass(CLSID_CharcoalEffect, &CreateComInstance<Charcoal>);
    XMLEffectSpecs specs(kFolder);
    UnregisterBuiltInClass(CLSID_CharcoalEffect);
    struct Case {
        const wchar_t* name;
        const CLSID& clsid;
        int32_t mode;
        bool told; // progress and duration
        const wchar_t* property;
        std::wstring value;
    } cases[] = {
        {L"Zim", CLSID_ZimEffect, 0, true, L"ZimPath", L"string " + kFolder},
        {L"Zim", CLSID_ZimEffect, 0, true, L"UseDXTDuration", Long(1)},
        {L"ZimTrans", CLSID_ZimEffect, 1, true, L"ZimPath", L"string " + kFolder},
        {L"ZimTrans", CLSID_ZimEffect, 1, true, L"UseDXTDuration", Long(1)},
        {L"Text", CLSID_TextEffect, 0, true, L"AutoResize", Long(0)},
        {L"Cartoon", CLSID_CartoonEffect, 0, true, nullptr, L""},
        {L"Neon", CLSID_NeonEffect, 0, true, nullptr, L""},
        {L"FilmNoir", CLSID_FilmNoirEffect, 0, true, nullptr, L""},
        {L"PencilDrawing", CLSID_PencilDrawingEffect, 0, true, nullptr, L""},
        {L"WaterColor", CLSID_WaterColorEffect, 0, true, nullptr, L""},
        {L"WaterColour", CLSID_WaterColorEffect, 0, true, nullptr, L""},
        {L"Charcoal", CLSID_CharcoalEffect, 0, false, L"FxType", L"string edge_detect"},
        // Every look of the multi-effect, under each of its names.
        {L"Flash", CLSID_MultiEffect, 0, false, L"EffectType", Long(0)},
        {L"MChrome", CLSID_MultiEffect, 0, false, L"EffectType", Long(1)},
        {L"Posterize", CLSID_MultiEffect, 0, false, L"EffectType", Long(2)},
        {L"Gray", CLSID_MultiEffect, 0, false, L"EffectType", Long(3)},
        {L"Grey", CLSID_MultiEffect, 0, false, L"EffectType", Long(3)},
        {L"OldMovie", CLSID_MultiEffect, 0, false, L"EffectType", Long(4)},
        {L"PhotoFrame", CLSID_MultiEffect, 0, false, L"EffectType", Long(5)},
        {L"Zoom", CLSID_MultiEffect, 0, false, L"EffectType", Long(6)},
        {L"XOR", CLSID_MultiEffect, 0, false, L"EffectType", Long(7)},
        {L"Cinema", CLSID_MultiEffect, 0, false, L"EffectType", Long(8)},
        {L"Fire", CLSID_MultiEffect, 0, false, L"EffectType", Long(9)},
        {L"Enrich", CLSID_MultiEffect, 0, false, L"EffectType", Long(10)},
        {L"Acid", CLSID_MultiEffect, 0, false, L"EffectType", Long(11)},
        {L"Acid0", CLSID_MultiEffect, 0, false, L"EffectType", Long(11)},
        {L"Acid1", CLSID_MultiEffect, 0, false, L"EffectType", Long(12)},
        {L"Acid2", CLSID_MultiEffect, 0, false, L"EffectType", Long(13)},
        {L"Fragment", CLSID_MultiEffect, 0, false, L"EffectType", Long(14)},
        {L"Grainy", CLSID_MultiEffect, 0, false, L"EffectType", Long(15)},
        {L"GrainyGray", CLSID_MultiEffect, 0, false, L"EffectType", Long(16)},
        {L"Deinterlace", CLSID_MultiEffect, 0, false, L"EffectType", Long(17)},
        {L"Desaturate", CLSID_MultiEffect, 0, false, L"EffectType", Long(18)},
        {L"MoreContrast", CLSID_MultiEffect, 0, false, L"EffectType", Long(19)},
    };
    std::set<std::wstring> named;
    // Zim and ZimTrans appear twice to check two properties each; the set counts each name once,
    // 32 in all, against the catalogue.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        named.insert(c.name);
        // Each call returns a new copy of the prototype, or null for an unknown or null name.
        std::shared_ptr<KLEffectParam> effect = specs.CloneCatalogueEntry(c.name);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->GetClsid(), c.clsid);
        // ZimTrans shares Zim's class but is a transition, mode 1.
        EXPECT_EQ(effect->IsTransition(), c.mode);
        EXPECT_EQ(effect->HasProgress(), c.told);
        EXPECT_EQ(effect->HasDuration(), c.told);
        if (c.property != nullptr) {
            // Catalogue presets are only seen once applied, as properties of the rendered node;
            // ZimPath carries the data folder.
            Rendered r(*effect);
            EXPECT_EQ(Written(r.Find(c.property)), c.value);
        }
    }
    EXPECT_EQ(named.size(), specs.GetCatalogue().size()) << "every name of the catalogue is checked";
    EXPECT_FALSE(specs.CloneCatalogueEntry(L"grey")) << "names are case-sensitive";
    EXPECT_FALSE(specs.CloneCatalogueEntry(L"Sepia"));
    EXPECT_FALSE(specs.CloneCatalogueEntry(nullptr));
}

TEST(EffectCatalogue, ConstantsAreColoursAndLooks) {
    XMLEffectSpecs specs(kFolder);
    const XMLEffectSpecs::Constants& k = specs.GetConstants();
    struct Case {
        const char* name;
        int32_t value;
    } cases[] = {// The sixteen colours, 0xRRGGBB.
                 {"Aqua", 0x00FFFF},
                 {"Black", 0x000000},
                 {"Blue", 0x0000FF},
                 {"Fuchsia", 0xFF00FF},
                 {"Gray", 0x808080},
                 {"Green", 0x008000},
                 {"Lime", 0x00FF00},
                 {"Maroon", 0x800000},
                 {"Navy", 0x000080},
                 {"Olive", 0x808000},
                 {"Purple", 0x800080},
                 {"Red", 0xFF0000},
                 {"Silver", 0xC0C0C0},
                 {"Teal", 0x008080},
                 {"White", 0xFFFFFF},
                 {"Yellow", 0xFFFF00},
                 // The looks; look 3 is "Grey" here, "Gray" being the colour.
                 {"Flash", 0},
                 {"MChrome", 1},
                 {"Posterize", 2},
                 {"Grey", 3},
                 {"OldMovie", 4},
                 {"PhotoFrame", 5},
                 {"Zoom", 6},
                 {"XOR", 7},
                 {"Cinema", 8},
                 {"Fire", 9},
                 {"Enrich", 10},
                 {"Acid", 11},
                 {"Acid0", 11},
                 {"Acid1", 12},
                 {"Acid2", 13},
                 {"Fragment", 14},
                 {"Grainy", 15},
                 {"GrainyGray", 16},
                 {"Deinterlace", 17},
                 {"Desaturate", 18},
                 {"MoreContrast", 19}};
    // Each name must appear exactly once and the totals must match, so a constant added to the
    // table fails here until it is listed.
    for (const Case& c : cases) {
        ASSERT_EQ(k.count(c.name), 1u) << c.name;
        EXPECT_EQ(k.at(c.name), c.value) << c.name;
    }
    EXPECT_EQ(std::size(cases), k.size()) << "every constant is checked";
}

TEST(SniffValueType, ReadsTheShapeOfTheText) {
    struct Case {
        const char* text;
        const wchar_t* type;
    } cases[] = {
        {"12", L"long"},
        {"  12  ", L"long"},
        {"#FF00FF", L"long"},
        {"#ff8000\t", L"long"},
        {"1.5", L"double"},
        {".5", L"double"},
        {"-3", L"text"},
        {"+3", L"text"},
        {"1 2", L"text"},
        {"1.2.3", L"text"},
        {"Red", L"text"},
        {"", L"text"},
        {"   ", L"text"},
        {"#", L"text"},
        {"#12.5", L"text"},
        {"1#2", L"text"},
        {"##12", L"text"},
        {"FF", L"text"},
        {".", L"text"},
        {"12e3", L"text"},
        {"1\xB2", L"text"},
        {"\xB2\xB3", L"text"},
        {"#\xAA", L"text"},
        {"\xA0"
         "12",
         L"text"},
        {"12\xA0", L"text"},
        {"\xFF", L"text"},
        {nullptr, L"text"},
    };
    // A long is decimal digits, or # and hex digits, with only spaces or tabs around them. A
    // double is digits with one point and at least one digit. Anything else is text: signs,
    // exponents, bytes above 0x7F, empty, blank or null input.
    for (const Case& c : cases) {
        EXPECT_STREQ(SniffValueType(c.text), c.type) << (c.text != nullptr ? c.text : "(null)");
    }
}

TEST_F(EffectSpecs, EffectElementsByName) {
    struct Case {
        const char* xml;
        bool yields;
        CLSID clsid;
        int32_t mode;
        double start, stop;
    } cases[] = {
        {R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E154}"/>)", true, CLSID_CartoonEffect, 0, 0.0,
         1.0},
        {R"(<effect clsid="{83fa6af5-5751-4783-8ce6-3f8a3320e154}" start="0.25"/>)", true,
         CLSID_CartoonEffect, 0, 0.25, 1.0},
        {R"(<transition clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E154}" stop="0.5"/>)", true,
         CLSID_CartoonEffect, 1, 0.0, 0.5},
        // Malformed identifiers name the null class, never a class made of whatever was parsed.
        {R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E15}"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect clsid="83FA6AF5-5751-4783-8CE6-3F8A3320E154"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E15G}"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect clsid="Cartoon.Effect"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E154}&#xE9;"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E154}&#x4E2D;"/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<effect/>)", true, GUID_NULL, 0, 0.0, 1.0},
        {R"(<Grey start="0.5"/>)", true, CLSID_MultiEffect, 0, 0.5, 1.0},
        {R"(<Gray start="x" stop=""/>)", true, CLSID_MultiEffect, 0, 0.0, 0.0},
        // Numbers that are not finite are not given.
        {R"(<Grey start="1e999" stop="-1e999"/>)", true, CLSID_MultiEffect, 0, 0.0, 1.0},
        {R"(<Grey start="-inf" stop="NaN"/>)", true, CLSID_MultiEffect, 0, 0.0, 1.0},
        {R"(<blank/>)", false, GUID_NULL, 0, 0, 0},
        {R"(<param name="a" value="1"/>)", false, GUID_NULL, 0, 0, 0},
        {R"(<grey/>)", false, GUID_NULL, 0, 0, 0},
        {R"(<Charcoal/>)", false, GUID_NULL, 0, 0, 0},
        {R"(<stack/>)", false, GUID_NULL, 0, 0, 0},
    };
    // Clsids are read in braces, with hex digits of either case. Any other shape, even trailing
    // characters, gives GUID_NULL but still an effect. start and stop default to 0 and 1. Text
    // that is no number reads as 0, as "x" and "" show, while a non-finite number keeps the
    // default. Unknown names, lower-case grey, Charcoal while unregistered, blank, param and an
    // empty stack yield no effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::shared_ptr<KLEffectParam> effect = ParseEffect(specs, c.xml);
        ASSERT_EQ(static_cast<bool>(effect), c.yields);
        if (effect) {
            EXPECT_EQ(effect->GetClsid(), c.clsid);
            EXPECT_EQ(effect->IsTransition(), c.mode);
            EXPECT_EQ(effect->GetStartFraction(), c.start);
            EXPECT_EQ(effect->GetEndFraction(), c.stop);
        }
    }
    // A null node yields no effect either.
    EXPECT_FALSE(specs.ParseEffect(XmlNode()));
    EXPECT_FALSE(specs.ParseEffect(Parse("<fx><!-- Grey --></fx>").Item(0))) << "a comment";
}

TEST_F(EffectSpecs, PlainParametersAreTypedByTheirTypeOrTheirLooks) {
    struct Case {
        const char* param;
        const wchar_t* name;
        std::wstring written;
    } cases[] = {
        // Without a type the value is sniffed, and a constant's name is its value.
        {R"(<p name="Color" value="Red"/>)", L"Color", Long(0xFF0000)},
        {R"(<p name="Color" value="Red" type="text"/>)", L"Color", L"string Red"},
        {R"(<p name="Color" value="Red" type="long"/>)", L"Color", Long(0xFF0000)},
        {R"(<p name="Color" value="Gray"/>)", L"Color", Long(0x808080)},
        {R"(<p name="Look" value="Grey"/>)", L"Look", Long(3)},
        {R"(<p name="Color" value="Red" type="float"/>)", L"Color", L"float 0.000000"},
        {R"(<p name="Offset" value="-5"/>)", L"Offset", L"string -5"},
        {R"(<p name="Offset" value="-5" type="long"/>)", L"Offset", Long(-5)},
        {R"(<p name="Color" value="#FF8000"/>)", L"Color", Long(0xFF8000)},
        {R"(<p name="Size" value="12"/>)", L"Size", Long(12)},
        {R"(<p name="Size" value="1.5"/>)", L"Size", L"double 1.500000"},
        {R"(<p name="Size" value="1.5" type="float"/>)", L"Size", L"float 1.500000"},
        {R"(<p name="Size" value="1.5" type="double"/>)", L"Size", L"double 1.500000"},
        {R"(<p name="Size" value="1.5" type="integer"/>)", L"Size", Long(1)},
        {R"(<p name="Size" value="many" type="long"/>)", L"Size", Long(0)},
        {R"(<p name="Font" value="Arial" type="ascii"/>)", L"Font", L"string Arial"},
        {R"(<p name="Caption" value="1 2"/>)", L"Caption", L"string 1 2"},
        {R"(<p name="Caption" value="x&#xE9;&#x4E2D;"/>)", L"Caption", L"string x\u00E9\u4E2D"},
        // The name and the value may come from the element itself.
        {R"(<TextColor value="Blue"/>)", L"TextColor", Long(0x0000FF)},
        {R"(<Size>12</Size>)", L"Size", Long(12)},
        {R"(<Color>Lime</Color>)", L"Color", Long(0x00FF00)},
        {R"(<Title type="text">Hello <![CDATA[world]]></Title>)", L"Title", L"string Hello world"},
        {R"(<Size/>)", L"Size", L"string "},
        {R"(<Size type="long"/>)", L"Size", Long(0)},
        // Paths are files of the data folder, and never lead out of it.
        {R"(<p name="Pic" value="pics/a.png" type="path"/>)", L"Pic", L"string " + kFolder + L"pics/a.png"},
        {R"(<p name="Pic" value="pics/../a.png" type="path"/>)", L"Pic",
         L"string " + kFolder + L"pics/../a.png"},
        {R"(<p name="Pic" value="../other/a.png" type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="pics/../../a.png" type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="./../a.png" type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="/etc/passwd" type="path"/>)", L"Pic", L"string "},
        // A name that comes back to the data folder itself names no file.
        {R"(<p name="Pic" value="" type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="." type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="pics/.." type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="pics/./../" type="path"/>)", L"Pic", L"string "},
        {R"(<p name="Pic" value="pics/a/.." type="path"/>)", L"Pic", L"string " + kFolder + L"pics/a/.."},
        {R"(<p name="Pic" value="..." type="path"/>)", L"Pic", L"string " + kFolder + L"..."},
        {R"(<p name="Pic" value="..\a.png" type="path"/>)", L"Pic", L"string " + kFolder + L"..\\a.png"},
    };
    // Untyped values are sniffed. "Red" is text to the sniffer but names a constant, so it becomes
    // the long 0xFF0000, while "-5" stays a string. type long also takes constants; float reads
    // "Red" as 0, integer cuts 1.5 to 1, and an unreadable long is 0. Paths are appended to
    // kFolder as written. Any path that climbs above the folder, starts at the root or resolves to
    // the folder itself is written as an empty string. A backslash is no separator here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        std::shared_ptr<KLEffectParam> effect =
            ParseEffect(specs, std::string(R"(<effect clsid="{83FA6AF5-5751-4783-8CE6-3F8A3320E154}">)") +
                                   c.param + "</effect>");
        ASSERT_TRUE(effect);
        Rendered r(*effect);
        EXPECT_EQ(Written(r.Find(c.name)), c.written);
        // Duration and progress, then the one parameter.
        EXPECT_EQ(r.Node().Properties()->size(), 3u);
    }
}

TEST_F(EffectSpecs, EveryChildNodeIsAParameter) {
    std::shared_ptr<KLEffectParam> effect = ParseEffect(specs, R"(<Flash>
        <!--7-->
        <EffectType value="Fire"/>
        <Amount value="0.25" type="float" map="x"/>
        <Height value="0.5" type="double" map="y"/>
        <Spread value="0.5" type="float" map="xy"/>
        <Plain value="0.5" type="float" map="z"/>
    </Flash>)");
    ASSERT_TRUE(effect);
    // The comment child becomes a parameter named #comment, and its text 7 is sniffed as a long.
    // map x scales by the width, 0.25 x 720 = 180; y scales by the height, 0.5 x 576 = 288. xy
    // scales by the square root of their product with the fraction dropped, and any other map
    // leaves the value as typed.
    Rendered r(*effect);
    EXPECT_EQ(Written(r.Find(L"#comment")), Long(7));
    EXPECT_EQ(Written(r.Find(L"EffectType")), Long(9)) << "a parameter replaces the preset of its name";
    // Fractions of the 720 x 576 frame, written as whole pixels.
    EXPECT_EQ(Written(r.Find(L"Amount")), Long(180));
    EXPECT_EQ(Written(r.Find(L"Height")), Long(288));
    EXPECT_EQ(Written(r.Find(L"Spread")), Long(321)); // 0.5 x sqrt(720 x 576) = 321.99
    EXPECT_EQ(Written(r.Find(L"Plain")), L"float 0.500000");
}

TEST_F(EffectSpecs, ParamsReadOnlyTheSelectedNodes) {
    XmlNode text = Parse(R"(<text><color red="1"/><param name="TextColor" value="Navy"/>
        <param name="CharHeight" value="24"/></text>)");
    // SelectNodes narrows the children ParseParams reads to param elements, so the color element
    // adds nothing.
    text.SelectNodes(L"param");
    KLEffectParam effect(CLSID_TextEffect, 0);
    specs.ParseParams(text, &effect);
    Rendered r(effect);
    EXPECT_EQ(PropertyNames(r.Node()),
              (std::vector<std::wstring>{L"Duration", L"Progress", L"CharHeight", L"TextColor"}));
    EXPECT_EQ(Written(r.Find(L"TextColor")), Long(0x000080));
    specs.ParseParams(text, nullptr); // nothing to read into
}

TEST_F(EffectSpecs, KeyedParametersBecomeTables) {
    struct Case {
        const char* param;
        bool inSeconds;
        std::vector<Key> keys; // seconds from the effect's start (2 s to 6 s), value, interpolation
    } cases[] = {
        {R"(<Fade type="float" value="0"><at time="0.5" value="1"/><to time="1" value="0"/></Fade>)",
         false,
         {{0, 0, 0}, {2, 1, 0}, {4, 0, 1}}},
        {R"(<Fade type="double" value="1" timeunit="secs"><to time="3" value="2"/></Fade>)",
         true,
         {{0, 1, 0}, {3, 2, 1}}},
        {R"(<Fade type="long" value="#10" timeunit="hours"><at time="0.25" value="#20"/></Fade>)",
         false,
         {{0, 16, 0}, {1, 32, 0}}},
        // The constants are not consulted for keyed values; an unreadable value is 0.
        {R"(<Fade type="long" value="Red"><to value="Blue"/></Fade>)", false, {{0, 0, 0}, {0, 0, 1}}},
        {R"(<Fade value="3"><to time="1" value="5"/></Fade>)", false, {{0, 3, 0}, {4, 5, 1}}},
        // A time or value that is not finite, or beyond a float, is not given: time 0, value 0.
        {R"(<Fade type="float" value="inf"><at time="0.5" value="1e39"/><to time="-1e999" value="2"/></Fade>)",
         false,
         {{0, 0, 0}, {2, 0, 0}, {0, 2, 1}}},
        {R"(<Fade type="double" value="-1e999"><to time="1" value="nan"/></Fade>)",
         false,
         {{0, 0, 0}, {4, 0, 1}}},
    };
    // The element's own value is the key at time 0, followed by its rows: at rows jump
    // (interpolation 0) and to rows ramp (1). Times are fractions of the 4 s node unless timeunit
    // is secs, so 0.5 is 2 s, and 0.25 with hours is 1 s. #10 and #20 read as hex, 16 and 32. A
    // row without a time is at 0, and an untyped value is sniffed, giving 3 and 5 here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        std::shared_ptr<KLEffectParam> effect =
            ParseEffect(specs, std::string("<Neon>") + c.param + "</Neon>");
        ASSERT_TRUE(effect);
        ASSERT_EQ(effect->GetTables().size(), 1u);
        EXPECT_EQ(effect->GetTables()[0].inSeconds, c.inSeconds);
        Rendered r(*effect);
        const DesProperty* fade = r.Find(L"Fade");
        ASSERT_NE(fade, nullptr);
        ExpectKeys(Keys(*fade), c.keys);
    }
}

TEST_F(EffectSpecs, StringColumnsTakeOnlyTheirJumps) {
    struct Case {
        const char* param;
        std::vector<std::wstring> values;
    } cases[] = {
        {R"(<Caption type="text" value="a"><at time="0.5" value="b"/><to time="0.75" value="c"/></Caption>)",
         {L"a", L"b"}},
        {R"(<Caption type="ascii" value="a"><at time="0.5" value="b"/></Caption>)", {L"a", L"b"}},
        // Neither value nor type: sniffed from the element's text, which its rows leave empty.
        {R"(<Caption><at time="0.5" value="7"/><to time="1" value="8"/></Caption>)", {L"", L"7"}},
        {R"(<Caption type="path" value="a.png"><at time="0.5" value="../../b.png"/><at time="0.75"
            value="c.png"/></Caption>)",
         {kFolder + L"a.png", L"", kFolder + L"c.png"}},
    };
    // String columns keep the element's value and its at rows; to rows are dropped and every key
    // jumps. With no value and no type, the element's text is empty because its rows are elements,
    // so the first value is empty. Path rows that leave the folder become empty strings in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        std::shared_ptr<KLEffectParam> effect =
            ParseEffect(specs, std::string("<Neon>") + c.param + "</Neon>");
        ASSERT_TRUE(effect);
        Rendered r(*effect);
        const DesProperty* caption = r.Find(L"Caption");
        ASSERT_NE(caption, nullptr);
        std::vector<std::wstring> values;
        for (const DesValue& v : caption->values) {
            ASSERT_EQ(v.v.vt, VT_BSTR);
            values.push_back(v.v.bstrVal != nullptr ? v.v.bstrVal : L"");
            EXPECT_EQ(v.dwInterp, 0u);
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(EffectSpecs, CatalogueEntriesAreCopiedNeverShared) {
    XmlNode root = Parse(R"(<stack><WaterColor><Amount value="1"/></WaterColor><WaterColour/>
        <WaterColor start="0.5"/></stack>)");
    // Each ParseEffect call on the same element returns a new copy. A child parameter or start
    // attribute changes only that copy, never the prototype that WaterColor and WaterColour share.
    std::shared_ptr<KLEffectParam> first = specs.ParseEffect(root.Item(0));
    std::shared_ptr<KLEffectParam> second = specs.ParseEffect(root.Item(1));
    std::shared_ptr<KLEffectParam> again = specs.ParseEffect(root.Item(0));
    ASSERT_TRUE(first && second && again);
    EXPECT_NE(first, again);
    first->SetLong("Amount", 2);
    EXPECT_EQ(Written(Rendered(*second).Find(L"Amount")), L"none");
    EXPECT_EQ(Written(Rendered(*again).Find(L"Amount")), Long(1));
    EXPECT_EQ(specs.ParseEffect(root.Item(2))->GetStartFraction(), 0.5);
    EXPECT_EQ(specs.CloneCatalogueEntry(L"WaterColor")->GetStartFraction(), 0.0);
    EXPECT_EQ(Written(Rendered(*specs.CloneCatalogueEntry(L"WaterColour")).Find(L"Amount")), L"none");
}

TEST_F(EffectSpecs, StacksHangEffectsAndSoundsOnTheirBase) {
    std::shared_ptr<KLEffectParam> stack = ParseEffect(specs, R"(<stack start="0.5" stop="0.75">
        <Zim stop="0.5"><ZimFile value="intro.zim" type="path"/></Zim>
        <!-- the looks -->
        <Grey/>
        <blank/>
        <param name="Amount" value="1"/>
        <Sepia/>
        <soundfx unit="frames"><cue file="a.wav"/></soundfx>
        <stack><Cartoon/><Neon/><soundfx><cue file="b.wav"/></soundfx></stack>
        <soundfx timescale="4"><cue file="whoosh.wav" start="1" stop="3" mstop="60"/></soundfx>
    </stack>)");
    // The base is the first child, Zim with stop 0.5. Later children that yield no effect are
    // skipped: the comment, blank, param, Sepia and the frames soundfx that ParseSoundFX rejects.
    // Grey and the inner stack become children, and the inner stack keeps Neon and its own sound
    // hook.
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->GetClsid(), CLSID_ZimEffect);
    EXPECT_EQ(stack->GetStartFraction(), 0.0) << "a stack's own span is not read";
    EXPECT_EQ(stack->GetEndFraction(), 0.5);
    EXPECT_EQ(Written(Rendered(*stack).Find(L"ZimFile")), L"string " + kFolder + L"intro.zim");
    const std::vector<KLEffectParam>& children = stack->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].GetClsid(), CLSID_MultiEffect);
    EXPECT_EQ(children[1].GetClsid(), CLSID_CartoonEffect);
    ASSERT_EQ(children[1].GetChildren().size(), 1u) << "the inner stack keeps its own children";
    EXPECT_EQ(children[1].GetChildren()[0].GetClsid(), CLSID_NeonEffect);
    EXPECT_TRUE(children[1].GetSoundHook());

    // The last "soundfx" wins; a timescale of 4 makes cue times quarters of the span.
    std::vector<destl::SrcClip> clips;
    // Cue 1 to 3 at timescale 4 is 0.25 to 0.75 of the base's span, and the base's clip comes
    // before the inner stack's b.wav.
    stack->ScheduleSound(clips, 10.0f, 30.0f, 100.0f);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].GetName().Str(), kFolder + L"whoosh.wav");
    EXPECT_FLOAT_EQ(clips[0].GetStart(), 12.5f); // the base covers 10 s to 20 s
    EXPECT_FLOAT_EQ(clips[0].GetStop(), 17.5f);
    EXPECT_EQ(clips[1].GetName().Str(), kFolder + L"b.wav");
}

TEST_F(EffectSpecs, StacksWithoutABaseYieldNothing) {
    for (const char* xml : {"<stack><blank/><Grey/><soundfx><cue file=\"a.wav\"/></soundfx></stack>",
                            "<stack><!-- Grey --><Grey/></stack>", "<stack><soundfx/><Grey/></stack>",
                            "<stack><Sepia/><Grey/></stack>", "<stack>Grey<Grey/></stack>", "<stack/>"}) {
        // The base must be the very first child node. A blank, comment, soundfx, unknown name or
        // text node there leaves the stack with no base, even with Grey after it.
        EXPECT_FALSE(ParseEffect(specs, xml)) << xml;
        EXPECT_FALSE(specs.ParseStack(Parse(xml), nullptr)) << xml;
    }
    // A base handed in takes every child, the first one too.
    auto base = std::make_shared<KLEffectParam>(CLSID_TextEffect, 0);
    // With a base handed in, every child is parsed onto it and the same pointer comes back; a null
    // node adds nothing.
    EXPECT_EQ(specs.ParseStack(Parse("<background><Grey/><Neon/></background>"), base), base);
    EXPECT_EQ(base->GetChildren().size(), 2u);
    EXPECT_EQ(specs.ParseStack(XmlNode(), base), base);
    EXPECT_EQ(base->GetChildren().size(), 2u);
}

TEST_F(EffectSpecs, DeepStacksStopAtTheDepthLimit) {
    struct Case {
        int depth;
        int chain; // effects in the chain of first children
    } cases[] = {{1, 1},
                 {XMLEffectSpecs::kMaxStackDepth, XMLEffectSpecs::kMaxStackDepth},
                 {XMLEffectSpecs::kMaxStackDepth + 1, XMLEffectSpecs::kMaxStackDepth},
                 {200, XMLEffectSpecs::kMaxStackDepth}};
    // Each level's Grey is its base and the next stack is its first child, so depth d gives a
    // chain of d effects, up to kMaxStackDepth. Deeper levels are dropped, but the outer levels
    // still yield.
    for (const Case& c : cases) {
        std::string xml;
        for (int i = 0; i < c.depth; ++i) {
            xml += "<stack><Grey/>";
        }
        for (int i = 0; i < c.depth; ++i) {
            xml += "</stack>";
        }
        std::shared_ptr<KLEffectParam> effect = ParseEffect(specs, xml);
        ASSERT_TRUE(effect) << c.depth;
        EXPECT_EQ(ChainLength(*effect), c.chain) << c.depth;
    }
    // A stack nested too deep as the base itself: the levels that fit have no base and yield nothing.
    std::string bases;
    // Here every level's first child is a stack, so the only base sits one level past the limit;
    // no level that fits gets a base and the parse fails.
    for (int i = 0; i <= XMLEffectSpecs::kMaxStackDepth; ++i) {
        bases += "<stack>";
    }
    bases += "<Grey/>";
    for (int i = 0; i <= XMLEffectSpecs::kMaxStackDepth; ++i) {
        bases += "</stack>";
    }
    EXPECT_FALSE(ParseEffect(specs, bases));
}

TEST_F(EffectSpecs, SoundCuesInSecondsAndInFrames) {
    struct Case {
        const char* xml;
        size_t cues;
        float start, stop; // of the first clip, over an effect from 10 s to 20 s
        float mediaStop, gain;
    } cases[] = {
        {R"(<soundfx timescale="4"><cue file="a.wav" start="1" stop="3" mstop="60"/></soundfx>)", 1, 12.5f,
         17.5f, 5.0f, 1.0f},
        // The piece of the file ends at the timescale unless "mstop" says otherwise.
        {R"(<soundfx timescale="4"><cue file="a.wav" start="1" stop="3"/></soundfx>)", 1, 12.5f, 16.5f, 4.0f,
         1.0f},
        {R"(<soundfx unit="secs"><cue file="a.wav" volumedb="-10"/></soundfx>)", 1, 10.0f, 11.0f, 1.0f, 0.1f},
        // 2.15 is 2 s and 15 frames: 2.5 s; the cue's 0.15 and 1.00 are 0.5 s and 1 s.
        {R"(<soundfx unit="SMPTE" timescale="2.15"><cue file="a.wav" start="0.15" stop="1.00"/></soundfx>)",
         1, 12.0f, 14.0f, 2.0f, 1.0f},
        {R"(<soundfx unit="smpte" timescale="2.15"><cue file="a.wav"/></soundfx>)", 1, 10.0f, 12.5f, 2.5f,
         1.0f},
        {R"(<soundfx><!-- a cue --><cue file="a.wav" mstart="1" mstop="9" stop="0.5"/>x</soundfx>)", 1, 10.0f,
         15.0f, 6.0f, 1.0f},
        {R"(<soundfx><cue file="../a.wav"/><cue file="/tmp/a.wav"/></soundfx>)", 0, 0, 0, 0, 0},
        // Cues naming the data folder itself, or no file at all, make no clip of the folder.
        {R"(<soundfx><cue/><cue file=""/><cue file="."/><cue file="a/.."/><cue file="./a/../"/></soundfx>)",
         0, 0, 0, 0, 0},
        {R"(<soundfx><cue file="."/><cue file="a/b/.." stop="0.5" mstop="9"/></soundfx>)", 1, 10.0f, 15.0f,
         5.0f, 1.0f},
        {R"(<soundfx timescale="0"><cue file="a.wav"/></soundfx>)", 0, 0, 0, 0, 0},
        // Numbers that are not finite, or beyond a float, are not given.
        {R"(<soundfx timescale="1e300"><cue file="a.wav" start="inf" stop="1e39" mstop="9"/></soundfx>)", 1,
         10.0f, 19.0f, 9.0f, 1.0f},
        {R"(<soundfx timescale="-1e999"><cue file="a.wav" mstart="nan" volumedb="-inf"/></soundfx>)", 1,
         10.0f, 11.0f, 1.0f, 1.0f},
    };
    // Traces over 10 s to 20 s: timescale 4 turns start 1 and stop 3 into 0.25 and 0.75, 12.5 s to
    // 17.5 s. Without mstop the media piece ends at the timescale, 4 s, so that clip ends at 16.5
    // s. volumedb -10 gives gain 0.1. In SMPTE the timescale 2.15 is 2.5 s and cue 0.15 to 1.00 is
    // 0.5 s to 1 s, fractions 0.2 to 0.4. mstart 1, mstop 9 and stop 0.5 run media from 1 s to 6
    // s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::shared_ptr<SoundFX> fx = specs.ParseSoundFX(Parse(c.xml));
        ASSERT_TRUE(fx);
        EXPECT_EQ(fx->GetFolder(), kFolder);
        ASSERT_EQ(fx->GetCues().size(), c.cues);
        // Files outside the folder, files naming the folder itself or none, and a timescale of 0
        // leave the SoundFX with no cues, but it is still returned.
        if (c.cues == 0) {
            continue;
        }
        std::vector<destl::SrcClip> clips;
        fx->MakeClips(clips, 10.0f, 20.0f, 100.0f);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_FLOAT_EQ(clips[0].GetStart(), c.start);
        EXPECT_FLOAT_EQ(clips[0].GetStop(), c.stop);
        EXPECT_FLOAT_EQ(clips[0].GetMediaStop(), c.mediaStop);
        EXPECT_NEAR(clips[0].GetGain(), c.gain, 1e-6f);
    }
    // SMPTE is accepted in any case but secs only in lower case, and frames not at all; such an
    // element yields no SoundFX.
    for (const char* xml : {R"(<soundfx unit="frames"><cue file="a.wav"/></soundfx>)",
                            R"(<soundfx unit="Secs"><cue file="a.wav"/></soundfx>)"}) {
        EXPECT_FALSE(specs.ParseSoundFX(Parse(xml))) << xml;
    }
    // A null node yields no SoundFX.
    EXPECT_FALSE(specs.ParseSoundFX(XmlNode()));
}

} // namespace
