// Places the pool's effects over every clip in turn: cut d carries entry d modulo the pool's size.
#pragma once

#include "effects/compositor.h"

namespace effects {

class FlatComp : public Compositor {
public:
    void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) override;
};

} // namespace effects
