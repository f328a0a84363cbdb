/*
 * Hands pool entries to the cuts in a fixed cycle, each spanning exactly its cut and tagged with
 * the cut's index.
 */
#include "effects/flat_comp.h"

namespace effects {

void FlatComp::Compose(IZTAppInfo*, const SegmentList& cuts, const SegmentList&, EffectList& effects,
                       EffectRanges& effectRanges, EffectCuts& effectCuts) {
    const size_t n = pool_.size();
    // With an empty pool, the modulo below would divide by zero.
    if (n == 0) {
        return;
    }
    for (size_t d = 0; d < cuts.size(); ++d) {
        // The pool's own object: every placement clones it.
        const std::shared_ptr<destl::EffectParam>& e = pool_[d % n];
        // A null entry leaves its cut bare, but the cycle still advances.
        if (e) {
            Append(e, cuts[d].start, cuts[d].end, static_cast<int>(d), effects, effectRanges, effectCuts);
        }
    }
}

} // namespace effects
