#include "timeline/ansi_text.h"

#include <string>

#include "platform/win32/code_page.h"

namespace destl {

BStr AnsiToBStr(const char* text) {
    if (text == nullptr) {
        return BStr();
    }
    int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 0) {
        return BStr(std::wstring_view());
    }
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), chars);
    wide.resize(static_cast<size_t>(chars) - 1);
    return BStr(std::wstring_view(wide));
}

} // namespace destl
