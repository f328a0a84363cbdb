// Places the pool's effects for a short fixed time on the strongest events of the music.
#pragma once

#include "effects/compositor.h"

namespace effects {

class OneOffComp : public Compositor {
public:
    void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) override;

private:
    // Bit 0: pick pool entries at random (else in turn); bits 2-4: the music's event list.
    int flags_ = 0x109;
    double eventsPerMinute_ = 30.0;
};

} // namespace effects
