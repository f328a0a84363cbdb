#include "platform/imaging/picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <jpeglib.h>
#include <png.h>

namespace imaging {

namespace {

// The decoders hand the picture over row by row, each row width x 4 bytes R, G, B, A.
struct RowSink {
    // Called once with the picture's size; false stops the decoding there (successfully).
    std::function<bool(int width, int height)> size;
    std::function<void(int y, const uint8_t* rgba)> row;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool AcceptableSize(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// --- JPEG ---
// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the setjmp of
// the step that failed. Every step with a setjmp is a small function holding no C++ object.

struct JpegState {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    bool created = false;

    JpegState() {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&errors);
        // Kept by jpeg_create_decompress; the error exit finds its way back through it.
        info.client_data = this;
        errors.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<JpegState*>(common->client_data)->jump, 1);
        };
        errors.output_message = [](j_common_ptr) {};
    }
    JpegState(const JpegState&) = delete;
    JpegState& operator=(const JpegState&) = delete;
    ~JpegState() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

bool JpegStart(JpegState* s, FILE* file) {
    if (setjmp(s->jump)) {
        return false;
    }
    jpeg_create_decompress(&s->info);
    s->created = true;
    jpeg_stdio_src(&s->info, file);
    jpeg_read_header(&s->info, TRUE);
    const bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
    s->info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    return true;
}

bool JpegBegin(JpegState* s) {
    if (setjmp(s->jump)) {
        return false;
    }
    jpeg_start_decompress(&s->info);
    return true;
}

bool JpegReadRow(JpegState* s, JSAMPROW row) {
    if (setjmp(s->jump)) {
        return false;
    }
    return jpeg_read_scanlines(&s->info, &row, 1) == 1;
}

bool DecodeJpeg(FILE* file, const RowSink& sink) {
    JpegState s;
    if (!JpegStart(&s, file) || !AcceptableSize(s.info.image_width, s.info.image_height)) {
        return false;
    }
    const int width = static_cast<int>(s.info.image_width);
    const int height = static_cast<int>(s.info.image_height);
    if (!sink.size(width, height)) {
        return true;
    }
    if (!JpegBegin(&s)) {
        return false;
    }
    const int channels = s.info.output_components;
    if (channels != 3 && channels != 4) {
        return false;
    }
    std::vector<uint8_t> samples(static_cast<size_t>(width) * channels);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        if (!JpegReadRow(&s, samples.data())) {
            return false;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* in = &samples[static_cast<size_t>(x) * channels];
            uint8_t* out = &rgba[static_cast<size_t>(x) * 4];
            if (channels == 3) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            } else {
                // CMYK JPEGs store their inks inverted (as Adobe writes them): colour = ink x black.
                const unsigned k = in[3];
                out[0] = static_cast<uint8_t>(in[0] * k / 255),
                out[1] = static_cast<uint8_t>(in[1] * k / 255),
                out[2] = static_cast<uint8_t>(in[2] * k / 255);
            }
            out[3] = 0xFF;
        }
        sink.row(y, rgba.data());
    }
    // The trailing markers do not matter once every row is in.
    return true;
}

// --- PNG ---
// Same scheme as JPEG: libpng's error callback jumps back to the step that failed.

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;

    PngState() {
        png = png_create_read_struct(
            PNG_LIBPNG_VER_STRING, this,
            [](png_structp p, png_const_charp) {
                std::longjmp(static_cast<PngState*>(png_get_error_ptr(p))->jump, 1);
            },
            [](png_structp, png_const_charp) {});
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    PngState(const PngState&) = delete;
    PngState& operator=(const PngState&) = delete;
    ~PngState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Reads the header and sets the transformations to 8-bit RGBA; answers the number of interlace passes.
bool PngStart(PngState* s, FILE* file, int* passes) {
    if (setjmp(s->jump)) {
        return false;
    }
    png_init_io(s->png, file);
    png_read_info(s->png, s->info);
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return true;
}

bool PngReadRow(PngState* s, png_bytep row) {
    if (setjmp(s->jump)) {
        return false;
    }
    png_read_row(s->png, row, nullptr);
    return true;
}

bool DecodePng(FILE* file, const RowSink& sink) {
    PngState s;
    int passes = 1;
    if (s.info == nullptr || !PngStart(&s, file, &passes)) {
        return false;
    }
    const uint64_t w = png_get_image_width(s.png, s.info);
    const uint64_t h = png_get_image_height(s.png, s.info);
    if (!AcceptableSize(w, h) || png_get_rowbytes(s.png, s.info) != w * 4) {
        return false;
    }
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (!sink.size(width, height)) {
        return true;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (passes == 1) {
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            if (!PngReadRow(&s, row.data())) {
                return false;
            }
            sink.row(y, row.data());
        }
        return true;
    }
    // An interlaced picture is complete only after its last pass.
    std::vector<uint8_t> image(rowBytes * height);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (!PngReadRow(&s, &image[rowBytes * y])) {
                return false;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        sink.row(y, &image[rowBytes * y]);
    }
    return true;
}

// Picks the decoder by the file's first bytes.
bool Decode(const std::string& path, const RowSink& sink) {
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        return false;
    }
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, file.get());
    std::rewind(file.get());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0) {
        return DecodePng(file.get(), sink);
    }
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        return DecodeJpeg(file.get(), sink);
    }
    return false;
}

