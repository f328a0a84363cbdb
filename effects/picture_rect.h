// A window of a picture: left, top, right and bottom as fractions of the picture's width and height, 0
// at the left and top edges and 1 at the right and bottom ones. (0, 0, 1, 1) is the whole picture.
#pragma once

#include <cmath>

namespace effects {

struct PictureRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    bool operator==(const PictureRect&) const = default;
};

// Whether each edge of a lies within 0.001 of the same edge of b: windows that close show the same.
inline bool IsSameWindow(const PictureRect& a, const PictureRect& b) {
    constexpr float kSameEdge = 0.001f;
    return std::fabs(a.left - b.left) < kSameEdge && std::fabs(a.top - b.top) < kSameEdge &&
           std::fabs(a.right - b.right) < kSameEdge && std::fabs(a.bottom - b.bottom) < kSameEdge;
}

} // namespace effects
