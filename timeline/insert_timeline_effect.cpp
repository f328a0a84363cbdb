#include "timeline/insert_timeline_effect.h"

#include "platform/com/com_ptr.h"

void InsertTimelineEffect(IAMTimeline* timeline, IAMTimelineObj* parent, double start, double stop,
                          GUID clsid, IAMTimelineObj** node) {
    if (node != nullptr) {
        *node = nullptr;
    }
    if (timeline == nullptr || parent == nullptr) {
        return;
    }
    // Stop at the first failure: later steps would work on a node that does not exist or is not placed.
    ComPtr<IAMTimelineObj> effect;
    if (FAILED(timeline->CreateEmptyNode(effect.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT)) ||
        !effect) {
        return;
    }
    if (FAILED(effect->SetSubObjectGUID(clsid)) || FAILED(effect->SetStartStop2(start, stop))) {
        return;
    }
    ComPtr<IAMTimelineEffectable> effectable;
    if (FAILED(parent->QueryInterface(IID_IAMTimelineEffectable, effectable.ReleaseAndGetVoidAddress())) ||
        FAILED(effectable->EffectInsBefore(effect.Get(), -1))) {
        return;
    }
    if (node != nullptr) {
        *node = effect.Detach();
    }
}
