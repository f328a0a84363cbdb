// A window of a picture: left, top, right and bottom as fractions of the picture's width and height, 0
// at the left and top edges and 1 at the right and bottom ones. (0, 0, 1, 1) is the whole picture.
#pragma once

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

} // namespace effects
