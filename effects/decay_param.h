// An effect that rises at a moment of the music and dies away: the music-event compositor gives it a
// level envelope (0 at its start, a peak at the event, 0 at its end) and the event's strength.
#pragma once

#include <memory>
#include <vector>

#include "timeline/effect_param.h"
#include "timeline/keyframe.h"

namespace destl {

class DecayParam : public EffectParam {
public:
    // duration in seconds; preRoll: the part of the duration before the event, a fraction.
    DecayParam(bool peakFollowsStrength, float duration, bool interpolate, float preRoll);

    std::unique_ptr<EffectParam> Clone() const override;

    bool PeakFollowsStrength() const { return peakFollowsStrength_; }
    float Duration() const { return duration_; }
    bool Interpolate() const { return interpolate_; }
    float PreRoll() const { return preRoll_; }
    const std::vector<Keyframe>& LevelKeys() const { return levelKeys_; }
    const std::vector<Keyframe>& StrengthKeys() const { return strengthKeys_; }

    // A key at seconds from the effect's start; values outside [0, 1] are ignored. A key at 0 s starts
    // the list anew.
    void AddLevelKey(float value, float seconds, bool interpolate);
    void AddStrengthKey(float value, float seconds, bool interpolate);

private:
    bool peakFollowsStrength_;
    float duration_;
    bool interpolate_;
    float preRoll_;
    std::vector<Keyframe> levelKeys_;
    std::vector<Keyframe> strengthKeys_;
};

} // namespace destl
