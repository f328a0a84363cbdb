// One segment of a construction: a shot of the cut list, the source length a cut needs, or the piece of
// a visual item assigned to it. Copied by value between the stages of a construction.
#pragma once

#include <cstdint>

struct CutSegment {
    float start = 0;
    float end = 0;
    bool isStill = false;
    int32_t mediaIndex = -1;
    int32_t itemKind = -1;
    int32_t parentIndex = -1;

    CutSegment() = default;
    CutSegment(float start_, float duration, int32_t mediaIndex_)
        : start(start_), end(start_ + duration), mediaIndex(mediaIndex_) {}

    float Duration() const { return end - start; }
};
static_assert(sizeof(CutSegment) == 24, "the segment record keeps its layout");
