/*
 * Registers DesTimeline and DesPropertySetter in the built-in class table under CLSID_AMTimeline
 * and CLSID_PropertySetter, each made by one creation template that refuses aggregation.
 */
#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"

#include <new>

namespace {

template <class T> HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    auto* object = new (std::nothrow) T();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Objects start at zero references, so this AddRef keeps the object alive through
    // QueryInterface; Release then deletes it on failure or leaves only the caller's reference.
    object->AddRef();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace

// The editing-services classes (timeline, property setter) join the built-in table here.
void RegisterDesClasses() {
    RegisterBuiltInClass(CLSID_AMTimeline, &Create<DesTimeline>);
    RegisterBuiltInClass(CLSID_PropertySetter, &Create<DesPropertySetter>);
}
