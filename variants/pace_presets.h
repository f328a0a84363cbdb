// The six pacing presets: how long the shots are, how fast they play at a given intensity of the music,
// where a cut turns into a transition and which transitions a pace uses. Each fills a style's new,
// empty selectors once.
#pragma once

#include "construction/cut_point_selector.h"
#include "construction/transition_selector.h"

namespace style {

void ApplyVSlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);
void ApplySlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);
void ApplyMSlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);
void ApplyMFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);
void ApplyFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);
void ApplyVFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions);

} // namespace style
