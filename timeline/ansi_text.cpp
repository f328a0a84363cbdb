/*
 * Converts narrow text to a BStr through StringUtil's wide conversion; a null pointer gives a
 * default BStr.
 */
#include "timeline/ansi_text.h"

#include "support/string_util.h"

namespace destl {

BStr AnsiToBStr(const char* text) {
    if (text == nullptr) {
        return BStr();
    }
    return BStr(std::wstring_view(StringUtil().ToWide(text)));
}

} // namespace destl