uint32_t Argb(const uint8_t* rgba) {
    return uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
}

} // namespace

bool Picture::Load(const std::string& path) {
    *this = Picture();
    Picture loaded;
    const RowSink sink{[&](int width, int height) {
                           loaded.width_ = width;
                           loaded.height_ = height;
                           loaded.pixels_.assign(static_cast<size_t>(width) * height, kOpaqueBlack);
                           return true;
                       },
                       [&](int y, const uint8_t* rgba) {
                           uint32_t* out = &loaded.pixels_[static_cast<size_t>(y) * loaded.width_];
                           for (int x = 0; x < loaded.width_; ++x) {
                               out[x] = Argb(rgba + 4 * x);
                           }
                       }};
    if (!Decode(path, sink)) {
        return false;
    }
    *this = std::move(loaded);
    return true;
}

bool Picture::LoadThumbnail(const std::string& path, int width, int height) {
    *this = Picture();
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    // In units of 1/(width x height) of a source pixel, the source column sx spans [sx w, (sx+1) w) and
    // the thumbnail column tx spans [tx W, (tx+1) W): a thumbnail pixel adds up every source pixel
    // weighted by the area they share, all in integers, and divides by its area W x H.
    struct Share {
        int target;
        uint64_t weight;
    };
    auto shares = [](uint64_t source, uint64_t s, uint64_t target) {
        std::vector<Share> out;
        const uint64_t from = s * target, to = (s + 1) * target;
        for (uint64_t t = from / source; t * source < to && t < target; ++t) {
            const uint64_t lo = std::max(from, t * source), hi = std::min(to, (t + 1) * source);
            out.push_back({static_cast<int>(t), hi - lo});
        }
        return out;
    };
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<std::vector<Share>> columns;
    std::vector<uint64_t> sums(static_cast<size_t>(width) * height * 4, 0);
    const RowSink sink{[&](int w, int h) {
                           sourceWidth = w;
                           sourceHeight = h;
                           columns.resize(w);
                           for (int sx = 0; sx < w; ++sx) {
                               columns[sx] = shares(w, sx, width);
                           }
                           return true;
                       },
                       [&](int y, const uint8_t* rgba) {
                           for (const Share& row : shares(sourceHeight, y, height)) {
                               uint64_t* line = &sums[static_cast<size_t>(row.target) * width * 4];
                               for (int sx = 0; sx < sourceWidth; ++sx) {
                                   for (const Share& col : columns[sx]) {
                                       const uint64_t weight = row.weight * col.weight;
                                       uint64_t* cell = line + static_cast<size_t>(col.target) * 4;
                                       for (int c = 0; c < 4; ++c) {
                                           cell[c] += weight * rgba[4 * sx + c];
                                       }
                                   }
                               }
                           }
                       }};
    if (!Decode(path, sink)) {
        return false;
    }
    const uint64_t area = static_cast<uint64_t>(sourceWidth) * sourceHeight;
    width_ = width;
    height_ = height;
    pixels_.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels_.size(); ++i) {
        uint8_t rgba[4];
        for (int c = 0; c < 4; ++c) {
            rgba[c] = static_cast<uint8_t>((sums[i * 4 + c] + area / 2) / area);
        }
        pixels_[i] = Argb(rgba);
    }
    return true;
}

uint32_t Picture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return kOpaqueBlack;
    }
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

bool ReadPictureSize(const std::string& path, int* width, int* height) {
    int w = 0, h = 0;
    const RowSink sink{[&](int sw, int sh) {
                           w = sw;
                           h = sh;
                           return false;
                       },
                       [](int, const uint8_t*) {}};
    const bool ok = Decode(path, sink);
    if (width != nullptr) {
        *width = ok ? w : 0;
    }
    if (height != nullptr) {
        *height = ok ? h : 0;
    }
    return ok;
}

} // namespace imaging
