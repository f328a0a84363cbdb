#include "variants/orvox_paces.h"

// The presets arrive with the pacing data; until then every pace leaves its selectors empty.
namespace style {

void OrvoX_VSlow::ApplyPreset() {}
void OrvoX_Slow::ApplyPreset() {}
void OrvoX_MSlow::ApplyPreset() {}
void OrvoX_MFast::ApplyPreset() {}
void OrvoX_Fast::ApplyPreset() {}
void OrvoX_VFast::ApplyPreset() {}

} // namespace style
