// The window in which the next cut is searched: from lo to hi after the search time, preferring the
// time preferred after it. A candidate scores its strength minus a penalty that is 1 at both ends of the
// window and falls linearly to the floor at the preferred time.
#pragma once

#include <vector>

#include "construction/host_data_refs.h"

class CutWindow {
public:
    // The candidates' times and strengths from the host's series; base becomes start. The end is not
    // needed: the series covers the window it was asked for.
    void SetCandidates(TimedDataRef candidates, float start, float end);
    void SetWindow(float lo, float hi, float preferred);
    void SetFloor(float floor) { floor_ = floor; }

    // The best-scoring candidate time in the window after t, the earlier one among equal scores; -1.0
    // when no candidate scores above -1.
    float Choose(float t) const;

    float Lo() const { return lo_; }
    float Hi() const { return hi_; }
    float Preferred() const { return preferred_; }
    float Floor() const { return floor_; }
    float Base() const { return base_; }
    const std::vector<float>& Strengths() const { return strengths_; }
    const std::vector<float>& Times() const { return times_; }

private:
    float lo_ = 0.5f;
    float hi_ = 2.0f;
    float preferred_ = 1.0f;
    float floor_ = 0.5f;
    float base_ = 0.0f;
    std::vector<float> strengths_;
    std::vector<float> times_;
};
