// Places every effect of the pool over the whole production.
#pragma once

#include "effects/compositor.h"

namespace effects {

class GlobalComp : public Compositor {
public:
    void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) override;
};

} // namespace effects
