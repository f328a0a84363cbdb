/*
 * Checks the Windows code-page layer: which code page a locale charset maps to, how the process
 * code page follows the C locale or a pinned override, and how MultiByteToWideChar and
 * WideCharToMultiByte decode, encode, size buffers, reject bad arguments and handle invalid or
 * unconvertible characters. ToWide and ToNarrow wrap the usual two-call pattern, a size query with
 * a null buffer and then the real conversion, so most cases can compare whole strings. Tests that
 * change the locale or the override derive from CodePageTest, whose TearDown restores both so
 * later tests see the C locale's code page again.
 */
#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include "tests/platform/win32/case_name.h"

#include <clocale>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

// Asks for the length first with a null output and zero size, then converts into a string of
// exactly that many code units, and the second call must report the same count. An empty input or
// a failed query gives size 0 and an empty result, because the fill call is then skipped.
std::wstring ToWide(UINT cp, const std::string& bytes) {
    int size = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (size > 0) {
        EXPECT_EQ(size, MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                            size));
    }
    return wide;
}

// Same two-step pattern as ToWide in the other direction; defaultChar and usedDefault go to both
// calls, so usedDefault ends up reflecting the final conversion.
std::string ToNarrow(UINT cp, const std::wstring& wide, const char* defaultChar = nullptr,
                     BOOL* usedDefault = nullptr) {
    int size = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, defaultChar,
                                   usedDefault);
    std::string narrow(static_cast<size_t>(size), '\0');
    if (size > 0) {
        EXPECT_EQ(size, WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                                            size, defaultChar, usedDefault));
    }
    return narrow;
}

// Restores the locale and the code-page override a test changed.
class CodePageTest : public ::testing::Test {
protected:
    // Clearing the override with 0 lets the code page follow the locale again, which is 1252 under
    // the C locale, as FollowsLocaleCharset shows.
    void TearDown() override {
        SetCodePageOverride(0);
        std::setlocale(LC_ALL, "C");
    }
};

struct CharsetCase {
    const char* charset;
    UINT cp;
};

// Each case maps a locale charset name to its expected code page; unknown names such as KOI8-R,
// the null name and the ASCII names all give 1252.
class CharsetMapping : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetMapping, GivesWindowsCodePage) {
    EXPECT_EQ(GetParam().cp, CodePageOfCharset(GetParam().charset));
}

// Case names come from CaseName, so "UTF-8" at index 0 becomes "0_UTF_8" and the null charset at
// index 13 becomes "13_null".
INSTANTIATE_TEST_SUITE_P(Charsets, CharsetMapping,
                         ::testing::Values(CharsetCase{"UTF-8", 65001}, CharsetCase{"utf8", 65001},
                                           CharsetCase{"ANSI_X3.4-1968", 1252}, CharsetCase{"ASCII", 1252},
                                           CharsetCase{"ISO-8859-1", 1252}, CharsetCase{"CP1252", 1252},
                                           CharsetCase{"SHIFT_JIS", 932}, CharsetCase{"CP932", 932},
                                           CharsetCase{"GBK", 936}, CharsetCase{"EUC-KR", 949},
                                           CharsetCase{"CP949", 949}, CharsetCase{"BIG5", 950},
                                           CharsetCase{"KOI8-R", 1252}, CharsetCase{nullptr, 1252}),
                         [](const auto& info) { return CaseName(info.index, info.param.charset); });

// _getmbcp reports 0 under the C locale's single-byte page and the code page itself under UTF-8;
// the UTF-8 half is skipped where the C.UTF-8 locale is not installed.
TEST_F(CodePageTest, FollowsLocaleCharset) {
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
    EXPECT_EQ(1252u, GetACP());
    EXPECT_EQ(0u, _getmbcp());
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    EXPECT_EQ(65001u, GetACP());
    EXPECT_EQ(65001u, _getmbcp());
}

TEST_F(CodePageTest, OverridePinsCodePageUntilCleared) {
    // The locale is set first so the value read after clearing the override is known in advance.
    std::setlocale(LC_ALL, "C");
    SetCodePageOverride(932);
    EXPECT_EQ(932u, GetACP());
    EXPECT_EQ(932u, _getmbcp());
    // CP_ACP converts through the pinned code page.
    EXPECT_EQ(L"\x65E5", ToWide(CP_ACP, "\x93\xFA"));
    // Pinning a single-byte page makes _getmbcp report 0, as the C locale does, while CP_ACP now
    // converts through 1252.
    SetCodePageOverride(1252);
    EXPECT_EQ(0u, _getmbcp());
    EXPECT_EQ(L"\x20AC", ToWide(CP_ACP, "\x80"));
    // Zero removes the pin, so GetACP falls back to the C locale's 1252.
    SetCodePageOverride(0);
    EXPECT_EQ(1252u, GetACP());
}

struct RoundTripCase {
    UINT cp;
    const char* bytes;
    const wchar_t* wide;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesAndEncodesBack) {
    const RoundTripCase& c = GetParam();
    EXPECT_EQ(std::wstring(c.wide), ToWide(c.cp, c.bytes));
    // usedDefault starts TRUE, so the check below proves the conversion cleared it rather than
    // merely leaving it alone.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(std::string(c.bytes), ToNarrow(c.cp, c.wide, nullptr, &usedDefault));
    EXPECT_FALSE(usedDefault);
}

