/*
 * Implements CoTaskMem allocation over malloc and free, and converts a GUID to and from its braced
 * 38-character registry text. StringFromGUID2 formats the text. CLSIDFromString checks the length
 * and punctuation first, then parses each field with ParseHex. The narrow registry functions widen
 * or narrow their text and go through these two.
 */
#include "platform/com/guid.h"

#include <cstdlib>
#include <cwchar>

// A zero-byte request still allocates one byte, so a null result can only mean that allocation
// failed.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* p) { std::free(p); }

int StringFromGUID2(REFGUID g, LPOLESTR buffer, int cchMax) {
    constexpr int kLength = 38;
    // The buffer needs kLength plus one for the terminator, so a cchMax of 38 answers 0 and writes
    // nothing.
    if (buffer == nullptr || cchMax < kLength + 1) {
        return 0;
    }
    std::swprintf(buffer, static_cast<size_t>(cchMax), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return kLength + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (text == nullptr) {
        return E_INVALIDARG;
    }
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (*text == nullptr) {
        return E_OUTOFMEMORY;
    }
    // 39 is kLength plus the terminator, so formatting fits. The caller frees the text with
    // CoTaskMemFree.
    StringFromGUID2(clsid, *text, 39);
    return S_OK;
}

namespace {
// Reads exactly digits characters, each worth base 16; a terminator or any non-hex character makes
// it return false. Example: "1A" gives 1*16+10=26.
bool ParseHex(LPCOLESTR s, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        wchar_t c = s[i];
        int h = (c >= L'0' && c <= L'9')   ? c - L'0'
                : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                           : -1;
        if (h < 0) {
            return false;
        }
        out = out * 16 + static_cast<uint64_t>(h);
    }
    return true;
}
} // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (clsid == nullptr) {
        return E_INVALIDARG;
    }
    *clsid = GUID_NULL;
    // Length and the positions of braces and dashes are checked first, so ParseHex never reads
    // past the terminator.
    if (text == nullptr || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
        return CO_E_CLASSSTRING;
    }
    GUID g{};
    uint64_t v = 0;
    if (!ParseHex(text + 1, 8, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data1 = static_cast<uint32_t>(v);
    if (!ParseHex(text + 10, 4, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data2 = static_cast<uint16_t>(v);
    if (!ParseHex(text + 15, 4, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data3 = static_cast<uint16_t>(v);
    // The Data4 bytes: two before the dash at 24 and six after it, each offset being the start of
    // two hex digits.
    static constexpr int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ParseHex(text + offsets[i], 2, v)) {
            return CO_E_CLASSSTRING;
        }
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *clsid = g;
    return S_OK;
}

std::string GuidToRegistryString(REFGUID g) {
    wchar_t wide[39];
    StringFromGUID2(g, wide, 39);
    // Truncating each wchar_t to char keeps the text intact because the format writes only ASCII.
    return std::string(wide, wide + 38); // hex digits, braces and dashes only
}

bool GuidFromRegistryString(std::string_view text, GUID* guid) {
    wchar_t wide[39] = {};
    if (text.size() != 38) {
        *guid = GUID_NULL;
        return false;
    }
    for (size_t i = 0; i < 38; ++i) {
        // Bytes above 0x7F widen to values ParseHex rejects, so non-ASCII text fails and leaves
        // GUID_NULL.
        wide[i] = static_cast<unsigned char>(text[i]);
    }
    return CLSIDFromString(wide, guid) == S_OK;
}
