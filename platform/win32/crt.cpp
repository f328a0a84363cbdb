/*
 * Reproduces the Windows C runtime's random generator, number parsing, file-existence check and
 * wide-to-narrow conversion, independent of the process locale. CrtRand and CrtSrand share one
 * atomic state. The parsers share helpers that skip blanks and a sign. CrtAtof only finds the
 * longest valid prefix and leaves the conversion to strtod in a cached C locale.
 */
#include "platform/win32/crt.h"

#include "platform/win32/code_page.h"

#include <atomic>
#include <cstdlib>
#include <locale.h>
#include <unistd.h>

namespace {

// Starting at 1 makes CrtRand before any CrtSrand give the same sequence as seed 1.
std::atomic<uint32_t> g_randState{1};

// The C locale's blanks, which is all the Windows runtime skips before a number.
template <typename Char> bool IsBlank(Char c) {
    // Covers '\t', '\n', '\v', '\f' and '\r'.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Char> bool IsDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <typename Char> int HexValue(Char c) {
    if (IsDigit(c)) {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    // -1 is what ends CrtScanHex's digit loop.
    return -1;
}

// Skips blanks and reads an optional sign; returns true for '-'.
template <typename Char> bool SkipBlanksAndSign(const Char*& p) {
    while (IsBlank(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    return negative;
}

template <typename Char> uint32_t ParseDecimal(const Char* p) {
    if (p == nullptr) {
        return 0;
    }
    bool negative = SkipBlanksAndSign(p);
    uint32_t value = 0;
    for (; IsDigit(*p); ++p) {
        // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1.
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    // Negating in unsigned keeps the wrap: "-5" gives 4294967291, which becomes -5 as an int.
    return negative ? 0u - value : value;
}

locale_t CLocale() {
    // Created once by the static initialisation, so the process locale's decimal point never
    // reaches strtod_l.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

int CrtRand() {
    uint32_t state = g_randState.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

void CrtSrand(uint32_t seed) {
    g_randState.store(seed, std::memory_order_relaxed);
}

double CrtAtof(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    const char* p = text;
    while (IsBlank(*p)) {
        ++p;
    }
    const char* start = p;
    if (*p == '-' || *p == '+') {
        ++p;
    }
    size_t digits = 0;
    for (; IsDigit(*p); ++p) {
        ++digits;
    }
    if (*p == '.') {
        ++p;
        for (; IsDigit(*p); ++p) {
            ++digits;
        }
    }
    // Text such as "-" or "." has no digits and returns 0.0 without calling strtod_l.
    if (digits == 0) {
        return 0.0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '-' || *q == '+') {
            ++q;
        }
        // The exponent counts only when a digit follows: for "1e+" p stays at 'e' and strtod_l
        // gets "1".
        if (IsDigit(*q)) {
            for (p = q; IsDigit(*p); ++p) {
            }
        }
    }
    // The prefix is plain decimal text now, which strtod in the C locale rounds correctly (and turns an
    // overflow into infinity, an underflow into 0, as the runtime did).
    std::string number(start, p);
    return strtod_l(number.c_str(), nullptr, CLocale());
}

int CrtAtoi(const char* text) {
    return static_cast<int>(ParseDecimal(text));
}

uint32_t CrtScanHex(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    bool negative = SkipBlanksAndSign(p);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // "0x" with no digit after it is the number 0 followed by an "x".
        p += HexValue(p[2]) >= 0 ? 2 : 1;
    }
    uint32_t value = 0;
    for (int digit = HexValue(*p); digit >= 0; digit = HexValue(*++p)) {
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return negative ? 0u - value : value;
}

int CrtAccess(const char* path) {
    return path != nullptr && access(path, F_OK) == 0 ? 0 : -1;
}

int CrtWAccess(const wchar_t* path) {
    if (path == nullptr) {
        return -1;
    }
    // A length of -1 makes the size include the terminator.
    int size = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return -1;
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    BOOL usedDefault = FALSE;
    // usedDefault marks a character the code page cannot hold.
    if (WideCharToMultiByte(CP_ACP, 0, path, -1, narrow.data(), size, nullptr, &usedDefault) != size ||
        usedDefault) {
        return -1;
    }
    return CrtAccess(narrow.c_str());
}

std::string CrtNarrowCLocale(const wchar_t* text) {
    std::string narrow;
    if (text != nullptr) {
        // Characters from the first one of 256 or above are dropped, not replaced.
        for (; *text != 0 && static_cast<uint32_t>(*text) < 256; ++text) {
            narrow += static_cast<char>(*text);
        }
    }
    return narrow;
}
