/*
 * Manages the resources an AM_MEDIA_TYPE owns: a CoTaskMemAlloc'ed format block and a counted
 * interface reference. FreeMediaType releases both, and ResetMediaType builds on it. CopyMediaType
 * and SetFormatBlock duplicate the block into fresh memory, so each record frees only its own.
 */
#include "platform/des/media_type.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (dst == nullptr || src == nullptr) {
        return E_POINTER;
    }
    *dst = *src;
    // The shallow copy left dst pointing at src's block, and SetFormatBlock frees any block it
    // finds, so the pointer is cleared first.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
    // The pointer is now shared, so dst takes its own reference, which FreeMediaType later
    // releases.
    if (dst->pUnk != nullptr) {
        dst->pUnk->AddRef();
    }
    if (src->cbFormat != 0 && src->pbFormat != nullptr) {
        if (!SetFormatBlock(*dst, src->pbFormat, src->cbFormat)) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

void ResetMediaType(AM_MEDIA_TYPE& mt) {
    FreeMediaType(mt);
    std::memset(&mt, 0, sizeof(mt));
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
}

bool SetFormatBlock(AM_MEDIA_TYPE& mt, const void* bytes, ULONG size) {
    // The old block goes first, so a failed allocation leaves no block at all rather than a stale
    // one.
    if (mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (size == 0) {
        return true;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block, bytes, size);
    mt.pbFormat = block;
    mt.cbFormat = size;
    return true;
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER)) {
        return nullptr;
    }
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}
