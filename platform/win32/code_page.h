// Code pages of the process and conversions between them and wide text, through iconv.
// The process's ANSI and multibyte code page follow the C library's locale charset: UTF-8 gives 65001;
// the C locale (ASCII), ISO-8859-1 and CP1252 give 1252; Shift_JIS/CP932 932; GBK 936; EUC-KR/CP949
// 949; Big5 950. Tests can pin them with SetCodePageOverride.
#pragma once

#include "platform/com/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// The code page of a C library charset name (as nl_langinfo(CODESET) gives it); 1252 for names not
// listed above, which reads any byte string back unchanged.
UINT CodePageOfCharset(const char* charset);
// The process ANSI code page.
UINT GetACP();
// The C runtime's multibyte code page: 0 when the process code page is a single-byte one (1252),
// meaning "the ANSI code page", else the code page itself.
UINT _getmbcp();
// Pins the process code page (0 goes back to the locale's).
void SetCodePageOverride(UINT codePage);

// As on Windows: a length of -1 converts up to and including the terminating NUL (and the result counts
// it); a destination size of 0 asks for the size needed. Returns the characters (bytes) written or
// needed, 0 on failure (unknown code page, empty input, destination too small). Code page 1252 decodes
// every byte, the five bytes it leaves undefined to the control character of the same value; undecodable
// input in the other code pages becomes U+FFFD, one per byte skipped, or fails the call under
// MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, wchar_t* dst,
                        int dstChars);
// Characters with no form in the code page become defaultChar (or "?"), in UTF-8 U+FFFD whatever
// defaultChar says; *usedDefault tells whether a replacement happened. No best-fit mapping: a character
// that the code page lacks is never turned into a look-alike.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcChars, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefault);
