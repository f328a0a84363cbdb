// Places the pool's effects on the strongest cut candidates of the music, each rising from nothing to
// its peak at the event and dying away after it.
#pragma once

#include "effects/compositor.h"

namespace effects {

class DecayComp : public Compositor {
public:
    void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) override;

private:
    // Bit 0: pick pool entries at random (else in turn); bits 2-4: the music's event list.
    int flags_ = 0x106;
    double eventsPerMinute_ = 45.0;
    float window_ = 0.2f;
    // For pool entries that carry no envelope of their own: seconds, and the fraction before the event.
    float defaultDuration_ = 1.0f;
    float defaultPreRoll_ = 0.0f;
};

} // namespace effects
