/*
 * Gives each of the six pace classes its preset: each override passes the style's cut-point and
 * transition selectors to the matching pace-preset function.
 */
#include "variants/orvox_paces.h"

#include "variants/pace_presets.h"

namespace style {

void OrvoX_VSlow::ApplyPreset() {
    ApplyVSlowPreset(CutPoints(), Transitions());
}
void OrvoX_Slow::ApplyPreset() {
    ApplySlowPreset(CutPoints(), Transitions());
}
void OrvoX_MSlow::ApplyPreset() {
    ApplyMSlowPreset(CutPoints(), Transitions());
}
void OrvoX_MFast::ApplyPreset() {
    ApplyMFastPreset(CutPoints(), Transitions());
}
void OrvoX_Fast::ApplyPreset() {
    ApplyFastPreset(CutPoints(), Transitions());
}
void OrvoX_VFast::ApplyPreset() {
    ApplyVFastPreset(CutPoints(), Transitions());
}

} // namespace style
