// One effect or transition placed on a track, a clip or a composition.
#pragma once

#include <memory>

#include "timeline/effect_param.h"
#include "timeline/render_context.h"
#include "timeline/tl_object.h"

namespace destl {

class VideoEffect : public TLObject {
public:
    VideoEffect();
    // Copies hold their own clone of the parameters.
    VideoEffect(const VideoEffect& o);
    VideoEffect& operator=(const VideoEffect& o);
    ~VideoEffect() override;

    void SetStart(float seconds) { start_ = seconds; }
    void SetStop(float seconds) { stop_ = seconds; }
    float GetStart() const { return start_; }
    float GetStop() const { return stop_; }
    void SetSwapInputs(bool swap) { swapInputs_ = swap; }
    bool GetSwapInputs() const { return swapInputs_; }
    // Stores a clone of param, dropping the parameters held before.
    bool SetParam(const EffectParam& param);
    const EffectParam* GetParam() const { return param_.get(); }

    bool operator<(const VideoEffect& o) const { return start_ < o.start_; }

    // Emits the effect or transition node under parent: a track's IAMTimelineTrack or a composite's
    // IAMTimelineComp.
    HRESULT Render(IAMTimeline* timeline, IUnknown* parent, const RenderContext* context) const;
    // Span, sub-object and properties of a node already attached to its parent.
    HRESULT SetupNode(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                      const RenderContext* context) const;

private:
    float start_ = 0.0f;
    float stop_ = 0.0f;
    std::unique_ptr<EffectParam> param_;
    bool swapInputs_ = false;
};

} // namespace destl
