/*
 * Holds one host series of cut candidates and, for a search time, picks the window candidate whose
 * strength minus position penalty is highest. Without SetCandidates there are no candidates, and
 * Choose returns -1.
 */
#include "construction/cut_window.h"

#include <algorithm>

void CutWindow::SetCandidates(TimedDataRef candidates, float start, float) {
    base_ = start;
    times_ = candidates.GetTimes();
    strengths_ = candidates.GetValues();
    // The two lists come from one series; should the host answer them unevenly, the unpaired rest is
    // no candidate.
    const size_t n = std::min(times_.size(), strengths_.size());
    times_.resize(n);
    strengths_.resize(n);
}

void CutWindow::SetWindow(float lo, float hi, float preferred) {
    lo_ = lo;
    hi_ = hi;
    preferred_ = preferred;
}

float CutWindow::Choose(float t) const {
    const float d = t - base_;
    const float ws = d + lo_;
    const float we = d + hi_;
    const float wp = d + preferred_;
    float best = -1.0f;
    float result = -1.0f;
    for (size_t i = 0; i < times_.size(); ++i) {
        const float m = times_[i];
        // A NaN candidate time fails both comparisons and is skipped.
        if (!(ws <= m && m <= we)) {
            continue;
        }
        // Example with lo 0.5, hi 2, preferred 1, floor 0.5 and t equal to base: ws is 0.5, wp is
        // 1 and we is 2, so m 0.75 gives a penalty of 0.75 and m 1.5 also gives 0.75.
        const float penalty = m < wp ? 1.0f - (1.0f - floor_) * (m - ws) / (wp - ws)
                                     : floor_ + (m - wp) * (1.0f - floor_) / (we - wp);
        const float score = strengths_[i] - penalty;
        if (score > best) {
            best = score;
            result = m;
        }
    }
    return result;
}
