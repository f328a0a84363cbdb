/*
 * Emulates the Windows code-page calls on top of the C library's locale and iconv. GetACP returns
 * an atomic override when one is set, else maps nl_langinfo(CODESET) through CodePageOfCharset,
 * and Resolve turns CP_ACP into that page. MultiByteToWideChar and WideCharToMultiByte first
 * convert the whole input into a temporary string through Decode or Encode. Those handle 1252 by
 * table and the other known pages by an Iconv converter opened for each call. The two calls then
 * apply the Windows size rules to that result, and an unknown page or a converter that fails to
 * open makes them return 0.
 */
#include "platform/win32/code_page.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace {

// 0 means no override. Any other value is returned by GetACP as it is, even one IconvName does not
// know, in which case conversions through CP_ACP fail.
std::atomic<UINT> g_override{0};

} // namespace

UINT CodePageOfCharset(const char* charset) {
    struct Entry {
        const char* name;
        UINT cp;
    };
    static constexpr Entry table[] = {
        {"UTF-8", 65001},     {"UTF8", 65001},     {"ANSI_X3.4-1968", 1252}, {"ASCII", 1252},
        {"ISO-8859-1", 1252}, {"ISO8859-1", 1252}, {"CP1252", 1252},         {"WINDOWS-1252", 1252},
        {"SHIFT_JIS", 932},   {"SJIS", 932},       {"CP932", 932},           {"GBK", 936},
        {"CP936", 936},       {"GB2312", 936},     {"EUC-KR", 949},          {"CP949", 949},
        {"UHC", 949},         {"BIG5", 950},       {"CP950", 950},           {"BIG5-HKSCS", 950},
    };
    // A null charset falls through to 1252 like an unlisted name; strcasecmp ignores case, so
    // "utf-8" still gives 65001.
    if (charset != nullptr) {
        for (const Entry& e : table) {
            if (strcasecmp(charset, e.name) == 0) {
                return e.cp;
            }
        }
    }
    return 1252;
}

namespace {

// Code page 1252 is done here rather than by iconv: Windows maps the five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the control characters of the same value, so any byte string survives
// a round trip, while glibc rejects them. Under the C locale that matters for every non-ASCII path.
constexpr wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

wchar_t DecodeCp1252(unsigned char byte) {
    // Only bytes 0x80 to 0x9F go through the table (0x85 reads entry 5); every other byte becomes
    // the code point of the same value.
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<wchar_t>(byte);
}

// -1 when the character has no form in 1252.
int EncodeCp1252(wchar_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    // Reverse search of the table: a hit at index i gives byte 0x80 + i, so the control characters
    // kept for the undefined bytes encode back to those same bytes.
    const wchar_t* end = kCp1252High + 32;
    const wchar_t* hit = std::find(kCp1252High, end, c);
    return hit != end ? 0x80 + static_cast<int>(hit - kCp1252High) : -1;
}

// iconv's name for a code page other than 1252; nullptr when we do not know it.
const char* IconvName(UINT cp) {
    switch (cp) {
    case 65001:
        return "UTF-8";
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

UINT Resolve(UINT cp) {
    // CP_ACP is 0, so it always goes through GetACP, and a page that resolves to 1252 takes the
    // table path in Decode and Encode.
    return cp == CP_ACP ? GetACP() : cp;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open reports failure as (iconv_t)-1, so the destructor closes only a converter that
    // really opened.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of the input. What cannot be converted is skipped one input unit at a time, each
    // skipped unit giving one copy of the replacement.
    void Run(const char* in, size_t inBytes, size_t unit, const std::string& replacement, std::string& out,
             bool& replaced) {
        char buffer[1024];
        char* src = const_cast<char*>(in);
        size_t left = inBytes;
        // Each pass fills at most 1024 output bytes. E2BIG only means the buffer is full, so the
        // loop appends it and goes on, while any other error skips input.
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                // EILSEQ, or EINVAL for a sequence cut short by the end of the input.
                size_t skip = std::min(unit, left);
                src += skip;
                left -= skip;
                out += replacement;
                replaced = true;
            }
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        // A null input makes iconv write the sequence that returns a stateful encoding to its
        // initial shift state.
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
    }

private:
    iconv_t cd_;
};

bool Decode(UINT cp, const char* src, size_t bytes, std::wstring& out, bool& replaced) {
    if (cp == 1252) {
        out.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            out[i] = DecodeCp1252(static_cast<unsigned char>(src[i]));
        }
        return true;
    }
    const char* name = IconvName(cp);
    if (name == nullptr) {
        return false;
    }
    Iconv cd("WCHAR_T", name);
    if (!cd.ok()) {
        return false;
    }
    // The replacement is the raw bytes of one wchar_t, so each input byte skipped (unit 1) adds
    // exactly one U+FFFD to the wide output.
    const wchar_t fffd = 0xFFFD;
    std::string wide;
    cd.Run(src, bytes, 1, std::string(reinterpret_cast<const char*>(&fffd), sizeof fffd), wide, replaced);
    // The byte string holds whole wchar_t values, so dividing by their size gives the character
    // count.
    out.resize(wide.size() / sizeof(wchar_t));
    std::memcpy(out.data(), wide.data(), out.size() * sizeof(wchar_t));
    return true;
}

bool Encode(UINT cp, const wchar_t* src, size_t chars, const std::string& replacement, std::string& out,
            bool& replaced) {
    if (cp == 1252) {
        for (size_t i = 0; i < chars; ++i) {
            int byte = EncodeCp1252(src[i]);
            if (byte < 0) {
                out += replacement;
                replaced = true;
            } else {
                out += static_cast<char>(byte);
            }
        }
        return true;
    }
    const char* name = IconvName(cp);
    if (name == nullptr) {
        return false;
    }
    Iconv cd(name, "WCHAR_T");
    if (!cd.ok()) {
        return false;
    }
    // The unit is one wchar_t, so a character iconv rejects is skipped whole and gives one copy of
    // the replacement.
    cd.Run(reinterpret_cast<const char*>(src), chars * sizeof(wchar_t), sizeof(wchar_t), replacement, out,
           replaced);
    return true;
}

} // namespace

