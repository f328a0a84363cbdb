#include "effects/xml_effect_specs.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "effects/effect_clsids.h"
#include "effects/effect_helpers.h"
#include "platform/win32/crt.h"
#include "support/guid_text.h"

namespace {

// The multi-effect's looks, in catalogue order; a look with two names has both.
struct Look {
    int32_t number;
    std::vector<const wchar_t*> catalogueNames;
    std::vector<const char*> constantNames;
};

const std::vector<Look>& Looks() {
    static const std::vector<Look> looks = {
        {0, {L"Flash"}, {"Flash"}},
        {1, {L"MChrome"}, {"MChrome"}},
        {2, {L"Posterize"}, {"Posterize"}},
        // "Gray" is also a colour among the constants, so the look's constant is only "Grey".
        {3, {L"Gray", L"Grey"}, {"Grey"}},
        {4, {L"OldMovie"}, {"OldMovie"}},
        {5, {L"PhotoFrame"}, {"PhotoFrame"}},
        {6, {L"Zoom"}, {"Zoom"}},
        {7, {L"XOR"}, {"XOR"}},
        {8, {L"Cinema"}, {"Cinema"}},
        {9, {L"Fire"}, {"Fire"}},
        {10, {L"Enrich"}, {"Enrich"}},
        {11, {L"Acid", L"Acid0"}, {"Acid", "Acid0"}},
        {12, {L"Acid1"}, {"Acid1"}},
        {13, {L"Acid2"}, {"Acid2"}},
        {14, {L"Fragment"}, {"Fragment"}},
        {15, {L"Grainy"}, {"Grainy"}},
        {16, {L"GrainyGray"}, {"GrainyGray"}},
        {17, {L"Deinterlace"}, {"Deinterlace"}},
        {18, {L"Desaturate"}, {"Desaturate"}},
        {19, {L"MoreContrast"}, {"MoreContrast"}},
    };
    return looks;
}

struct Colour {
    const char* name;
    int32_t rgb;
};

constexpr Colour kColours[] = {
    {"Aqua", 0x00FFFF},   {"Black", 0x000000}, {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF},
    {"Gray", 0x808080},   {"Green", 0x008000}, {"Lime", 0x00FF00},   {"Maroon", 0x800000},
    {"Navy", 0x000080},   {"Olive", 0x808000}, {"Purple", 0x800080}, {"Red", 0xFF0000},
    {"Silver", 0xC0C0C0}, {"Teal", 0x008080},  {"White", 0xFFFFFF},  {"Yellow", 0xFFFF00},
};

// Character classes of the C locale, asked only of bytes as unsigned values: text from a data file may
// hold any byte, and bytes above 0x7F are neither digits nor white space.
bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Narrow(const std::wstring& text) {
    return CrtNarrowCLocale(text.c_str());
}

// What a parameter holds: the type letters of the keyframe tables, a path being wide text that names a
// file in the data folder.
struct ParamType {
    char letter;
    bool path;
};

ParamType TypeFromWord(const std::string& word) {
    if (word == "float") {
        return {'f', false};
    }
    if (word == "double") {
        return {'d', false};
    }
    if (word == "ascii") {
        return {'s', false};
    }
    if (word == "text") {
        return {'S', false};
    }
    if (word == "path") {
        return {'S', true};
    }
    return {'l', false}; // "long" and every word the format does not know
}

bool IsNumberLetter(char letter) {
    return letter == 'l' || letter == 'f' || letter == 'd';
}

// A text node (or character data) holds the value of the element around it; every other node is a
// node of its own (a row, a comment).
bool IsTextNode(const XmlNode& node) {
    const std::wstring name = node.GetName();
    return name == L"#text" || name == L"#cdata-section";
}

// A parameter whose value stands as text inside it (<Size>12</Size>) is a plain parameter like one
// with a "value" attribute; only other child nodes make it keyed.
bool IsKeyed(const XmlNode& node) {
    const int count = node.Count();
    for (int i = 0; i < count; ++i) {
        if (!IsTextNode(node.Item(i))) {
            return true;
        }
    }
    return false;
}

// Whether a name taken relative to a folder names something inside it, judged on the text alone: an
// absolute name leaves, and so does a ".." with no folder of the name's own left to climb out of. A name
// that comes back to the folder itself ("", ".", "a/..") names no file in it either.
bool NamesFileInFolder(const std::wstring& name) {
    if (!name.empty() && name[0] == L'/') {
        return false;
    }
    int depth = 0;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find(L'/', begin);
        if (end == std::wstring::npos) {
            end = name.size();
        }
        const std::wstring_view segment = std::wstring_view(name).substr(begin, end - begin);
        if (segment == L"..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!segment.empty() && segment != L".") {
            ++depth;
        }
        begin = end + 1;
    }
    return depth > 0;
}

