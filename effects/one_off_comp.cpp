#include "effects/one_off_comp.h"

#include "effects/impulse_param.h"
#include "effects/music_peaks.h"
#include "platform/win32/crt.h"

namespace effects {

namespace {

// The neighbourhood of an event, and how long an effect without a duration of its own lasts (seconds).
constexpr float kWindow = 0.2f;
constexpr float kDefaultDuration = 0.2f;

} // namespace

void OneOffComp::Compose(IZTAppInfo* appInfo, const SegmentList&, const SegmentList&, EffectList& effects,
                         EffectRanges& effectRanges, EffectCuts& effectCuts) {
    const size_t n = pool_.size();
    if (n == 0) {
        return;
    }
    std::vector<MusicEvent> peaks;
    PickMusicPeaks(appInfo, flags_ & 0x1c, static_cast<float>(eventsPerMinute_), kWindow, peaks);
    for (size_t k = 0; k < peaks.size(); ++k) {
        const size_t index = (flags_ & 1) ? static_cast<size_t>(CrtRand()) % n : (k + 1) % n;
        // The pool's own object: every placement clones it.
        const std::shared_ptr<destl::EffectParam>& effect = pool_[index];
        if (!effect) {
            continue;
        }
        const auto* impulse = dynamic_cast<const destl::ImpulseParam*>(effect.get());
        const float duration = impulse ? impulse->Duration() : kDefaultDuration;
        const float t = peaks[k].time;
        Append(effect, t, t + duration, -1, effects, effectRanges, effectCuts);
    }
}

} // namespace effects