// Literals are split where a hex escape is followed by a letter that is a hex digit, because
// "\xDFe" would read the e as part of the escape. Names come from CodePageCaseName, so the 932
// case at index 2 is "2_cp932".
INSTANTIATE_TEST_SUITE_P(
    CodePages, RoundTrip,
    ::testing::Values(RoundTripCase{1252,
                                    "Gr\xFC\xDF"
                                    "e \x80",
                                    L"Gr\x00FC\x00DF"
                                    L"e \x20AC"},
                      RoundTripCase{65001,
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE6\x97\xA5\xF0\x9F\x98\x80",
                                    L"Gr\x00FC\x00DF"
                                    L"e \x65E5\x1F600"},
                      RoundTripCase{932,
                                    "\x93\xFA\x96\x7B\x8C\xEA"
                                    "a",
                                    L"\x65E5\x672C\x8A9E"
                                    L"a"},
                      RoundTripCase{936, "\xD6\xD0\xCE\xC4\xD7\xD6", L"\x4E2D\x6587\x5B57"},
                      RoundTripCase{949, "\xC7\xD1\xB1\xB9\xBE\xEE", L"\xD55C\xAD6D\xC5B4"},
                      RoundTripCase{950, "\xA4\xA4\xA4\xE5\xA6\x72", L"\x4E2D\x6587\x5B57"}),
    [](const auto& info) { return CodePageCaseName(info.index, info.param.cp); });

TEST_F(CodePageTest, Cp1252DecodesEveryByteAsWindowsDoes) {
    // Windows keeps the five bytes 1252 leaves undefined as control characters; every other byte must
    // agree with the C library's table, and every byte must come back unchanged.
    iconv_t cd = iconv_open("WCHAR_T", "CP1252");
    // iconv_open returns (iconv_t)-1 when it has no such converter, which stops the test here.
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
    // Byte 0 is left out; each of bytes 1 to 255 must decode to exactly one wide character.
    for (int b = 1; b < 256; ++b) {
        char in = static_cast<char>(b);
        std::wstring wide = ToWide(1252, std::string(1, in));
        ASSERT_EQ(1u, wide.size()) << b;
        // The byte's own value is the expected result for the five undefined bytes; for every
        // other byte iconv overwrites it with the library's wide character in the host wchar_t
        // form named "WCHAR_T".
        wchar_t expected = static_cast<wchar_t>(b);
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) {
            char* src = &in;
            size_t srcLeft = 1;
            char* dst = reinterpret_cast<char*>(&expected);
            size_t dstLeft = sizeof expected;
            ASSERT_NE(static_cast<size_t>(-1), iconv(cd, &src, &srcLeft, &dst, &dstLeft)) << b;
        }
        EXPECT_EQ(expected, wide[0]) << b;
        // The decoded character must also encode back to the same single byte.
        EXPECT_EQ(std::string(1, in), ToNarrow(1252, wide)) << b;
    }
    iconv_close(cd);
}

// With length -1 the terminator is converted and counted: two characters of two bytes each plus
// the NUL give 3 wide units, and going back 4 bytes plus the NUL give 5; EXPECT_STREQ then proves
// the NUL was written.
TEST_F(CodePageTest, MinusOneLengthIncludesTerminator) {
    const char* text = "\x93\xFA\x96\x7B";
    ASSERT_EQ(3, MultiByteToWideChar(932, 0, text, -1, nullptr, 0));
    wchar_t wide[3] = {L'x', L'x', L'x'};
    ASSERT_EQ(3, MultiByteToWideChar(932, 0, text, -1, wide, 3));
    EXPECT_EQ(std::wstring(L"\x65E5\x672C"), wide);

    ASSERT_EQ(5, WideCharToMultiByte(932, 0, wide, -1, nullptr, 0, nullptr, nullptr));
    char narrow[5] = {'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(5, WideCharToMultiByte(932, 0, wide, -1, narrow, 5, nullptr, nullptr));
    EXPECT_STREQ(text, narrow);
}

TEST_F(CodePageTest, ExplicitLengthAddsNoTerminator) {
    wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
    // An explicit length of 2 converts just those two bytes; wide[2] keeping its 'x' shows no
    // terminator was appended.
    ASSERT_EQ(2, MultiByteToWideChar(65001, 0, "ab", 2, wide, 4));
    EXPECT_EQ(L'x', wide[2]);
}

TEST_F(CodePageTest, TooSmallBufferFails) {
    wchar_t wide[2];
    // With -1, "abc" needs four units counting its terminator, and with length 3 it needs three;
    // both exceed the size of 2, so each call returns 0 rather than a partial count.
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, "abc", -1, wide, 2));
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, "abc", 3, wide, 2));
    char narrow[5];
    // Three characters of 932 need six bytes.
    EXPECT_EQ(0, WideCharToMultiByte(932, 0, L"\x65E5\x672C\x8A9E", 3, narrow, 5, nullptr, nullptr));
    // The size query for the same input reports the six bytes it needs.
    EXPECT_EQ(6, WideCharToMultiByte(932, 0, L"\x65E5\x672C\x8A9E", 3, nullptr, 0, nullptr, nullptr));
}

