// The pieces a module needs to serve its own COM classes, in the manner of ATL: the object root with
// single-threaded reference counting, the module's lock count, the concrete object wrapper, the class
// factory and the object map behind DllGetClassObject.
//
// A class derives from ComObjectRoot and from its interfaces and names them in an Interfaces list:
//
//     class Sample : public ComObjectRoot, public ISample {
//     public:
//         using Interfaces = InterfaceList<ISample>;
//         ...ISample methods...
//     };
//
// ComObject<Sample> then supplies IUnknown. Every module links its own copy of this code (nothing here
// is exported), so each module has its own lock count and its own class factories.
#pragma once

#include <new>
#include <utility>

#include "platform/com/com_ptr.h"

// The module's count of live objects and server locks; DllCanUnloadNow answers S_OK only at 0.
void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();
inline HRESULT ModuleCanUnloadNow() {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

// Single-threaded model: plain increments, the count starts at 0 in the constructor and the
// creation helper takes the first reference.
class ComObjectRoot {
public:
    ComObjectRoot() = default;
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

protected:
    ULONG InternalAddRef() { return ++refs_; }
    ULONG InternalRelease() { return --refs_; }

private:
    ULONG refs_ = 0;
};

// The interfaces an object answers besides IUnknown; the first one also serves as its IUnknown.
template <class... I> struct InterfaceList {};

// QueryInterface over an interface list: one reference for the caller, E_NOINTERFACE otherwise.
template <class Self, class First, class... Rest>
HRESULT QueryInterfaceOf(Self* self, InterfaceList<First, Rest...>, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    IUnknown* found = riid == IID_IUnknown || riid == IidOf<First>() ? static_cast<First*>(self) : nullptr;
    ((found == nullptr && riid == IidOf<Rest>() ? (void)(found = static_cast<Rest*>(self)) : (void)0), ...);
    if (found == nullptr) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    found->AddRef();
    *ppv = found;
    return S_OK;
}

// The concrete object of class T: IUnknown over T's interface list, a module lock while it lives.
template <class T> class ComObject final : public T {
public:
    template <class... Args> explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
        ModuleLock();
    }
    ~ComObject() { ModuleUnlock(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceOf(static_cast<T*>(this), typename T::Interfaces{}, riid, ppv);
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG left = this->InternalRelease();
        if (left == 0) {
            delete this;
        }
        return left;
    }
};

// A new object of class T holding the caller's single reference; throws what T's constructor throws.
template <class T, class... Args> ComPtr<ComObject<T>> MakeComObject(Args&&... args) {
    ComPtr<ComObject<T>> p;
    p.Attach(new ComObject<T>(std::forward<Args>(args)...));
    p->AddRef();
    return p;
}

// Creates an object of class T and answers riid on it, for class factories: no aggregation; a failed
// construction or QueryInterface leaves nothing alive.
template <class T> HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    try {
        ComPtr<ComObject<T>> object = MakeComObject<T>();
        return object->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The class object of class T: one per module, living as long as the module. While a client holds it,
// it keeps the module locked, as ATL's cached class objects do.
template <class T> class ClassFactory final : public IClassFactory {
public:
    static ClassFactory& Instance() {
        static ClassFactory factory;
        return factory;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceOf(this, InterfaceList<IClassFactory>{}, riid, ppv);
    }
    ULONG AddRef() override {
        if (++refs_ == 1) {
            ModuleLock();
        }
        return refs_;
    }
    ULONG Release() override {
        if (--refs_ == 0) {
            ModuleUnlock();
        }
        return refs_;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return CreateComInstance<T>(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ModuleLock();
        } else {
            ModuleUnlock();
        }
        return S_OK;
    }

private:
    ClassFactory() = default;
    ULONG refs_ = 0;
};

// One row of a module's object map: a class and its class object.
struct ObjectMapEntry {
    const CLSID* clsid;
    IClassFactory& (*classObject)();
};
template <class T> IClassFactory& ClassObjectOf() {
    return ClassFactory<T>::Instance();
}

// DllGetClassObject over an object map: CLASS_E_CLASSNOTAVAILABLE for a class not in it.
template <size_t N>
HRESULT GetClassObjectFromMap(const ObjectMapEntry (&map)[N], REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    for (const ObjectMapEntry& entry : map) {
        if (*entry.clsid == clsid) {
            return entry.classObject().QueryInterface(riid, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
