/*
 * Holds a decay effect's shape settings and two keyframe lists, one for the level envelope and one
 * for the event's strength. Every key passes through one range check before it is stored.
 */
#include "effects/decay_param.h"

namespace destl {

namespace {

void AddUnitKey(std::vector<Keyframe>& list, float value, float seconds, bool interpolate) {
    // A NaN value fails both comparisons, so it is dropped as well.
    if (value >= 0.0f && value <= 1.0f) {
        AddKeyframe(list, value, seconds, interpolate);
    }
}

} // namespace

DecayParam::DecayParam(bool peakFollowsStrength, float duration, bool interpolate, float preRoll)
    : peakFollowsStrength_(peakFollowsStrength), duration_(duration), interpolate_(interpolate),
      preRoll_(preRoll) {}

std::unique_ptr<EffectParam> DecayParam::Clone() const {
    // The copy takes the settings and any keys already added; the compositor adds its keys to the
    // copy, never to the pool's entry.
    return std::make_unique<DecayParam>(*this);
}

void DecayParam::AddLevelKey(float value, float seconds, bool interpolate) {
    AddUnitKey(levelKeys_, value, seconds, interpolate);
}

void DecayParam::AddStrengthKey(float value, float seconds, bool interpolate) {
    AddUnitKey(strengthKeys_, value, seconds, interpolate);
}

} // namespace destl
