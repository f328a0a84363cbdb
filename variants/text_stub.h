// The text object of a style module until titles and credits are rendered: it is registered and created
// like the real one and answers the same interfaces, but every method answers E_NOTIMPL.
#pragma once

#include "api/text_interfaces.h"
#include "platform/com/object_root.h"

class TextStub : public IZTText2 {
public:
    using Interfaces = InterfaceList<IZTText, IZTText2>;

    HRESULT SetTextDurations(_ZT_TEXT_DURATION) override { return E_NOTIMPL; }
    HRESULT GetInfo(BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetString(BSTR) override { return E_NOTIMPL; }
    HRESULT GetString(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetFont(BSTR) override { return E_NOTIMPL; }
    HRESULT GetFont(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetColor(ULONG) override { return E_NOTIMPL; }
    HRESULT GetColor(ULONG*) override { return E_NOTIMPL; }
    HRESULT SetBkColor(ULONG) override { return E_NOTIMPL; }
    HRESULT GetBkColor(ULONG*) override { return E_NOTIMPL; }
    HRESULT SetImage(BSTR) override { return E_NOTIMPL; }
    HRESULT SetVideo(BSTR) override { return E_NOTIMPL; }
    HRESULT SetParamType(ULONG) override { return E_NOTIMPL; }
    HRESULT GetParamType(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetDuration(float*) override { return E_NOTIMPL; }
    HRESULT ConstructText() override { return E_NOTIMPL; }
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT, ZT_AUDIO_FORMAT) override { return E_NOTIMPL; }
    HRESULT RenderText(IAMTimeline**, LONG) override { return E_NOTIMPL; }
    HRESULT SetLocale(ULONG) override { return E_NOTIMPL; }
    HRESULT GetLocale(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetLocaleList(ULONG*, UINT*) override { return E_NOTIMPL; }
};
