// GUIDs: the 16-byte identifier, its registry text form both ways, and compile-time constants.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace zt::detail {
constexpr int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
constexpr uint64_t HexField(std::string_view s, size_t pos, size_t digits) {
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int h = HexValue(s[pos + i]);
        if (h < 0) {
            throw "bad hex digit in GUID literal"; // a compile error in constant evaluation
        }
        v = v * 16 + static_cast<uint64_t>(h);
    }
    return v;
}
} // namespace zt::detail

// A GUID from its text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces; for constants.
constexpr GUID MakeGuid(std::string_view text) {
    if (!text.empty() && text.front() == '{') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        throw "malformed GUID literal";
    }
    GUID g{};
    g.Data1 = static_cast<uint32_t>(zt::detail::HexField(text, 0, 8));
    g.Data2 = static_cast<uint16_t>(zt::detail::HexField(text, 9, 4));
    g.Data3 = static_cast<uint16_t>(zt::detail::HexField(text, 14, 4));
    g.Data4[0] = static_cast<uint8_t>(zt::detail::HexField(text, 19, 2));
    g.Data4[1] = static_cast<uint8_t>(zt::detail::HexField(text, 21, 2));
    for (size_t i = 0; i < 6; ++i) {
        g.Data4[2 + i] = static_cast<uint8_t>(zt::detail::HexField(text, 24 + 2 * i, 2));
    }
    return g;
}

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// Ties an interface type to its IID, for QueryInterface helpers and ComPtr::As.
template <class T> struct InterfaceId;
template <class T> constexpr const IID& IidOf() { return InterfaceId<T>::value; }

// Declares IID_<Interface> and ties it to the interface type.
#define ZT_DEFINE_IID(Interface, text)                                                                       \
    inline constexpr IID IID_##Interface = MakeGuid(text);                                                   \
    template <> struct InterfaceId<Interface> {                                                              \
        static constexpr const IID& value = IID_##Interface;                                                 \
    }

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);

// Writes the 38-character registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) into a
// buffer of cchMax characters; returns the characters written including the terminator, 0 if too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// The registry form in a new CoTaskMemAlloc'ed string.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Parses the braced registry form in either letter case. Malformed text gives CO_E_CLASSSTRING and
// leaves GUID_NULL in *clsid.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The same registry forms as narrow text, for registry key names and values.
std::string GuidToRegistryString(REFGUID guid);
// Either letter case, braces required; false (and GUID_NULL in *guid) when malformed.
bool GuidFromRegistryString(std::string_view text, GUID* guid);

template <> struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>()(a * 31 + b);
    }
};
