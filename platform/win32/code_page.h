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

// The process ANSI code page.
UINT GetACP();
// The C runtime's multibyte code page: 0 when the process code page is a single-byte one (1252),
// meaning "the ANSI code page", else the code page itself.
UINT _getmbcp();
// Pins the process code page (0 goes back to the locale's).
void SetCodePageOverride(UINT codePage);

// As on the original platform: a length of -1 converts up to and including the terminating NUL; a
// destination size of 0 asks for the size needed. Returns the characters (bytes) written or needed,
// 0 on failure (unknown code page, destination too small). Undecodable input becomes U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, wchar_t* dst, int dstChars);
// Characters with no form in the code page become defaultChar (or "?"); *usedDefault tells whether
// that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcChars, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefault);
