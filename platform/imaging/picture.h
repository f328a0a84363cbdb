// Pictures from files, as the construction and the effects need them: a picture's size, a small
// thumbnail of it, and its pixels. JPEG and PNG files are read (by their content, not their name); the
// pixels are as stored, without turning by an EXIF orientation (the host says how a photo is turned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Opaque black, the colour a pixel reads as when there is none.
inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Larger pictures are refused: no camera makes them and decoding one would only exhaust the machine.
// Decoding time grows with the pixels, so this limit also bounds the time a picture can take.
inline constexpr int kMaxPictureSide = 65535;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{16384} * 16384;
// A picture that needs a whole-picture buffer to be decoded (a progressive JPEG keeps all its
// coefficients until its last scan) may use at most this much for it; a larger one cannot be loaded.
// Interlaced PNGs need none: their passes are used as they arrive.
inline constexpr uint64_t kMaxDecodeBuffer = uint64_t{256} << 20;
// A progressive JPEG of more scans cannot be loaded (cameras and encoders write about ten).
inline constexpr int kMaxJpegScans = 100;

// A decoded picture: width x height pixels, 8-bit ARGB (alpha in the top byte), row by row.
class Picture {
public:
    Picture() = default;

    // Decodes the whole file. False, leaving the picture empty, when it cannot be read or decoded: a
    // missing file, one that is not a regular file (a pipe or a device is never opened for reading),
    // or one that is damaged or too large.
    bool Load(const std::string& path);
    // width x height pixels, each the area average of the part of the file's picture it covers (a
    // picture smaller than that is stretched). The file is decoded row by row, so only the thumbnail and
    // a row are kept in memory (plus, for a progressive JPEG, at most kMaxDecodeBuffer). False, leaving
    // the picture empty, when the file cannot be read (as for Load) or a side is < 1.
    bool LoadThumbnail(const std::string& path, int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return pixels_.empty(); }
    // The ARGB colour of a pixel; opaque black outside the picture.
    uint32_t GetPixel(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// The size of the picture in a file, from its header; false (sizes 0) when it cannot be read.
bool ReadPictureSize(const std::string& path, int* width, int* height);

} // namespace imaging
