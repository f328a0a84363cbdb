// Turns a picture's region of interest into a motion of two windows: the part of the picture shown at
// the start of a clip and the part shown at its end. The region is first given room above it, grown to
// at least a third of the picture, shaped 4:3 in pixels and kept inside the picture; the motion then
// depends on the picture's orientation, the region's size and place, the clip's length and one draw of
// the C runtime generator.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/picture_rect.h"

namespace effects {

// Moves the top edge up by a fifth of the region's height, not above the picture.
void ExtendRegionUp(PictureRect& region);

// Grows a region smaller than a third of the picture in both directions to a third, makes it 4:3 in
// pixels of a width x height picture, and rounds its edges down to thousandths. Needs width, height and
// the region's size above 0.
void FitRegion(PictureRect& region, int32_t width, int32_t height);

// Moves the rectangle inside the picture, shrinking it where it is larger, and keeps the
// width-to-height ratio it had on entry as far as the picture allows (the edge nearer the picture's
// edge stays).
void KeepRectInside(PictureRect& rect);

// The start and end windows for a prepared region (see FitRegion) of a width x height picture shown for
// length seconds. Draws one number from the C runtime generator. Needs width, height and the region's
// size above 0.
std::vector<PictureRect> PlanRegionMotion(const PictureRect& region, int32_t width, int32_t height,
                                          bool portrait, float length);

// Two windows that are the same within 0.001 would not move: start is then shrunk by 15 percent at
// each side, so the clip still zooms.
void EnsureMotion(PictureRect& start, const PictureRect& end);

} // namespace effects
