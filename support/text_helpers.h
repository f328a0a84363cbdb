// Small text operations shared by the titles, the text-style reader and the timeline.
#pragma once

#include <cstdint>
#include <string>

// A font description as the host's text effect understands it.
struct LOGFONTA {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};

// Field n (from 0) of s split at a one-character separator. A field number past the last field gives
// the last field; a text ending in the separator has an empty last field.
std::wstring GetField(std::wstring s, unsigned n, std::wstring separator);
std::wstring GetCsvField(std::wstring s, unsigned n);

// Replaces every occurrence of from, searching on after each inserted text, so a replacement that
// contains the searched text is not replaced again. An empty search text changes nothing.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);

// A decimal number as strtol reads it in the C locale: leading blanks, an optional sign, then the digits
// up to the first other character ("12abc" is 12); 0 when there are none. A number beyond the 32-bit
// range gives the nearest end of it, never a wrapped value.
int32_t ParseLong(const wchar_t* text);

// Reads "height,width,escapement,orientation,weight,italic,underline,strikeout,charset,outprecision,
// clipprecision,quality,pitchandfamily,facename", each number read by ParseLong. Missing fields repeat the
// last one given. A face name longer than 31 bytes is cut at a character boundary.
void ParseLogFont(LOGFONTA& font, const std::wstring& description);

// Escapes a title text for the host's text effect and encloses it in braces.
void EscapeText(std::wstring& text);
