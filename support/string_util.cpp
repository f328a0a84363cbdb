#include "support/string_util.h"

#include <vector>

#include "platform/win32/code_page.h"

StringUtil::StringUtil() : codePage_(_getmbcp()) {}

std::wstring StringUtil::ToWide(const std::string& s) const {
    int needed = MultiByteToWideChar(codePage_, MB_PRECOMPOSED, s.c_str(), -1, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1, L'\0');
    MultiByteToWideChar(codePage_, MB_PRECOMPOSED, s.c_str(), -1, buffer.data(), needed);
    // Up to the first NUL: an embedded one ends the text as it would for the C string it came from.
    return std::wstring(buffer.data());
}

std::string StringUtil::ToNarrow(const std::wstring& w) const {
    int needed = WideCharToMultiByte(codePage_, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
    WideCharToMultiByte(codePage_, 0, w.c_str(), -1, buffer.data(), needed, nullptr, nullptr);
    return std::string(buffer.data());
}
