// The few C runtime functions whose exact Windows behaviour the system relies on: its random
// generator, and number parsing and narrowing that follow the C locale whatever locale the process set.
#pragma once

#include <cstdint>
#include <string>

// RAND_MAX of the Windows C runtime: every range computed from rand() assumes it.
inline constexpr int CRT_RAND_MAX = 32767;

// The Windows C runtime generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
// One state per module, seed 1 until CrtSrand is called, so a seed gives the same sequence everywhere.
int CrtRand();
void CrtSrand(uint32_t seed);

// atof: leading blanks, then the longest prefix of the form [sign] digits [. digits] [e [sign] digits]
// with "." as the decimal point; no hexadecimal forms, no "inf" or "nan". 0.0 when no number starts
// the text (or text is null).
double CrtAtof(const char* text);
// atoi: leading blanks, optional sign, decimal digits up to the first other character; 0 when there are
// none. The result wraps modulo 2^32 as the Windows runtime's digit loop does.
int CrtAtoi(const char* text);
// sscanf(text, "%x"): leading blanks, optional sign, optional "0x", hexadecimal digits; 0 when there
// are none. The result wraps modulo 2^32.
uint32_t CrtScanHex(const char* text);

// _access(path, 0) and _waccess(path, 0): 0 when the path exists, -1 otherwise. The wide form names the
// file through the process code page; a name that the code page cannot hold does not exist.
int CrtAccess(const char* path);
int CrtWAccess(const wchar_t* path);

// The "%S" narrowing of the C runtime in the C locale: characters below 256 become the byte of the same
// value; the first character that does not fit ends the text.
std::string CrtNarrowCLocale(const wchar_t* text);
