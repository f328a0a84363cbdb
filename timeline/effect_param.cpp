/*
 * Gives parameter objects their default behaviour. Clone copies the object onto the heap, and the
 * context-taking Apply reduces the context to its preview flag and calls the flag-taking Apply,
 * which calls SetProperties. Two helpers read the output frame size from the media type of the
 * timeline's first group.
 */
#include "timeline/effect_param.h"

#include "platform/com/com_ptr.h"

namespace destl {

EffectParam::EffectParam() = default;
EffectParam::~EffectParam() = default;

std::unique_ptr<EffectParam> EffectParam::Clone() const {
    return std::make_unique<EffectParam>(*this);
}

HRESULT EffectParam::SetProperties(IAMTimeline*, IAMTimelineObj*, bool) {
    return E_NOTIMPL;
}

HRESULT EffectParam::Apply(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                           const RenderContext* context) {
    // A null context counts as no preview.
    return Apply(timeline, parent, node, context != nullptr && context->preview != 0);
}

HRESULT EffectParam::Apply(IAMTimeline* timeline, IAMTimelineObj*, IAMTimelineObj* node, bool preview) {
    return SetProperties(timeline, node, preview);
}

HRESULT GetFirstGroupMediaType(IAMTimeline* timeline, ComPtr<IAMTimelineGroup>* group, AM_MEDIA_TYPE* mt) {
    ComPtr<IAMTimelineObj> groupObj;
    HRESULT hr = timeline->GetGroup(groupObj.ReleaseAndGetAddressOf(), 0);
    if (FAILED(hr)) {
        return hr;
    }
    hr = groupObj.As(group);
    if (FAILED(hr)) {
        return hr;
    }
    // A failing GetMediaType leads to FreeMediaType on mt, so callers pass a zeroed one, as
    // GetOutputFrameSize does; the group output stays set even then.
    hr = (*group)->GetMediaType(mt);
    if (FAILED(hr)) {
        FreeMediaType(*mt);
    }
    return hr;
}

HRESULT GetOutputFrameSize(IAMTimeline* timeline, LONG* width, LONG* height) {
    if (timeline == nullptr || width == nullptr || height == nullptr) {
        return E_POINTER;
    }
    ComPtr<IAMTimelineGroup> group;
    AM_MEDIA_TYPE mt{};
    HRESULT hr = GetFirstGroupMediaType(timeline, &group, &mt);
    if (FAILED(hr)) {
        return hr;
    }
    // Every path after a successful group call reaches the FreeMediaType below, and the outputs
    // are written only for a video format.
    if (mt.pbFormat == nullptr) {
        hr = E_POINTER;
    } else if (const VIDEOINFOHEADER* vih = VideoInfoOf(mt)) {
        *width = vih->bmiHeader.biWidth;
        *height = vih->bmiHeader.biHeight;
        hr = S_OK;
    } else {
        // An audio group first (an audio-only model) has no frame to read.
        hr = E_FAIL;
    }
    FreeMediaType(mt);
    return hr;
}

} // namespace destl
