// The picture of one element of a Zim animation, and what its pixels say the element is: a plain
// picture, or a placeholder where the host puts video A or B, masked or not.
#pragma once

#include <cstdint>
#include <vector>

// The picture drawn over transparent black into a buffer of its own: width x height 32-bit pixels,
// 0xAARRGGBB (so in memory blue, green, red, alpha), row by row.
struct ZimImage {
    std::vector<uint32_t> buffer;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // pixels from one row to the next: the width
};

// Element kinds. A placeholder's picture spells its marker in the red, green and blue bytes of its
// first pixels, ended by a 0 byte.
inline constexpr int kZimVideoA = 0;       // "VIDEO - A"
inline constexpr int kZimVideoB = 1;       // "VIDEO - B"
inline constexpr int kZimMaskedVideoA = 2; // "MASKED-VIDEO-A"
inline constexpr int kZimMaskedVideoB = 3; // "MASKED-VIDEO-B"
inline constexpr int kZimPlainPicture = 4;

// The kind the first eight pixels of the buffer spell; a picture of fewer pixels spells nothing.
int ClassifyElementImage(const ZimImage& image);
