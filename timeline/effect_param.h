// Base of every effect and transition parameter object: names the node's filter and writes its
// properties when the render walk asks.
#pragma once

#include <memory>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/des/des.h"
#include "timeline/render_context.h"

namespace destl {

class EffectParam {
public:
    EffectParam();
    EffectParam(const EffectParam&) = default;
    EffectParam& operator=(const EffectParam&) = default;
    virtual ~EffectParam();

    // A heap copy of the full dynamic type.
    virtual std::unique_ptr<EffectParam> Clone() const;
    // Writes the node's properties; the base writes nothing and answers E_NOTIMPL.
    virtual HRESULT SetProperties(IAMTimeline* timeline, IAMTimelineObj* node, bool preview);
    // The render walk's entry point; the base passes the context's preview flag on.
    virtual HRESULT Apply(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                          const RenderContext* context);
    // The base drops the parent and calls SetProperties.
    virtual HRESULT Apply(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node, bool preview);

    // Nonzero: the parameters belong to a transition.
    int32_t IsTransition() const { return mode; }
    // A copy of the class-identifier text (null when the parameters name no filter).
    BStr GetClsidString() const { return clsid; }
    const std::string& GetName() const { return name; }

protected:
    BStr clsid;
    int32_t mode = 0;
    std::string name = "NONE";
};

// Width and height of the output frame from the format of the timeline's first group. The outputs are
// left unchanged on failure: E_POINTER for a null timeline, the failing call's result, E_FAIL when the
// group's format is not a video format.
HRESULT GetOutputFrameSize(IAMTimeline* timeline, LONG* width, LONG* height);

// The timeline's first group and its media type, which the caller frees with FreeMediaType. On failure
// the failing call's result and nothing to free.
HRESULT GetFirstGroupMediaType(IAMTimeline* timeline, ComPtr<IAMTimelineGroup>* group, AM_MEDIA_TYPE* mt);

} // namespace destl
