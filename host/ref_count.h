// The reference count behind the host's objects, COM and non-COM alike: a new object starts with one
// reference for its creator and deletes itself when the last one is given back. Counts are atomic
// because the progress sink and the objects it reaches may be called from the style's timer thread.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com/types.h"

namespace host {

template <class Derived> class RefCount {
public:
    ULONG AddRefObject() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseObject() {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

protected:
    RefCount() = default;
    ~RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

private:
    std::atomic<ULONG> refs_{1};
};

// Holds one reference to a host object of type T (the implementing class) and gives it back when it goes.
template <class T> class HostRef {
public:
    HostRef() = default;
    // Adopts the creator's reference.
    static HostRef Adopt(T* p) {
        HostRef r;
        r.p_ = p;
        return r;
    }
    HostRef(const HostRef& o) : p_(o.p_) {
        if (p_) {
            p_->AddRefObject();
        }
    }
    HostRef(HostRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    HostRef& operator=(HostRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~HostRef() {
        if (p_) {
            p_->ReleaseObject();
        }
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // A new reference for a receiver, who gives it back through the object's Release.
    T* NewReference() const {
        p_->AddRefObject();
        return p_;
    }

private:
    T* p_ = nullptr;
};

} // namespace host
