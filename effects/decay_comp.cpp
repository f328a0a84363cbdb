#include "effects/decay_comp.h"

#include <algorithm>

#include "effects/decay_param.h"
#include "effects/music_peaks.h"
#include "platform/win32/crt.h"

namespace effects {

void DecayComp::Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList&, EffectList& effects,
                        EffectRanges& effectRanges, EffectCuts& effectCuts) {
    const size_t n = pool_.size();
    // Effects start no earlier than the first cut: without one there is nothing to place on.
    if (n == 0 || cuts.empty()) {
        return;
    }
    std::vector<MusicEvent> peaks;
    PickMusicPeaks(appInfo, flags_ & 0x1c, static_cast<float>(eventsPerMinute_), window_, peaks);
    for (size_t k = 0; k < peaks.size(); ++k) {
        const size_t index = ((flags_ & 1) ? static_cast<size_t>(CrtRand()) : k) % n;
        if (!pool_[index]) {
            continue;
        }
        std::shared_ptr<destl::EffectParam> effect = pool_[index]->Clone();
        auto* decay = dynamic_cast<destl::DecayParam*>(effect.get());
        const float duration = decay ? decay->Duration() : defaultDuration_;
        const float pre = std::clamp(decay ? decay->PreRoll() : defaultPreRoll_, 0.0f, 1.0f);
        const float p = pre * duration;
        const float start = std::max(peaks[k].time - p, cuts.front().start);
        const float stop = start + duration;
        if (decay) {
            // From 0 at the effect's start up to the peak at the event, and down to 0 at its end.
            const bool f = decay->Interpolate();
            const float strength = peaks[k].strength;
            decay->AddStrengthKey(strength, 0.0f, false);
            const float peak = decay->PeakFollowsStrength() ? strength : 1.0f;
            if (p != 0.0f) {
                decay->AddLevelKey(0.0f, 0.0f, false);
            }
            decay->AddLevelKey(peak, p, f);
            decay->AddLevelKey(0.0f, duration, f);
        }
        Append(std::move(effect), start, stop, -1, effects, effectRanges, effectCuts);
    }
}

} // namespace effects
