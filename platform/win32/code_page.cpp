#include "platform/win32/code_page.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::atomic<UINT> g_override{0};

UINT CodePageOfCharset(const char* charset) {
    struct Entry {
        const char* name;
        UINT cp;
    };
    static constexpr Entry table[] = {
        {"UTF-8", 65001},     {"UTF8", 65001},       {"ANSI_X3.4-1968", 1252}, {"ASCII", 1252},
        {"ISO-8859-1", 1252}, {"ISO8859-1", 1252},   {"CP1252", 1252},         {"WINDOWS-1252", 1252},
        {"SHIFT_JIS", 932},   {"SJIS", 932},         {"CP932", 932},           {"GBK", 936},
        {"CP936", 936},       {"GB2312", 936},       {"EUC-KR", 949},          {"CP949", 949},
        {"UHC", 949},         {"BIG5", 950},         {"CP950", 950},           {"BIG5-HKSCS", 950},
    };
    if (charset != nullptr) {
        for (const Entry& e : table) {
            if (strcasecmp(charset, e.name) == 0) {
                return e.cp;
            }
        }
    }
    return 1252;
}

const char* IconvName(UINT cp) {
    if (cp == CP_ACP) {
        cp = GetACP();
    }
    switch (cp) {
    case 65001:
        return "UTF-8";
    case 1252:
        return "CP1252";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    default:
        return nullptr;
    }
}

// Converts all of the input, replacing what cannot be converted: on the decode side one byte becomes
// U+FFFD, on the encode side one character becomes the default character.
bool Convert(const char* to, const char* from, const char* in, size_t inBytes, std::string& out, size_t unit,
             const std::string& replacement, bool* replaced) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    out.clear();
    char buffer[1024];
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence): skip one unit and put the replacement.
            size_t skip = std::min(unit, left);
            src += skip;
            left -= skip;
            out += replacement;
            if (replaced != nullptr) {
                *replaced = true;
            }
        }
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    iconv_close(cd);
    return true;
}

} // namespace

UINT GetACP() {
    UINT forced = g_override.load();
    return forced != 0 ? forced : CodePageOfCharset(nl_langinfo(CODESET));
}

UINT _getmbcp() {
    UINT cp = GetACP();
    return cp == 1252 ? 0 : cp;
}

void SetCodePageOverride(UINT codePage) { g_override.store(codePage); }

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcBytes, wchar_t* dst, int dstChars) {
    const char* name = IconvName(codePage);
    if (name == nullptr || src == nullptr || dstChars < 0) {
        return 0;
    }
    size_t bytes = srcBytes < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    std::string wide;
    const wchar_t fffd = 0xFFFD;
    if (!Convert("WCHAR_T", name, src, bytes, wide, 1, std::string(reinterpret_cast<const char*>(&fffd), sizeof fffd),
                 nullptr)) {
        return 0;
    }
    size_t count = wide.size() / sizeof(wchar_t);
    if (dstChars == 0) {
        return static_cast<int>(count);
    }
    if (count > static_cast<size_t>(dstChars) || dst == nullptr) {
        return 0;
    }
    std::memcpy(dst, wide.data(), count * sizeof(wchar_t));
    return static_cast<int>(count);
}

int WideCharToMultiByte(UINT codePage, DWORD, const wchar_t* src, int srcChars, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefault) {
    const char* name = IconvName(codePage);
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    if (name == nullptr || src == nullptr || dstBytes < 0) {
        return 0;
    }
    size_t chars = srcChars < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(srcChars);
    std::string narrow;
    bool replaced = false;
    if (!Convert(name, "WCHAR_T", reinterpret_cast<const char*>(src), chars * sizeof(wchar_t), narrow,
                 sizeof(wchar_t), defaultChar != nullptr ? std::string(defaultChar) : std::string("?"), &replaced)) {
        return 0;
    }
    if (usedDefault != nullptr) {
        *usedDefault = replaced ? TRUE : FALSE;
    }
    if (dstBytes == 0) {
        return static_cast<int>(narrow.size());
    }
    if (narrow.size() > static_cast<size_t>(dstBytes) || dst == nullptr) {
        return 0;
    }
    std::memcpy(dst, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}
