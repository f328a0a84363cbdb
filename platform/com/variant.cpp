/*
 * Initialises, clears and copies VARIANTs under one ownership rule: a VT_BSTR owns its string,
 * VT_UNKNOWN and VT_DISPATCH each own one reference, and every other type owns nothing.
 * VariantClear releases what the vt owns and then reinitialises. VariantCopy clears the
 * destination, copies the bits, then takes its own string or reference.
 */
#include "platform/com/variant.h"

#include "platform/com/unknown.h"

void VariantInit(VARIANT* v) {
    if (v != nullptr) {
        v->vt = VT_EMPTY;
        v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
        // llVal is the union's widest member, so this zeroes every payload byte.
        v->llVal = 0;
    }
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) {
        return E_INVALIDARG;
    }
    switch (v->vt) {
    case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
    case VT_UNKNOWN:
        if (v->punkVal != nullptr) {
            v->punkVal->Release();
        }
        break;
    case VT_DISPATCH:
        if (v->pdispVal != nullptr) {
            v->pdispVal->Release();
        }
        break;
    default:
        break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    // A self-copy must return before VariantClear, which would free the very string or reference
    // being copied.
    if (dest == src) {
        return S_OK;
    }
    VariantClear(dest);
    *dest = *src;
    switch (src->vt) {
    case VT_BSTR:
        if (src->bstrVal != nullptr) {
            // A null string stays null. Otherwise dest gets its own copy of the same length, so
            // embedded zeros survive.
            dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (dest->bstrVal == nullptr) {
                // On failure dest is left VT_EMPTY rather than sharing src's string.
                VariantInit(dest);
                return E_OUTOFMEMORY;
            }
        }
        break;
    case VT_UNKNOWN:
        if (dest->punkVal != nullptr) {
            dest->punkVal->AddRef();
        }
        break;
    case VT_DISPATCH:
        if (dest->pdispVal != nullptr) {
            dest->pdispVal->AddRef();
        }
        break;
    default:
        break;
    }
    return S_OK;
}
