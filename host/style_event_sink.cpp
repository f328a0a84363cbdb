#include "host/style_event_sink.h"

#include "platform/com/object_root.h"

namespace host {

ComPtr<StyleEventSink> StyleEventSink::Create(Handler handler) {
    ComPtr<StyleEventSink> p;
    p.Attach(new StyleEventSink(std::move(handler)));
    return p;
}

HRESULT StyleEventSink::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf(this, InterfaceList<IZTStyleEvent>{}, riid, ppv);
}

// The style passes the progress as its first argument and the total as its second.
HRESULT StyleEventSink::Fire(LONG eventID, LONG progress) {
    if (handler_) {
        handler_(eventID, progress);
    }
    return S_OK;
}

} // namespace host