XmlNode Attribute(const XmlNode& node, const wchar_t* name) {
    return node.IsValid() ? node.SelectSingleNode((std::wstring(L"@") + name).c_str()) : XmlNode();
}

// One value of a keyframe row, read from an attribute in the column's type; the texts it points to live
// as long as it does.
class RowValue {
public:
    RowValue(const XmlNode& attribute, ParamType type, const std::wstring& folderPath) {
        switch (type.letter) {
        case 'l':
            value_ = static_cast<LONG>(attribute.GetInt(0));
            break;
        case 'f':
            value_ = attribute.GetFloat(0.0f);
            break;
        case 'd':
            value_ = attribute.GetDouble(0.0);
            break;
        case 's':
            narrow_ = attribute.GetTextA("");
            value_ = narrow_.c_str();
            break;
        default:
            wide_ = type.path ? folderPath : attribute.GetText(L"");
            value_ = wide_.c_str();
            break;
        }
    }
    RowValue(const RowValue&) = delete;
    RowValue& operator=(const RowValue&) = delete;

    KeyframeValue Get() const { return value_; }

private:
    std::string narrow_;
    std::wstring wide_;
    KeyframeValue value_{LONG{0}};
};

} // namespace

XMLEffectSpecs::XMLEffectSpecs(const std::wstring& folder) : folder(folder) {
    auto add = [this](std::initializer_list<const wchar_t*> names, std::shared_ptr<const KLEffectParam> p) {
        for (const wchar_t* name : names) {
            catalogue.emplace(name, p);
        }
    };
    for (int n : {0, 1}) {
        auto zim = std::make_shared<KLEffectParam>(CLSID_ZimEffect, n);
        zim->SetString("ZimPath", folder.c_str());
        zim->SetLong("UseDXTDuration", 1);
        add({n == 0 ? L"Zim" : L"ZimTrans"}, zim);
    }
    auto text = std::make_shared<KLEffectParam>(CLSID_TextEffect, 0);
    text->SetLong("AutoResize", 0);
    add({L"Text"}, text);
    add({L"Cartoon"}, std::make_shared<KLEffectParam>(CLSID_CartoonEffect, 0));
    add({L"Neon"}, std::make_shared<KLEffectParam>(CLSID_NeonEffect, 0));
    add({L"FilmNoir"}, std::make_shared<KLEffectParam>(CLSID_FilmNoirEffect, 0));
    add({L"PencilDrawing"}, std::make_shared<KLEffectParam>(CLSID_PencilDrawingEffect, 0));
    add({L"WaterColor", L"WaterColour"}, std::make_shared<KLEffectParam>(CLSID_WaterColorEffect, 0));
    // Not every machine has this filter; where it is missing, the name is unknown.
    if (IsComClassCreatable(CLSID_CharcoalEffect)) {
        auto charcoal = std::make_shared<KLEffectParam>(CLSID_CharcoalEffect, 2);
        charcoal->SetString("FxType", L"edge_detect");
        add({L"Charcoal"}, charcoal);
    }
    for (const Look& look : Looks()) {
        auto multi = std::make_shared<KLEffectParam>(CLSID_MultiEffect);
        multi->SetLong("EffectType", look.number);
        for (const wchar_t* name : look.catalogueNames) {
            catalogue.emplace(name, multi);
        }
    }

    for (const Colour& colour : kColours) {
        constants.emplace(colour.name, colour.rgb);
    }
    for (const Look& look : Looks()) {
        for (const char* name : look.constantNames) {
            constants.emplace(name, look.number);
        }
    }
}

XMLEffectSpecs::~XMLEffectSpecs() = default;

std::shared_ptr<KLEffectParam> XMLEffectSpecs::CloneCatalogueEntry(const wchar_t* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto found = catalogue.find(name);
    if (found == catalogue.end()) {
        return nullptr;
    }
    return std::make_shared<KLEffectParam>(*found->second);
}

std::shared_ptr<KLEffectParam> XMLEffectSpecs::ParseEffect(const XmlNode& element) const {
    return ParseEffectAt(element, 0);
}

std::shared_ptr<KLEffectParam> XMLEffectSpecs::ParseStack(const XmlNode& element,
                                                          std::shared_ptr<KLEffectParam> base) const {
    return ParseStackAt(element, std::move(base), 1);
}