UINT GetACP() {
    UINT forced = g_override.load();
    return forced != 0 ? forced : CodePageOfCharset(nl_langinfo(CODESET));
}

UINT _getmbcp() {
    UINT cp = GetACP();
    // Example: a UTF-8 locale gives 65001, while the C locale maps to 1252 and gives 0.
    return cp == 1252 ? 0 : cp;
}

void SetCodePageOverride(UINT codePage) {
    g_override.store(codePage);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, wchar_t* dst,
                        int dstChars) {
    // Null input, a zero length, a negative destination size and a nonzero size without a buffer
    // each give 0 before anything is converted.
    if (src == nullptr || srcBytes == 0 || dstChars < 0 || (dstChars > 0 && dst == nullptr)) {
        return 0;
    }
    // With -1 the NUL is counted: "ab" gives 3 bytes and, in 1252, 3 wide characters ending in
    // L'\0'.
    size_t bytes = srcBytes < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    std::wstring wide;
    bool replaced = false;
    if (!Decode(Resolve(codePage), src, bytes, wide, replaced)) {
        return 0;
    }
    // Results too long for the int return value fail as well.
    if ((replaced && (flags & MB_ERR_INVALID_CHARS) != 0) || wide.size() > static_cast<size_t>(INT_MAX)) {
        return 0;
    }
    // Size query: the count is returned and dst is never touched.
    if (dstChars == 0) {
        return static_cast<int>(wide.size());
    }
    // A buffer that is too small gets nothing written and 0, never a partial conversion.
    if (wide.size() > static_cast<size_t>(dstChars)) {
        return 0;
    }
    std::wmemcpy(dst, wide.data(), wide.size());
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const wchar_t* src, int srcChars, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefault) {
    // Cleared first, so every early failure leaves it FALSE.
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    if (src == nullptr || srcChars == 0 || dstBytes < 0 || (dstBytes > 0 && dst == nullptr)) {
        return 0;
    }
    UINT cp = Resolve(codePage);
    // As with bytes, -1 counts the terminating L'\0', so wcslen plus one characters are encoded.
    size_t chars = srcChars < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(srcChars);
    // UTF-8 has no default character: what it cannot encode (lone surrogates, values past U+10FFFF)
    // becomes U+FFFD, as on Windows.
    std::string replacement = cp == CP_UTF8            ? std::string("\xEF\xBF\xBD")
                              : defaultChar != nullptr ? std::string(defaultChar)
                                                       : std::string("?");
    std::string narrow;
    bool replaced = false;
    if (!Encode(cp, src, chars, replacement, narrow, replaced) ||
        narrow.size() > static_cast<size_t>(INT_MAX)) {
        return 0;
    }
    // Set only once encoding has succeeded; a size query reports it too.
    if (usedDefault != nullptr) {
        *usedDefault = replaced ? TRUE : FALSE;
    }
    if (dstBytes == 0) {
        return static_cast<int>(narrow.size());
    }
    if (narrow.size() > static_cast<size_t>(dstBytes)) {
        return 0;
    }
    std::memcpy(dst, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}
