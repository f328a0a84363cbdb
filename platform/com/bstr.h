// BSTR: a length-prefixed, null-terminated wide string. A null BSTR and an empty one stay distinct;
// functions that take a BSTR treat null as empty unless they say otherwise.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

BSTR SysAllocString(LPCOLESTR text);
// Copies len characters (text may be null: the characters are then zero). Null on allocation failure.
BSTR SysAllocStringLen(LPCOLESTR text, UINT len);
void SysFreeString(BSTR b); // null is a no-op
UINT SysStringLen(BSTR b);  // characters, 0 for null
UINT SysStringByteLen(BSTR b);

// Owns one BSTR; copying copies the string.
class BStr {
public:
    BStr() = default;
    explicit BStr(LPCOLESTR text) : b_(text ? SysAllocString(text) : nullptr) {}
    explicit BStr(std::wstring_view text)
        : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    BStr(const BStr& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
    BStr(BStr&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    BStr& operator=(BStr o) noexcept {
        std::swap(b_, o.b_);
        return *this;
    }
    ~BStr() { SysFreeString(b_); }

    BSTR Get() const { return b_; }
    BSTR* Out() { // frees the held string first
        Reset();
        return &b_;
    }
    BSTR Detach() {
        BSTR b = b_;
        b_ = nullptr;
        return b;
    }
    void Attach(BSTR b) {
        SysFreeString(b_);
        b_ = b;
    }
    void Reset() { Attach(nullptr); }
    // A fresh copy owned by the caller; null for a null string.
    BSTR Copy() const { return b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr; }
    bool IsNull() const { return b_ == nullptr; }
    UINT Length() const { return SysStringLen(b_); }
    std::wstring Str() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

private:
    BSTR b_ = nullptr;
};
