// The text object of a style module until titles and credits are rendered: it is registered and created
// like the real one and answers the same interfaces, but every method answers E_NOTIMPL.
#pragma once

#include "api/text_interfaces.h"
#include "platform/com/object_root.h"

class TextStub : public IZTText2 {
public:
    using Interfaces = InterfaceList<IZTText, IZTText2>;

    HRESULT SetTextDurations(_ZT_TEXT_DURATION durations) override;
    HRESULT GetInfo(BSTR* pInternalName, BSTR* pLocalName, BSTR* pDescription) override;
    HRESULT SetString(BSTR textString) override;
    HRESULT GetString(BSTR* pTextString) override;
    HRESULT SetFont(BSTR textFont) override;
    HRESULT GetFont(BSTR* pTextFont) override;
    HRESULT SetColor(ULONG color) override;
    HRESULT GetColor(ULONG* pColor) override;
    HRESULT SetBkColor(ULONG bkColor) override;
    HRESULT GetBkColor(ULONG* pBkColor) override;
    HRESULT SetImage(BSTR imageFileName) override;
    HRESULT SetVideo(BSTR videoFileName) override;
    HRESULT SetParamType(ULONG dwType) override;
    HRESULT GetParamType(ULONG* pdwType) override;
    HRESULT GetDuration(float* pTextDur) override;
    HRESULT ConstructText() override;
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) override;
    HRESULT RenderText(IAMTimeline** ppTimeline, LONG bPreview) override;
    HRESULT SetLocale(ULONG locale) override;
    HRESULT GetLocale(ULONG* pLocale) override;
    HRESULT GetLocaleList(ULONG* pLocales, UINT* pCount) override;
};
