#include "effects/global_comp.h"

namespace effects {

void GlobalComp::Compose(IZTAppInfo*, const SegmentList& cuts, const SegmentList&, EffectList& effects,
                         EffectRanges& effectRanges, EffectCuts& effectCuts) {
    // Without cuts there is no production to span.
    if (pool_.empty() || cuts.empty()) {
        return;
    }
    for (const std::shared_ptr<destl::EffectParam>& e : pool_) {
        Append(e, cuts.front().start, cuts.back().end, -1, effects, effectRanges, effectCuts);
    }
}

} // namespace effects
