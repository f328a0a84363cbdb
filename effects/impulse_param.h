// An effect that flashes for a short fixed time at a moment of the music.
#pragma once

#include <memory>

#include "timeline/effect_param.h"

namespace destl {

class ImpulseParam : public EffectParam {
public:
    explicit ImpulseParam(float duration) : duration_(duration) {}

    std::unique_ptr<EffectParam> Clone() const override { return std::make_unique<ImpulseParam>(*this); }
    // How long the effect lasts, in seconds.
    virtual float Duration() const { return duration_; }

private:
    float duration_;
};

} // namespace destl
