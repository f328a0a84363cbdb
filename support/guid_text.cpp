#include "support/guid_text.h"

#include <cstring>

namespace {
constexpr size_t kGuidTextMax = 50;
char g_guidText[kGuidTextMax];
} // namespace

const char* GuidToString(const GUID& guid) {
    LPOLESTR wide = nullptr;
    g_guidText[0] = '\0';
    if (SUCCEEDED(StringFromCLSID(guid, &wide))) {
        // The registry form is plain ASCII, so each wide character narrows to itself.
        size_t i = 0;
        for (; i + 1 < kGuidTextMax && wide[i] != L'\0'; ++i) {
            g_guidText[i] = static_cast<char>(wide[i]);
        }
        g_guidText[i] = '\0';
        CoTaskMemFree(wide);
    }
    return g_guidText;
}

GUID StringToGuid(const char* text) {
    wchar_t wide[kGuidTextMax] = {};
    if (text != nullptr) {
        // Widen at most 49 characters; bytes outside ASCII cannot be part of a GUID and stay bytes.
        for (size_t i = 0; i + 1 < kGuidTextMax && text[i] != '\0'; ++i) {
            wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
        }
    }
    GUID guid = GUID_NULL;
    CLSIDFromString(wide, &guid);
    return guid;
}
