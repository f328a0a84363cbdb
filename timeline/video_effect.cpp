/*
 * Places one effect or transition on a timeline. Render creates an empty node of the major type
 * the parameters ask for and attaches it to the parent through IAMTimelineTransable or
 * IAMTimelineEffectable. It then calls SetupNode, which sets the node's span in reference time and
 * its sub-object class when the parameters name one, and lets the parameters apply their
 * properties. Copy construction and assignment clone the parameter object, so each effect owns its
 * own.
 */
#include "timeline/video_effect.h"

#include "platform/com/com_ptr.h"
#include "support/ref_time.h"

namespace destl {

VideoEffect::VideoEffect() = default;

VideoEffect::VideoEffect(const VideoEffect& o)
    : TLObject(o), start_(o.start_), stop_(o.stop_), param_(o.param_ ? o.param_->Clone() : nullptr),
      swapInputs_(o.swapInputs_) {}

// Assignment replaces the held parameters with a fresh clone and copies start, stop and the swap
// flag.
VideoEffect& VideoEffect::operator=(const VideoEffect& o) {
    if (this != &o) {
        param_ = o.param_ ? o.param_->Clone() : nullptr;
        start_ = o.start_;
        stop_ = o.stop_;
        swapInputs_ = o.swapInputs_;
    }
    return *this;
}

VideoEffect::~VideoEffect() = default;

bool VideoEffect::SetParam(const EffectParam& param) {
    param_ = param.Clone();
    return true;
}

HRESULT VideoEffect::Render(IAMTimeline* timeline, IUnknown* parent, const RenderContext* context) const {
    if (timeline == nullptr) {
        return E_POINTER;
    }
    if (!param_) {
        return E_FAIL;
    }
    ComPtr<IAMTimelineObj> parentObj;
    // The parent's IAMTimelineObj is only handed on to SetupNode; a parent without it passes null.
    if (parent != nullptr) {
        parent->QueryInterface(IID_IAMTimelineObj, parentObj.ReleaseAndGetVoidAddress());
    }
    ComPtr<IAMTimelineObj> node;
    if (param_->IsTransition() != 0) {
        HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRANSITION);
        if (FAILED(hr)) {
            return hr;
        }
        // The node is created before parent is checked, so a creation failure is reported ahead of
        // E_POINTER.
        if (parent == nullptr) {
            return E_POINTER;
        }
        ComPtr<IAMTimelineTransable> transable;
        hr = parent->QueryInterface(IID_IAMTimelineTransable, transable.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) {
            return hr;
        }
        hr = transable->TransAdd(node.Get());
        if (FAILED(hr)) {
            return hr;
        }
        // Swapping inputs applies only to transitions. A node without IAMTimelineTrans, or a
        // failed SetSwapInputs, is passed over.
        if (swapInputs_) {
            ComPtr<IAMTimelineTrans> trans;
            if (SUCCEEDED(node.As(&trans))) {
                trans->SetSwapInputs(TRUE);
            }
        }
    } else {
        HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT);
        if (FAILED(hr)) {
            return hr;
        }
        if (parent == nullptr) {
            return E_POINTER;
        }
        ComPtr<IAMTimelineEffectable> effectable;
        hr = parent->QueryInterface(IID_IAMTimelineEffectable, effectable.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) {
            return hr;
        }
        hr = effectable->EffectInsBefore(node.Get(), -1);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Setup runs only after the node is attached to its parent.
    return SetupNode(timeline, parentObj.Get(), node.Get(), context);
}

HRESULT VideoEffect::SetupNode(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                               const RenderContext* context) const {
    if (node == nullptr) {
        return E_POINTER;
    }
    if (!param_) {
        return E_FAIL;
    }
    HRESULT hr = node->SetStartStop(SecondsToRefTime(start_), SecondsToRefTime(stop_));
    if (FAILED(hr)) {
        return hr;
    }
    BStr clsid = param_->GetClsidString();
    // An empty class identifier leaves the node's sub-object as created.
    if (clsid.Length() > 0) {
        hr = node->SetSubObjectGUIDB(clsid.Get());
        if (FAILED(hr)) {
            return hr;
        }
    }
    // The parameters write their properties last, and their result becomes the call's result.
    return param_->Apply(timeline, parent, node, context);
}

} // namespace destl
