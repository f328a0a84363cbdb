#include "host/style_event_sink.h"

namespace host {

ComPtr<StyleEventSink> StyleEventSink::Create(Handler handler) {
    ComPtr<StyleEventSink> p;
    p.Attach(new StyleEventSink(std::move(handler)));
    return p;
}

HRESULT StyleEventSink::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZTStyleEvent) {
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IZTStyleEvent*>(this);
    AddRef();
    return S_OK;
}

// The style passes the progress as its first argument and the total as its second.
HRESULT StyleEventSink::Fire(LONG eventID, LONG progress) {
    if (handler_) {
        handler_(eventID, progress);
    }
    return S_OK;
}

} // namespace host