// Each call breaks exactly one argument: an unknown code page, a null source, a zero source
// length, a null output with a nonzero size, or a negative output size, and each must return 0.
TEST_F(CodePageTest, BadArgumentsFail) {
    wchar_t wide[4];
    char narrow[4];
    EXPECT_EQ(0, MultiByteToWideChar(12345, 0, "a", 1, wide, 4));
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, nullptr, 1, wide, 4));
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, "a", 0, wide, 4));
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, "a", 1, nullptr, 4));
    EXPECT_EQ(0, MultiByteToWideChar(65001, 0, "a", 1, wide, -1));
    EXPECT_EQ(0, WideCharToMultiByte(12345, 0, L"a", 1, narrow, 4, nullptr, nullptr));
    EXPECT_EQ(0, WideCharToMultiByte(65001, 0, nullptr, 1, narrow, 4, nullptr, nullptr));
    EXPECT_EQ(0, WideCharToMultiByte(65001, 0, L"a", 1, nullptr, 4, nullptr, nullptr));
}

struct InvalidCase {
    UINT cp;
    std::string bytes;
    std::wstring wide;
};

class InvalidInput : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidInput, IsReplacedOrRefusedOnRequest) {
    const InvalidCase& c = GetParam();
    // By default each bad sequence decodes to U+FFFD, while with MB_ERR_INVALID_CHARS the same
    // input makes the whole call return 0.
    EXPECT_EQ(c.wide, ToWide(c.cp, c.bytes));
    wchar_t wide[16];
    EXPECT_EQ(0, MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                     static_cast<int>(c.bytes.size()), wide, 16));
}

// The cut-short UTF-8 sequence yields one U+FFFD per stray byte, two here, while a lone 932 lead
// byte at the end, or a bad byte after a valid 936 pair, yields one.
INSTANTIATE_TEST_SUITE_P(Bytes, InvalidInput,
                         ::testing::Values(InvalidCase{65001,
                                                       "a\xFF"
                                                       "b",
                                                       L"a\xFFFD"
                                                       L"b"},
                                           // A sequence cut short by the end of the text.
                                           InvalidCase{65001, "a\xE6\x97", L"a\xFFFD\xFFFD"},
                                           InvalidCase{932, "a\x93", L"a\xFFFD"},
                                           InvalidCase{936, "\xD6\xD0\xFF", L"\x4E2D\xFFFD"}),
                         [](const auto& info) { return CodePageCaseName(info.index, info.param.cp); });

// The two-byte sequence and 'a' make three bytes but only two wide characters; the flag leaves
// valid text unaffected.
TEST_F(CodePageTest, ValidInputPassesUnderInvalidCharsFlag) {
    wchar_t wide[4];
    EXPECT_EQ(2, MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS,
                                     "\xC3\xBC"
                                     "a",
                                     3, wide, 4));
}

struct UnconvertibleCase {
    UINT cp;
    std::wstring wide;
    const char* defaultChar;
    std::string bytes;
};

class Unconvertible : public ::testing::TestWithParam<UnconvertibleCase> {};

TEST_P(Unconvertible, BecomesDefaultCharAndIsReported) {
    const UnconvertibleCase& c = GetParam();
    // usedDefault starts FALSE, so only the conversion can set it; every case expects it set,
    // including UTF-8, where the output is U+FFFD's bytes rather than the given default.
    BOOL usedDefault = FALSE;
    EXPECT_EQ(c.bytes, ToNarrow(c.cp, c.wide, c.defaultChar, &usedDefault));
    EXPECT_TRUE(usedDefault);
}

// A null defaultChar gives '?', and a given one replaces each unconvertible character, so "#"
// turns a, U+65E5, b into "a#b". In the 932 case only the character 932 lacks becomes '?', while
// U+65E5 keeps its two bytes.
INSTANTIATE_TEST_SUITE_P(Characters, Unconvertible,
                         ::testing::Values(UnconvertibleCase{1252,
                                                             L"a\x65E5"
                                                             L"b",
                                                             nullptr, "a?b"},
                                           UnconvertibleCase{1252,
                                                             L"a\x65E5"
                                                             L"b",
                                                             "#", "a#b"},
                                           // No best fit: A with macron does not become A.
                                           UnconvertibleCase{1252, L"\x0100", nullptr, "?"},
                                           UnconvertibleCase{932, L"x\x0100\x65E5", nullptr, "x?\x93\xFA"},
                                           UnconvertibleCase{949, L"\x00E9", "*", "*"},
                                           // UTF-8 has no default character: a lone surrogate becomes U+FFFD.
                                           UnconvertibleCase{65001, L"a\xD800", "#", "a\xEF\xBF\xBD"}),
                         [](const auto& info) { return CodePageCaseName(info.index, info.param.cp); });

} // namespace
