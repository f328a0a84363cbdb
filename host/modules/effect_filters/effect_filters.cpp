// The host's effect filters as the host stand-in offers them to styles: one class per filter, found
// through the registry like any other class. A filter object renders nothing; it answers IDispatch so
// that a style can ask whether it knows a property. The artistic filter "Charcoal" is not offered, as
// on a machine without it.
#include <cwctype>
#include <initializer_list>
#include <iterator>
#include <string>

#include "platform/com/module_exports.h"

namespace {

struct FilterInfo {
    CLSID clsid;
    const char* clsidText;
    const char* description;
    std::initializer_list<const wchar_t*> properties;
};

// A class identifier as a value and as the text the registry script writes.
#define ZT_FILTER_ID(text) MakeGuid(text), text
// Every filter is told its duration and progress when an effect asks for them.
#define ZT_TIMED L"Duration", L"Progress"

const FilterInfo kFilters[] = {
    {ZT_FILTER_ID("{986644D1-6A97-4C23-8BA7-CD67B11463E1}"),
     "Picture Effect",
     {ZT_TIMED, L"PictureFile", L"Quality", L"AspectRatio", L"ResizeMode", L"FlushCoordinates", L"PosX",
      L"PosY", L"AnchorX", L"AnchorY", L"ScaleX", L"ScaleY", L"RotationDegrees"}},
    {ZT_FILTER_ID("{AE5B5C4A-4721-4077-B148-29591ECBF609}"),
     "Zim Effect",
     {ZT_TIMED, L"ZimPath", L"ZimFile", L"UseDXTDuration"}},
    {ZT_FILTER_ID("{AA478771-468A-41AB-9D97-263B6580FE8C}"),
     "Text Effect",
     {ZT_TIMED,      L"AutoResize", L"Normalised",  L"FontSetting", L"TextColor",
      L"TextString", L"LayoutX0",   L"LayoutX1",    L"LayoutY0",    L"LayoutY1",
      L"HorizAlign", L"VertAlign",  L"ShadowType",  L"HorizShadow", L"VertShadow",
      L"ShadowSize", L"BkgndMode",  L"TextFade",    L"CharHeight",  L"TextColorR",
      L"TextColorG", L"TextColorB", L"BkgndColorR", L"BkgndColorG", L"BkgndColorB"}},
    {ZT_FILTER_ID("{AA478751-468A-41AB-9D97-263B6580FE8C}"),
     "Multi Effect",
     {ZT_TIMED, L"EffectType", L"SloMoFactor"}},
    {ZT_FILTER_ID("{F0BA00A2-A4CC-4D1B-871F-8EA152BADBC6}"),
     "Color Mix Effect",
     {ZT_TIMED, L"Color", L"VideoColorMix", L"InputMix"}},
    {ZT_FILTER_ID("{83FA6AF5-5751-4783-8CE6-3F8A3320E154}"), "Cartoon Effect", {ZT_TIMED}},
    {ZT_FILTER_ID("{46754C1C-1AEC-4EDC-A735-527FAEDB28F2}"), "Neon Effect", {ZT_TIMED}},
    {ZT_FILTER_ID("{7E002E7C-1050-47DB-919A-8B7E09CA78F2}"), "Film Noir Effect", {ZT_TIMED}},
    {ZT_FILTER_ID("{78AEE122-5292-4064-BC61-52B8B1C31E0E}"), "Pencil Drawing Effect", {ZT_TIMED}},
    {ZT_FILTER_ID("{5897C539-6B62-40AD-A630-A349FFEF9731}"), "Water Color Effect", {ZT_TIMED}},
};

#undef ZT_TIMED
#undef ZT_FILTER_ID

// Member names compare as automation compares them: without regard to letter case.
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

template <size_t Index> class Filter : public ComObjectRoot, public IDispatch {
public:
    using Interfaces = InterfaceList<IDispatch>;

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr) {
            return E_POINTER;
        }
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // Only the member itself can be known: the filters take no named arguments.
            ids[i] = i == 0 ? PropertyId(names[0]) : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) {
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    // The property's dispatch identifier, counting from 1; DISPID_UNKNOWN for a name the filter lacks.
    static DISPID PropertyId(const wchar_t* name) {
        DISPID id = 1;
        for (const wchar_t* property : kFilters[Index].properties) {
            if (name != nullptr && SameName(name, property)) {
                return id;
            }
            ++id;
        }
        return DISPID_UNKNOWN;
    }
};

const ObjectMapEntry kObjectMap[] = {
    {&kFilters[0].clsid, &ClassObjectOf<Filter<0>>}, {&kFilters[1].clsid, &ClassObjectOf<Filter<1>>},
    {&kFilters[2].clsid, &ClassObjectOf<Filter<2>>}, {&kFilters[3].clsid, &ClassObjectOf<Filter<3>>},
    {&kFilters[4].clsid, &ClassObjectOf<Filter<4>>}, {&kFilters[5].clsid, &ClassObjectOf<Filter<5>>},
    {&kFilters[6].clsid, &ClassObjectOf<Filter<6>>}, {&kFilters[7].clsid, &ClassObjectOf<Filter<7>>},
    {&kFilters[8].clsid, &ClassObjectOf<Filter<8>>}, {&kFilters[9].clsid, &ClassObjectOf<Filter<9>>},
};
static_assert(std::size(kObjectMap) == std::size(kFilters), "one class per filter");

std::string RegistryScript() {
    std::string script = "HKCR\n{\n    NoRemove CLSID\n    {\n";
    for (const FilterInfo& f : kFilters) {
        script += std::string("        ForceRemove ") + f.clsidText + " = s '" + f.description + "'\n" +
                  "        {\n            InprocServer32 = s '%MODULE%'\n        }\n";
    }
    script += "    }\n}\n";
    return script;
}

} // namespace

ZT_MODULE_EXPORTS(kObjectMap, RegistryScript())
