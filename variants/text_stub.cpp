/*
 * Defines every method of TextStub out of line, each returning E_NOTIMPL with its arguments
 * unnamed and unused. No method writes through its out-pointers, so callers get no values back and
 * must check the HRESULT.
 */
#include "variants/text_stub.h"

HRESULT TextStub::SetTextDurations(_ZT_TEXT_DURATION) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetInfo(BSTR*, BSTR*, BSTR*) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetString(BSTR) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetString(BSTR*) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetFont(BSTR) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetFont(BSTR*) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetColor(ULONG) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetColor(ULONG*) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetBkColor(ULONG) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetBkColor(ULONG*) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetImage(BSTR) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetVideo(BSTR) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetParamType(ULONG) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetParamType(ULONG*) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetDuration(float*) {
    return E_NOTIMPL;
}
HRESULT TextStub::ConstructText() {
    return E_NOTIMPL;
}
HRESULT TextStub::SetTimelineFormat(ZT_VIDEO_FORMAT, ZT_AUDIO_FORMAT) {
    return E_NOTIMPL;
}
// The caller's timeline pointer is left as it was.
HRESULT TextStub::RenderText(IAMTimeline**, LONG) {
    return E_NOTIMPL;
}
HRESULT TextStub::SetLocale(ULONG) {
    return E_NOTIMPL;
}
HRESULT TextStub::GetLocale(ULONG*) {
    return E_NOTIMPL;
}
// Neither the count nor the list is written; both pointers keep their old contents.
HRESULT TextStub::GetLocaleList(ULONG*, UINT*) {
    return E_NOTIMPL;
}
