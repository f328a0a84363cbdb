/*
 * Keeps the module-wide locale in an atomic and turns one row of a locale table into a BSTR.
 * Lookup searches the zero-terminated table for the current locale, falls back to the 1033 row or
 * else the first row, converts its UTF-8 to wide characters and replaces the caller's string;
 * CopyTo runs Lookup on a temporary and hands out a fresh copy of it.
 */
#include "support/localized_text.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/win32/code_page.h"

namespace {

std::atomic<ULONG> g_currentLocale{0x409};

// 1033 is 0x409, the same locale as the default.
constexpr ULONG kEnglishUnitedStates = 1033;

} // namespace

void SetCurrentLocale(ULONG lcid) {
    g_currentLocale.store(lcid, std::memory_order_relaxed);
}

ULONG GetCurrentLocale() {
    return g_currentLocale.load(std::memory_order_relaxed);
}

bool LocalizedText::Lookup(BSTR& text) const {
    if (table_ == nullptr || table_[0].lcid == 0) {
        SysFreeString(text);
        text = SysAllocString(L"");
        return false;
    }
    const ULONG locale = GetCurrentLocale();
    const LocaleText* chosen = nullptr;
    for (const LocaleText* row = table_; row->lcid != 0; ++row) {
        if (row->lcid == locale) {
            chosen = row;
            break;
        }
    }
    const bool exact = chosen != nullptr;
    if (!exact) {
        chosen = table_;
        for (const LocaleText* row = table_; row->lcid != 0; ++row) {
            if (row->lcid == kEnglishUnitedStates) {
                chosen = row;
                break;
            }
        }
    }
    const char* utf8 = chosen->text != nullptr ? chosen->text : "";
    const size_t bytes = std::strlen(utf8);
    // UTF-8 never yields more wide characters than bytes, so this leaves room for the terminator;
    // a failed conversion returns 0 and leaves the text empty.
    std::vector<wchar_t> wide(bytes + 10, L'\0');
    int written = 0;
    if (bytes > 0) {
        written = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(bytes), wide.data(),
                                      static_cast<int>(wide.size()) - 1);
    }
    wide[static_cast<size_t>(written)] = L'\0';
    SysFreeString(text);
    text = SysAllocString(wide.data());
    return exact;
}

bool LocalizedText::CopyTo(BSTR* out) const {
    if (out == nullptr) {
        return false;
    }
    BSTR temp = SysAllocString(L"");
    const bool exact = Lookup(temp);
    *out = SysAllocStringLen(temp, SysStringLen(temp));
    SysFreeString(temp);
    return exact;
}
