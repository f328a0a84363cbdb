/*
 * Tests the text helpers used to read settings: CSV field selection, in-place replacing and
 * escaping, building a LOGFONTA from comma-separated text, clamped integer parsing, and
 * wide/narrow conversion. Conversion goes through whatever code page SetCodePageOverride forces,
 * and each test that sets an override sets it back to 0 before it ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "platform/win32/code_page.h"
#include "support/ref_time.h"
#include "support/string_util.h"
#include "support/text_helpers.h"

namespace {

TEST(GetCsvField, SplitsAtCommasAndAnswersTheLastFieldPastTheEnd) {
    struct Case {
        const wchar_t* text;
        unsigned field;
        const wchar_t* expected;
    };
    // Fields count from 0, and an index past the last field answers the last one. So "a,b," gives
    // "" for every index from 2 upward, and an empty text gives "" for all indexes.
    const Case cases[] = {
        {L"a,b,c", 0, L"a"}, {L"a,b,c", 1, L"b"}, {L"a,b,c", 2, L"c"}, {L"a,b,c", 5, L"c"},
        {L"a,b,", 2, L""},   {L"a,b,", 7, L""},   {L"a,,c", 1, L""},   {L"", 0, L""},
        {L"", 3, L""},       {L"abc", 0, L"abc"}, {L"abc", 4, L"abc"}, {L",x", 0, L""},
        {L",x", 1, L"x"},    {L",", 1, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCsvField(c.text, c.field), c.expected) << c.text << " field " << c.field;
    }
    // GetField is the general form that takes its own separator.
    EXPECT_EQ(GetField(L"1;2;3", 1, L";"), L"2");
}

TEST(ReplaceAll, ReplacesEveryOccurrenceWithoutRescanningInsertedText) {
    std::wstring name = L"x_30_30.avi";
    // Scanning resumes after each inserted text. So "aaa" with "a" replaced by "aa" doubles once
    // to six characters instead of looping, and an empty pattern leaves the text unchanged.
    ReplaceAll(name, L"_30", L"_25");
    EXPECT_EQ(name, L"x_25_25.avi");

    std::wstring growing = L"aaa";
    ReplaceAll(growing, L"a", L"aa");
    EXPECT_EQ(growing, L"aaaaaa");

    std::wstring shrinking = L"xxxx";
    ReplaceAll(shrinking, L"xx", L"");
    EXPECT_EQ(shrinking, L"");

    std::wstring untouched = L"abc";
    ReplaceAll(untouched, L"", L"z");
    EXPECT_EQ(untouched, L"abc");
}

TEST(EscapeText, EscapesInTheOrderTheTextEffectExpects) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    // The order matters. & becomes &amp; before the quote becomes \&quot; and before < and >
    // become &lt; and &gt;, so the ampersands the escaping adds stay single. Backslashes are
    // doubled before the quote is escaped, so the backslash in \&quot; is not doubled again. The
    // result is wrapped in braces.
    const Case cases[] = {
        {L"a\"b\\c", L"{a\\&quot;b\\\\c}"},
        {L"", L"{}"},
        {L"\n", L"{\\n}"},
        {L"\a\b\f\r\t\v", L"{\\a\\b\\f\\r\\t\\v}"},
        {L"What's <up>?", L"{What\\'s &lt;up&gt;\\?}"},
        {L"&backslash;", L"{&amp;backslash;}"},
        {L"R&D", L"{R&amp;D}"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.in;
        EscapeText(text);
        EXPECT_EQ(text, c.out);
    }
    std::wstring fourteen = L"a\"b\\c";
    EscapeText(fourteen);
    EXPECT_EQ(fourteen.size(), 14u);
}

TEST(ParseLogFont, ReadsAllFourteenFields) {
    LOGFONTA font;
    std::memset(&font, 0x55, sizeof font);
    // The fields fill the LOGFONT members in declaration order, with the face name last. Filling
    // the struct with 0x55 first shows that every member is written.
    ParseLogFont(font, L"-24,0,0,0,700,1,0,0,0,0,0,0,0,Arial");
    EXPECT_EQ(font.lfHeight, -24);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfEscapement, 0);
    EXPECT_EQ(font.lfOrientation, 0);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfUnderline, 0);
    EXPECT_EQ(font.lfStrikeOut, 0);
    EXPECT_EQ(font.lfCharSet, 0);
    EXPECT_EQ(font.lfOutPrecision, 0);
    EXPECT_EQ(font.lfClipPrecision, 0);
    EXPECT_EQ(font.lfQuality, 0);
    EXPECT_EQ(font.lfPitchAndFamily, 0);
    EXPECT_STREQ(font.lfFaceName, "Arial");
}

TEST(ParseLogFont, RepeatsTheLastFieldAndKeepsTheLowByte) {
    LOGFONTA font{};
    // With a single field, the past-the-end rule of GetCsvField gives every later field "12", so
    // each numeric member and the face name become 12.
    ParseLogFont(font, L"12");
    EXPECT_EQ(font.lfHeight, 12);
    EXPECT_EQ(font.lfWeight, 12);
    EXPECT_EQ(font.lfItalic, 12);
    EXPECT_EQ(font.lfPitchAndFamily, 12);
    EXPECT_STREQ(font.lfFaceName, "12");

    // " 10x" reads 10, "abc" reads 0, and 300 in the one-byte italic member keeps 300 & 0xFF = 44.
    ParseLogFont(font, L" 10x,abc,-3,0,0,300,0,0,0,0,0,0,0,Sans");
    EXPECT_EQ(font.lfHeight, 10); // leading blanks skipped, digits up to the first other character
    EXPECT_EQ(font.lfWidth, 0);   // no digits
    EXPECT_EQ(font.lfEscapement, -3);
    EXPECT_EQ(font.lfItalic, 300 & 0xFF);
}

TEST(ParseLong, ReadsLeadingDigitsAndStopsAtTheEndsOfTheRange) {
    struct Case {
        const wchar_t* text;
        int32_t expected;
    };
    // ParseLong skips leading blanks, takes one sign directly before the digits, and clamps to the
    // int32 range instead of wrapping. It answers 0 for null text or text without digits. Leading
    // zeros do not count toward overflow.
    const Case cases[] = {
        {L"12abc", 12},
        {L" \t+7", 7},
        {L"-0", 0},
        {L"", 0},
        {L"abc", 0},
        {L"- 5", 0},
        {L"2147483647", INT32_MAX},
        {L"2147483648", INT32_MAX},
        {L"-2147483648", INT32_MIN},
        {L"-2147483649", INT32_MIN},
        {L"99999999999999999999999", INT32_MAX},
        {L"-99999999999999999999999x", INT32_MIN},
        {L"00000000000000000000042", 42},
        // Only ASCII digits count, not those of other scripts.
        {L"12\x0663", 12},
        {L"\xFF11", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLong(c.text), c.expected) << (c.text != nullptr ? c.text : L"(null)");
    }
    // A font's numbers follow the same rule.
    LOGFONTA font{};
    // 4294967996 would wrap to 700 in 32 bits. Instead the weight clamps to INT32_MAX.
    ParseLogFont(font, L"99999999999,-99999999999,0,0,4294967996,0,0,0,0,0,0,0,0,Sans");
    EXPECT_EQ(font.lfHeight, INT32_MAX);
    EXPECT_EQ(font.lfWidth, INT32_MIN);
    EXPECT_EQ(font.lfWeight, INT32_MAX);
}

TEST(ParseLogFont, CutsALongFaceNameAtACharacterBoundary) {
    SetCodePageOverride(CP_UTF8);
    LOGFONTA font{};
    font.lfFaceName[31] = 'x';
    // Forty one-byte characters are cut to 31 bytes, leaving room for the terminator in the
    // 32-byte face name. Setting byte 31 beforehand shows that the terminator overwrites it.
    ParseLogFont(font, L"1,1,1,1,1,1,1,1,1,1,1,1,1," + std::wstring(40, L'W'));
    EXPECT_EQ(std::strlen(font.lfFaceName), 31u);

    // 16 two-byte characters make 32 bytes: only 15 fit.
    ParseLogFont(font, L"1,1,1,1,1,1,1,1,1,1,1,1,1," + std::wstring(16, L'\u00e9'));
    EXPECT_EQ(std::string(font.lfFaceName), StringUtil().ToNarrow(std::wstring(15, L'\u00e9')));
    SetCodePageOverride(0);
}

TEST(StringUtil, RoundTripsThroughTheProcessCodePage) {
    SetCodePageOverride(CP_UTF8);
    StringUtil util;
    const std::wstring text = L"Caf\u00e9 \u65e5\u672c";
    EXPECT_EQ(util.ToNarrow(text), "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(util.ToWide(util.ToNarrow(text)), text);
    EXPECT_EQ(util.ToWide(""), L"");
    EXPECT_EQ(util.ToNarrow(L""), "");

    SetCodePageOverride(1252); // single-byte: the multibyte code page reads 0, the ANSI one
    StringUtil ansi;
    EXPECT_EQ(ansi.ToNarrow(L"Caf\u00e9"), "Caf\xe9");
    EXPECT_EQ(ansi.ToWide("Caf\xe9"), L"Caf\u00e9");
    SetCodePageOverride(0);
}

TEST(RefTime, NonFiniteAndHugeSecondsStayDefined) {
    // NaN maps to 0, and infinities and values beyond int64 saturate at its ends. 3600 s is 3600 ×
    // 10^7 = 36000000000 ticks, which needs more than 32 bits.
    EXPECT_EQ(SecondsToRefTime(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(SecondsToRefTime(std::numeric_limits<float>::infinity()), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(SecondsToRefTime(-std::numeric_limits<float>::infinity()), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(SecondsToRefTime(1e30f), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(SecondsToRefTime(3600.0f), 36000000000);
}

} // namespace