// depth: how many stacks enclose the element.
std::shared_ptr<KLEffectParam> XMLEffectSpecs::ParseEffectAt(const XmlNode& element, int depth) const {
    if (element.IsComment()) {
        return nullptr;
    }
    const std::wstring name = element.GetName();
    std::shared_ptr<KLEffectParam> effect;
    if (name == L"effect" || name == L"transition") {
        // Text that is not a class identifier gives the null class, which no filter answers to. The
        // narrow text ends at the first character it cannot hold, so such a character is checked here:
        // an identifier followed by one is no identifier either.
        const std::wstring text = Attribute(element, L"clsid").GetText(L"");
        const std::string narrow = Narrow(text);
        const GUID clsid = narrow.size() == text.size() ? StringToGuid(narrow.c_str()) : GUID_NULL;
        effect = std::make_shared<KLEffectParam>(clsid, name == L"effect" ? 0 : 1);
    } else if (name == L"stack") {
        return ParseStackAt(element, nullptr, depth + 1);
    } else if (name == L"blank") {
        return nullptr;
    } else {
        effect = CloneCatalogueEntry(name.c_str());
        if (!effect) {
            return nullptr;
        }
    }
    effect->SetFractions(Attribute(element, L"start").GetDouble(0.0),
                         Attribute(element, L"stop").GetDouble(1.0));
    ParseParams(element, effect.get());
    return effect;
}

std::shared_ptr<KLEffectParam>
XMLEffectSpecs::ParseStackAt(const XmlNode& element, std::shared_ptr<KLEffectParam> base, int depth) const {
    if (element.IsComment()) {
        return base;
    }
    if (depth > kMaxStackDepth) {
        return nullptr;
    }
    const int count = element.Count();
    int next = 0;
    if (!base && count > 0) {
        base = ParseEffectAt(element.Item(0), depth);
        next = 1;
    }
    if (!base) {
        // Nothing to attach the children and sounds to.
        return nullptr;
    }
    for (int i = next; i < count; ++i) {
        const XmlNode child = element.Item(i);
        if (child.GetName() == L"soundfx") {
            base->SetSoundHook(ParseSoundFX(child));
        } else if (std::shared_ptr<KLEffectParam> sub = ParseEffectAt(child, depth)) {
            base->AddChild(*sub);
        }
    }
    return base;
}

void XMLEffectSpecs::ParseParams(const XmlNode& element, KLEffectParam* effect) const {
    if (effect == nullptr) {
        return;
    }
    const int count = element.Count();
    for (int i = 0; i < count; ++i) {
        ParseParam(element.Item(i), *effect);
    }
}

void XMLEffectSpecs::ParseParam(const XmlNode& node, KLEffectParam& effect) const {
    const XmlNode nameAttribute = Attribute(node, L"name");
    const std::string name = nameAttribute.IsValid() ? nameAttribute.GetTextA("") : Narrow(node.GetName());
    const XmlNode typeAttribute = Attribute(node, L"type");
    const XmlNode valueAttribute = Attribute(node, L"value");
    const bool sniffed = !typeAttribute.IsValid();
    const ParamType type = TypeFromWord(
        sniffed
            ? Narrow(SniffValueType((valueAttribute.IsValid() ? valueAttribute : node).GetTextA("").c_str()))
            : typeAttribute.GetTextA(""));

    const std::string map = Attribute(node, L"map").GetTextA("");
    if (!map.empty()) {
        ValueRangeMap ranges;
        const int32_t mode = map == "x" ? 2 : map == "y" ? 3 : map == "xy" ? 4 : 0;
        if (mode != 0) {
            ranges[name] = ValueRange(mode, 0.0, 1.0, 0.0, 1.0);
        }
        effect.SetValueRanges(ranges);
    }

    if (!IsKeyed(node)) {
        const XmlNode& value = valueAttribute.IsValid() ? valueAttribute : node;
        if (sniffed || type.letter == 'l') {
            auto constant = constants.find(value.GetTextA(""));
            if (constant != constants.end()) {
                effect.SetLong(name.c_str(), constant->second);
                return;
            }
        }
        switch (type.letter) {
        case 'l':
            effect.SetLong(name.c_str(), value.GetInt(0));
            break;
        case 'f':
            effect.SetFloat(name.c_str(), value.GetFloat(0.0f));
            break;
        case 'd':
            effect.SetDouble(name.c_str(), value.GetDouble(0.0));
            break;
        case 's':
            effect.SetString(name.c_str(), value.GetTextA("").c_str());
            break;
        default:
            effect.SetString(name.c_str(),
                             (type.path ? PathInFolder(value.GetText(L"")) : value.GetText(L"")).c_str());
            break;
        }
        return;
    }

    // A keyed parameter: one column, a first row at 0 from "value", then a row per child node.
    KeyframeTable table(type.letter, {name.c_str()});
    const std::string unit = Attribute(node, L"timeunit").GetTextA("normalized");
    if (unit == "secs") {
        table.inSeconds = true;
    } else if (unit == "normalized") {
        table.inSeconds = false;
    }
    auto pathOf = [&](const XmlNode& attribute) {
        return type.path ? PathInFolder(attribute.GetText(L"")) : std::wstring();
    };
    {
        const RowValue first(valueAttribute, type, pathOf(valueAttribute));
        table.AddRowValues(0.0f, false, {first.Get()});
    }
    const int count = node.Count();
    for (int i = 0; i < count; ++i) {
        const XmlNode row = node.Item(i);
        const float time = Attribute(row, L"time").GetFloat(0.0f);
        const XmlNode valueOfRow = Attribute(row, L"value");
        const RowValue value(valueOfRow, type, pathOf(valueOfRow));
        if (row.GetName() == L"at") {
            table.AddRowValues(time, false, {value.Get()});
        } else if (IsNumberLetter(type.letter)) {
            table.AddRowValues(time, true, {value.Get()});
        }
    }
    effect.AddKeyframeTable(table);
}

