// Basic Windows-style types with their Windows widths: LONG, HRESULT, BOOL are 32-bit signed,
// ULONG, DWORD, LCID 32-bit unsigned. No plain `long` crosses an interface.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LCID = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
// DirectShow reference time: 100 ns units, signed 64-bit.
using REFERENCE_TIME = int64_t;
// DirectShow seconds as a double.
using REFTIME = double;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

// Marks the few entry points a plug-in module exports; everything else stays hidden.
#define ZT_EXPORT extern "C" __attribute__((visibility("default")))
