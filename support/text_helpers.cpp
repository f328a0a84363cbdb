#include "support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "support/string_util.h"

std::wstring GetField(std::wstring s, unsigned n, std::wstring separator) {
    if (s.empty()) {
        return {};
    }
    size_t b = 0;
    size_t p = std::wstring::npos;
    unsigned i = 0;
    for (;;) {
        p = s.find(separator, b);
        if (p == std::wstring::npos || i == n) {
            break;
        }
        ++i;
        b = p + 1;
        if (b >= s.size()) {
            break;
        }
    }
    // The last separator found may lie before b when the text ends in a separator.
    if (p != std::wstring::npos && p >= b) {
        return s.substr(b, p - b);
    }
    return b < s.size() ? s.substr(b) : std::wstring();
}

std::wstring GetCsvField(std::wstring s, unsigned n) {
    return GetField(std::move(s), n, L",");
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) {
        return;
    }
    size_t p = 0;
    for (;;) {
        p = text.find(from, p);
        if (p == std::wstring::npos) {
            return;
        }
        text.replace(p, from.size(), to);
        p += to.size();
        if (p >= text.size()) {
            return;
        }
    }
}

int32_t ParseLong(const wchar_t* text) {
    if (text == nullptr) {
        return 0;
    }
    const wchar_t* p = text;
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) {
        ++p;
    }
    const bool negative = *p == L'-';
    if (*p == L'-' || *p == L'+') {
        ++p;
    }
    // Counted in 64 bits and stopped at the first digit past the range, so nothing can overflow.
    constexpr int64_t kBeyond = int64_t{INT32_MAX} + 1;
    int64_t value = 0;
    for (; *p >= L'0' && *p <= L'9' && value < kBeyond; ++p) {
        value = value * 10 + (*p - L'0');
    }
    if (negative) {
        return static_cast<int32_t>(std::max(-value, int64_t{INT32_MIN}));
    }
    return static_cast<int32_t>(std::min(value, int64_t{INT32_MAX}));
}

void ParseLogFont(LOGFONTA& font, const std::wstring& description) {
    auto number = [&description](unsigned field) {
        return ParseLong(GetCsvField(description, field).c_str());
    };
    auto byte = [&number](unsigned field) { return static_cast<uint8_t>(number(field) & 0xFF); };
    font.lfHeight = number(0);
    font.lfWidth = number(1);
    font.lfEscapement = number(2);
    font.lfOrientation = number(3);
    font.lfWeight = number(4);
    font.lfItalic = byte(5);
    font.lfUnderline = byte(6);
    font.lfStrikeOut = byte(7);
    font.lfCharSet = byte(8);
    font.lfOutPrecision = byte(9);
    font.lfClipPrecision = byte(10);
    font.lfQuality = byte(11);
    font.lfPitchAndFamily = byte(12);

    // The face name must fit 31 bytes and a terminator: drop whole characters from its end until the
    // narrow form fits, so a multibyte character is never split.
    StringUtil util;
    std::wstring name = GetCsvField(description, 13);
    std::string face = util.ToNarrow(name);
    constexpr size_t kFaceMax = sizeof font.lfFaceName - 1;
    if (face.size() > kFaceMax) {
        if (name.size() > kFaceMax) {
            name.resize(kFaceMax); // every character takes at least one byte
        }
        face = util.ToNarrow(name);
        while (face.size() > kFaceMax) {
            name.pop_back();
            face = util.ToNarrow(name);
        }
    }
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, face.data(), face.size());
}

void EscapeText(std::wstring& text) {
    // The order matters: input backslashes are parked as "&backslash;" so that only they end doubled,
    // and "&" goes first so that no entity inserted later is escaped again.
    static const wchar_t* const kSteps[][2] = {
        {L"&", L"&amp;"},          {L"\\", L"&backslash;"}, {L"\a", L"\\a"}, {L"\b", L"\\b"},
        {L"\f", L"\\f"},           {L"\n", L"\\n"},         {L"\r", L"\\r"}, {L"\t", L"\\t"},
        {L"\v", L"\\v"},           {L"?", L"\\?"},          {L"'", L"\\'"},  {L"\"", L"\\\""},
        {L"&backslash;", L"\\\\"}, {L"<", L"&lt;"},         {L">", L"&gt;"}, {L"\"", L"&quot;"},
    };
    for (const auto& step : kSteps) {
        ReplaceAll(text, step[0], step[1]);
    }
    text = L"{" + text + L"}";
}
