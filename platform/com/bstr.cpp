#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

// Layout: a 32-bit byte count, then the characters, then a terminating zero; the BSTR points at the
// characters, as on the original platform.
BSTR SysAllocStringLen(LPCOLESTR text, UINT len) {
    size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
    if (bytes > 0xFFFFFFF0u) {
        return nullptr;
    }
    auto* block = static_cast<char*>(std::malloc(sizeof(uint64_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    // Keep the characters aligned for wchar_t: the count sits in the last 4 bytes of an 8-byte header.
    uint32_t count = static_cast<uint32_t>(bytes);
    std::memcpy(block + 4, &count, sizeof count);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint64_t));
    if (text != nullptr) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[len] = L'\0';
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (text == nullptr) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR b) {
    if (b != nullptr) {
        std::free(reinterpret_cast<char*>(b) - sizeof(uint64_t));
    }
}

UINT SysStringByteLen(BSTR b) {
    if (b == nullptr) {
        return 0;
    }
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<char*>(b) - 4, sizeof count);
    return count;
}

UINT SysStringLen(BSTR b) { return SysStringByteLen(b) / sizeof(OLECHAR); }
