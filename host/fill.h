// The host's side of count-then-fill: copy at most the caller's capacity, terminate strings.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace host {

template <class T> HRESULT FillBuffer(const std::vector<T>& values, T* buffer, int32_t capacity) {
    if (capacity < 0) {
        return E_INVALIDARG;
    }
    if (capacity > 0 && buffer == nullptr) {
        return E_POINTER;
    }
    std::copy_n(values.begin(), std::min(values.size(), static_cast<size_t>(capacity)), buffer);
    return S_OK;
}

// Copies at most bufferSize - 1 bytes of text and always terminates.
inline HRESULT FillString(const std::string& text, char* buffer, int32_t bufferSize) {
    if (bufferSize <= 0) {
        return E_INVALIDARG;
    }
    if (buffer == nullptr) {
        return E_POINTER;
    }
    size_t n = std::min(text.size(), static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return S_OK;
}

} // namespace host
