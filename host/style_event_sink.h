// A progress sink to advise on a style: forwards every Fire(progress, total) to a function. The style
// may fire from its timer thread, so the function must be safe to call from there.
#pragma once

#include <functional>

#include "api/host_interfaces.h"
#include "host/ref_count.h"
#include "platform/com/com_ptr.h"

namespace host {

class StyleEventSink final : public IZTStyleEvent, public RefCount<StyleEventSink> {
public:
    using Handler = std::function<void(LONG progress, LONG total)>;
    static ComPtr<StyleEventSink> Create(Handler handler);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return AddRefObject(); }
    ULONG Release() override { return ReleaseObject(); }
    HRESULT Fire(LONG eventID, LONG progress) override;

private:
    friend class RefCount<StyleEventSink>;
    explicit StyleEventSink(Handler handler) : handler_(std::move(handler)) {}
    ~StyleEventSink() = default;
    Handler handler_;
};

} // namespace host