std::shared_ptr<SoundFX> XMLEffectSpecs::ParseSoundFX(const XmlNode& element) const {
    if (element.IsComment()) {
        return nullptr;
    }
    double timescale = Attribute(element, L"timescale").GetDouble(1.0);
    if (!std::isfinite(static_cast<float>(timescale))) {
        timescale = 1.0; // cue times are floats: a timescale beyond their range is not given
    }
    const std::string unit = Attribute(element, L"unit").GetTextA("secs");
    bool smpte = false;
    if (unit == "SMPTE" || unit == "smpte") {
        smpte = true;
    } else if (unit != "secs") {
        return nullptr;
    }
    auto fx = std::make_shared<SoundFX>(folder.c_str(),
                                        static_cast<float>(smpte ? SmpteToSeconds(timescale) : timescale));
    const float defaultEnd = static_cast<float>(timescale);
    auto time = [smpte](const XmlNode& cue, const wchar_t* name, float fallback) {
        const float given = Attribute(cue, name).GetFloat(fallback);
        return smpte ? static_cast<float>(SmpteToSeconds(given)) : given;
    };
    const int count = element.Count();
    for (int i = 0; i < count; ++i) {
        const XmlNode cue = element.Item(i);
        // A comment or stray text is no cue: it would make a clip of the data folder itself.
        if (cue.IsComment() || IsTextNode(cue)) {
            continue;
        }
        const std::wstring file = Attribute(cue, L"file").GetText(L"");
        if (!NamesFileInFolder(file)) {
            continue; // only a sound file of the data folder is played
        }
        const SoundCueSpec spec{file.c_str(),
                                time(cue, L"start", 0.0f),
                                time(cue, L"fadein", 0.0f),
                                time(cue, L"fadeout", 0.0f),
                                time(cue, L"stop", defaultEnd),
                                time(cue, L"mstart", 0.0f),
                                time(cue, L"mstop", defaultEnd),
                                Attribute(cue, L"pitch").GetFloat(0.0f),
                                DecibelsToRatio(Attribute(cue, L"volumedb").GetFloat(0.0f))};
        fx->AddCues(1, &spec);
    }
    return fx;
}

std::wstring XMLEffectSpecs::PathInFolder(const std::wstring& name) const {
    return NamesFileInFolder(name) ? folder + name : std::wstring();
}

const wchar_t* SniffValueType(const char* text) {
    static constexpr const wchar_t* kLong = L"long";
    static constexpr const wchar_t* kDouble = L"double";
    static constexpr const wchar_t* kText = L"text";
    if (text == nullptr) {
        return kText;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (IsSpace(*p)) {
        ++p;
    }
    if (*p == 0) {
        return kText;
    }
    const bool hexadecimal = *p == '#';
    int digits = 0;
    int points = 0;
    int signs = 0;
    bool inSpace = false;
    bool spaceInside = false;
    for (; *p != 0; ++p) {
        const unsigned char c = *p;
        if (IsSpace(c)) {
            inSpace = true;
            continue;
        }
        // White space counts only between other characters, never at the end.
        spaceInside = spaceInside || inSpace;
        inSpace = false;
        if (hexadecimal ? IsHexDigit(c) : IsDigit(c)) {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else if (c == '#') {
            ++signs;
        } else {
            return kText;
        }
    }
    if (digits == 0 || spaceInside) {
        return kText;
    }
    if (points == 1) {
        return signs == 0 ? kDouble : kText;
    }
    if (points == 0) {
        return signs == 0 || (signs == 1 && hexadecimal) ? kLong : kText;
    }
    return kText;
}
