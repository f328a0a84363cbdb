// ComPtr<T>: holds one reference to a COM interface and releases it when it goes.
#pragma once

#include <utility>

#include "platform/com/unknown.h"

template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    ComPtr(T* p) : p_(p) { AddRefIfAny(); }
    ComPtr(const ComPtr& o) : p_(o.p_) { AddRefIfAny(); }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out-parameters: releases what is held, then exposes the slot.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
    // Adopts a reference the caller already owns.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Hands the held reference to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    // Copies the reference out with one reference for the receiver.
    HRESULT CopyTo(T** out) const {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = p_;
        if (p_) {
            p_->AddRef();
        }
        return S_OK;
    }
    template <class U> HRESULT As(ComPtr<U>* out) const {
        if (p_ == nullptr) {
            return E_POINTER;
        }
        return p_->QueryInterface(IidOf<U>(), out->ReleaseAndGetVoidAddress());
    }

private:
    void AddRefIfAny() {
        if (p_) {
            p_->AddRef();
        }
    }
    T* p_ = nullptr;
};
