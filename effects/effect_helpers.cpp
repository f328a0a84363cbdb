#include "effects/effect_helpers.h"

#include <cmath>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"

namespace {

// The filters are in-process servers; a probe has no business starting anything else.
constexpr DWORD kProbeContext = CLSCTX_INPROC_SERVER;

ComPtr<IDispatch> CreateDispatch(const GUID& clsid) {
    ComPtr<IDispatch> instance;
    if (FAILED(CoCreateInstance(clsid, nullptr, kProbeContext, IID_IDispatch,
                                instance.ReleaseAndGetVoidAddress()))) {
        instance.Reset();
    }
    return instance;
}

} // namespace

bool IsComClassCreatable(const GUID& clsid) {
    return static_cast<bool>(CreateDispatch(clsid));
}

bool HasDispatchMember(const GUID& clsid, BSTR name) {
    BStr owned;
    owned.Attach(name);
    if (!IsComClassCreatable(clsid)) {
        return false;
    }
    ComPtr<IDispatch> instance = CreateDispatch(clsid);
    if (!instance) {
        return false;
    }
    LPOLESTR names[] = {owned.Get()};
    DISPID id = DISPID_UNKNOWN;
    // Only the identifier tells: a name the class does not know keeps DISPID_UNKNOWN.
    instance->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    return id >= 0;
}

float DecibelsToRatio(float decibels) {
    static const double factor = std::log(10.0) / 10.0;
    return static_cast<float>(std::exp(decibels * factor));
}
