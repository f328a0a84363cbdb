/*
 * Implements the per-thread error slot and the error object that fills it. ErrorInfo stores a
 * GUID, three BStr texts and a help context set through ICreateErrorInfo, and hands them back
 * through IErrorInfo. SetErrorInfo and GetErrorInfo reach the slot only through Slot(), which
 * decides once which slot function the whole process uses. ReportError builds an object, fills its
 * description and stores it; TakeErrorDescription takes it out of the slot and reads that text
 * back.
 */
#include "platform/com/error_info.h"

#include <dlfcn.h>

#include <new>

#include "platform/com/com_ptr.h"
#include "platform/com/object_root.h"

namespace {

// Getters copy a stored field into the caller's out-parameter, and BSTR fields go out through
// BStr::Copy rather than the held pointer; setters overwrite the field, so the last call wins.
class ErrorInfo : public ComObjectRoot, public IErrorInfo, public ICreateErrorInfo {
public:
    using Interfaces = InterfaceList<IErrorInfo, ICreateErrorInfo>;

    HRESULT GetGUID(GUID* guid) override { return Give(guid, guid_); }
    HRESULT GetSource(BSTR* source) override { return Give(source, source_); }
    HRESULT GetDescription(BSTR* description) override { return Give(description, description_); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Give(helpFile, helpFile_); }
    HRESULT GetHelpContext(DWORD* helpContext) override { return Give(helpContext, helpContext_); }

    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Keep(source_, source); }
    HRESULT SetDescription(LPOLESTR description) override { return Keep(description_, description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Keep(helpFile_, helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    template <class T> static HRESULT Give(T* out, const T& value) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = value;
        return S_OK;
    }
    // This non-template overload serves the BStr fields, because the template's single T cannot
    // match both a BSTR* and a BStr.
    static HRESULT Give(BSTR* out, const BStr& value) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = value.Copy();
        return S_OK;
    }
    static HRESULT Keep(BStr& to, LPOLESTR text) {
        to = BStr(text);
        return S_OK;
    }

    GUID guid_{};
    BStr source_;
    BStr description_;
    BStr helpFile_;
    DWORD helpContext_ = 0;
};

// This copy's slot for each thread. It is used directly when dlsym finds no ZtErrorInfoSlot, and
// otherwise through whichever exported copy dlsym finds.
thread_local IErrorInfo* t_ownSlot = nullptr;

IErrorInfo** OwnSlot() {
    return &t_ownSlot;
}

using SlotFunction = IErrorInfo** (*)();

// The process's slot function: the one the program exports when it does, else this copy's own.
IErrorInfo** Slot() {
    // This is a function-local static, so the lookup runs once per process and every later call on
    // any thread uses the same function. RTLD_DEFAULT searches the global symbol scope.
    static const SlotFunction slot = [] {
        void* shared = ::dlsym(RTLD_DEFAULT, "ZtErrorInfoSlot");
        return shared != nullptr ? reinterpret_cast<SlotFunction>(shared) : &OwnSlot;
    }();
    return slot();
}

} // namespace

// Exported unmangled and with default visibility, so that dlsym in any module can find it by name.
extern "C" __attribute__((visibility("default"))) IErrorInfo** ZtErrorInfoSlot() {
    return OwnSlot();
}

// *created is set to null before anything can fail. The new object holds one reference in object;
// QueryInterface adds the caller's, and object's destructor drops its own, so the caller ends up
// holding the only reference.
HRESULT CreateErrorInfo(ICreateErrorInfo** created) {
    if (created == nullptr) {
        return E_POINTER;
    }
    *created = nullptr;
    try {
        ComPtr<ComObject<ErrorInfo>> object = MakeComObject<ErrorInfo>();
        return object->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(created));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The new info is AddRef'd before the previous one is released, so storing the object already in
// the slot cannot free it between the two steps.
HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
    IErrorInfo** slot = Slot();
    if (info != nullptr) {
        info->AddRef();
    }
    IErrorInfo* previous = *slot;
    *slot = info;
    if (previous != nullptr) {
        previous->Release();
    }
    return S_OK;
}

// The slot's reference passes to the caller without an AddRef, and the slot is emptied. A second
// call therefore gives S_FALSE and null.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    IErrorInfo** slot = Slot();
    *info = *slot;
    *slot = nullptr;
    return *info != nullptr ? S_OK : S_FALSE;
}

// hr is answered whatever happens here. If creation or As fails, the slot keeps what it held, and
// SetDescription's result is ignored.
HRESULT ReportError(HRESULT hr, std::wstring_view description) {
    ComPtr<ICreateErrorInfo> created;
    if (SUCCEEDED(CreateErrorInfo(created.ReleaseAndGetAddressOf()))) {
        BStr text(description);
        created->SetDescription(text.Get());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(created.As(&info))) {
            SetErrorInfo(0, info.Get());
        }
    }
    return hr;
}

std::wstring TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    // Either way GetErrorInfo has already emptied the slot, so the error is consumed even when the
    // answer is empty.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) {
        return {};
    }
    BStr description;
    if (FAILED(info->GetDescription(description.Out())) || description.IsNull()) {
        return {};
    }
    // Copies Length characters rather than stopping at the first terminator.
    return std::wstring(description.Get(), description.Length());
}
