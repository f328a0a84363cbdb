#include "platform/imaging/picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <jpeglib.h>
#include <png.h>

#include "platform/win32/regular_file.h"

namespace imaging {

namespace {

// The decoders hand the picture over to a sink, a class with two members:
//   bool Size(int width, int height);  // once, before any pixel; false stops there (successfully)
//   void Pixels(int y, int x0, int step, int count, const uint8_t* rgba);
// Pixels delivers count pixels of row y, at columns x0, x0 + step, ..., each 4 bytes R, G, B, A. A
// plain picture comes as whole rows (x0 0, step 1); an interlaced PNG as the sparse rows of its passes,
// so that no decoder ever holds the whole picture.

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
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool created = false;

    JpegState() {
        std::memset(&info, 0, sizeof info);
        std::memset(&progress, 0, sizeof progress);
        info.err = jpeg_std_error(&errors);
        // Kept by jpeg_create_decompress; the error exit finds its way back through it.
        info.client_data = this;
        errors.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<JpegState*>(common->client_data)->jump, 1);
        };
        errors.output_message = [](j_common_ptr) {};
        // A progressive file may hold any number of scans, each a pass over the whole picture.
        progress.progress_monitor = [](j_common_ptr common) {
            auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
            if (decompress->input_scan_number > kMaxJpegScans) {
                common->err->error_exit(common);
            }
        };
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
    // The whole-picture buffers (a progressive file keeps every coefficient until its last scan) may
    // not grow past the budget: libjpeg then asks for a backing store, which it does not have, and fails.
    s->info.mem->max_memory_to_use = static_cast<long>(kMaxDecodeBuffer);
    s->info.progress = &s->progress;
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

template <class Sink> bool DecodeJpeg(FILE* file, Sink& sink) {
    JpegState s;
    if (!JpegStart(&s, file) || !AcceptableSize(s.info.image_width, s.info.image_height)) {
        return false;
    }
    const int width = static_cast<int>(s.info.image_width);
    const int height = static_cast<int>(s.info.image_height);
    if (!sink.Size(width, height)) {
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
        sink.Pixels(y, 0, 1, width, rgba.data());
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

// Reads the header and sets the transformations to 8-bit RGBA. An interlaced picture is read pass by
// pass as it is stored (no interlace handling asked), each pass a smaller picture of sparse rows.
bool PngStart(PngState* s, FILE* file, bool* interlaced) {
    if (setjmp(s->jump)) {
        return false;
    }
    png_init_io(s->png, file);
    png_read_info(s->png, s->info);
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
    *interlaced = png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE;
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

template <class Sink> bool DecodePng(FILE* file, Sink& sink) {
    PngState s;
    bool interlaced = false;
    if (s.info == nullptr || !PngStart(&s, file, &interlaced)) {
        return false;
    }
    const uint64_t w = png_get_image_width(s.png, s.info);
    const uint64_t h = png_get_image_height(s.png, s.info);
    if (!AcceptableSize(w, h) || png_get_rowbytes(s.png, s.info) != w * 4) {
        return false;
    }
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (!sink.Size(width, height)) {
        return true;
    }
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            if (!PngReadRow(&s, row.data())) {
                return false;
            }
            sink.Pixels(y, 0, 1, width, row.data());
        }
        return true;
    }
    // Adam7: libpng skips the passes that hold no pixel of a small picture, and so does this loop.
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = static_cast<int>(PNG_PASS_COLS(w, pass));
        const int rows = static_cast<int>(PNG_PASS_ROWS(h, pass));
        if (columns == 0 || rows == 0) {
            continue;
        }
        const int x0 = static_cast<int>(PNG_PASS_START_COL(pass));
        const int step = 1 << PNG_PASS_COL_SHIFT(pass);
        for (int r = 0; r < rows; ++r) {
            if (!PngReadRow(&s, row.data())) {
                return false;
            }
            sink.Pixels(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)), x0, step, columns, row.data());
        }
    }
    return true;
}

// Picks the decoder by the file's first bytes. The file is opened without blocking and read only when
// it is a regular file: a photo that is a pipe or a device cannot be read.
template <class Sink> bool Decode(const std::string& path, Sink& sink) {
    FilePtr file(platform::OpenRegularFileStream(path));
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

// Keeps every pixel.
class WholePicture {
public:
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool Size(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, kOpaqueBlack);
        return true;
    }
    void Pixels(int y, int x0, int step, int count, const uint8_t* rgba) {
        uint32_t* out = &pixels[static_cast<size_t>(y) * width];
        for (int i = 0, x = x0; i < count; ++i, x += step) {
            out[x] = Argb(rgba + 4 * i);
        }
    }
};

// Adds the pixels up into a thumbnail of W x H, exactly. In units of 1/(w x W) of a source column,
// source column sx spans [sx W, (sx+1) W) and thumbnail column tx spans [tx w, (tx+1) w); a source pixel
// counts in each thumbnail pixel it overlaps, weighted by the area they share (the product of the column
// and row overlaps), and a thumbnail pixel is its weighted sum divided by its area w x h. Every sum is an
// integer, so the order of the additions does not matter: a row is first summed per thumbnail column,
// then added to each thumbnail row it overlaps. All tables are made once, before the first row.
class AreaAverage {
public:
    AreaAverage(int width, int height) : targetWidth_(width), targetHeight_(height) {}

    bool Size(int w, int h) {
        sourceWidth_ = w;
        sourceHeight_ = h;
        // Shares of every source column, one run per column: at most w + W in all.
        firstShare_.assign(static_cast<size_t>(w) + 1, 0);
        shares_.clear();
        shares_.reserve(static_cast<size_t>(w) + static_cast<size_t>(targetWidth_));
        const uint64_t source = static_cast<uint64_t>(w), target = static_cast<uint64_t>(targetWidth_);
        for (uint64_t sx = 0; sx < source; ++sx) {
            firstShare_[sx] = static_cast<uint32_t>(shares_.size());
            const uint64_t from = sx * target, to = (sx + 1) * target;
            for (uint64_t t = from / source; t * source < to && t < target; ++t) {
                const uint64_t lo = std::max(from, t * source), hi = std::min(to, (t + 1) * source);
                shares_.push_back({static_cast<uint32_t>(t) * 4, static_cast<uint32_t>(hi - lo)});
            }
        }
        firstShare_[source] = static_cast<uint32_t>(shares_.size());
        row_.assign(static_cast<size_t>(targetWidth_) * 4, 0);
        sums_.assign(static_cast<size_t>(targetWidth_) * targetHeight_ * 4, 0);
        return true;
    }

    void Pixels(int y, int x0, int step, int count, const uint8_t* rgba) {
        // A column's weights add up to w over a thumbnail column: the row sums stay below 255 x 65535.
        std::fill(row_.begin(), row_.end(), 0u);
        for (int i = 0, x = x0; i < count; ++i, x += step) {
            const uint8_t* pixel = rgba + 4 * i;
            for (uint32_t k = firstShare_[x], end = firstShare_[x + 1]; k < end; ++k) {
                uint32_t* cell = &row_[shares_[k].cell];
                const uint32_t weight = shares_[k].weight;
                cell[0] += weight * pixel[0];
                cell[1] += weight * pixel[1];
                cell[2] += weight * pixel[2];
                cell[3] += weight * pixel[3];
            }
        }
        const uint64_t source = static_cast<uint64_t>(sourceHeight_),
                       target = static_cast<uint64_t>(targetHeight_);
        const uint64_t from = static_cast<uint64_t>(y) * target, to = (static_cast<uint64_t>(y) + 1) * target;
        const size_t cells = row_.size();
        for (uint64_t t = from / source; t * source < to && t < target; ++t) {
            const uint64_t weight = std::min(to, (t + 1) * source) - std::max(from, t * source);
            uint64_t* line = &sums_[static_cast<size_t>(t) * cells];
            for (size_t c = 0; c < cells; ++c) {
                line[c] += weight * row_[c];
            }
        }
    }

    void Finish(std::vector<uint32_t>& pixels) const {
        const uint64_t area = static_cast<uint64_t>(sourceWidth_) * static_cast<uint64_t>(sourceHeight_);
        pixels.resize(static_cast<size_t>(targetWidth_) * targetHeight_);
        for (size_t i = 0; i < pixels.size(); ++i) {
            uint8_t rgba[4];
            for (int c = 0; c < 4; ++c) {
                rgba[c] = static_cast<uint8_t>((sums_[i * 4 + c] + area / 2) / area);
            }
            pixels[i] = Argb(rgba);
        }
    }

private:
    struct Share {
        uint32_t cell; // first of the 4 channel sums of the thumbnail column
        uint32_t weight;
    };
    int targetWidth_;
    int targetHeight_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<uint32_t> firstShare_;
    std::vector<Share> shares_;
    std::vector<uint32_t> row_;
    std::vector<uint64_t> sums_;
};

// Only the size.
struct SizeOnly {
    int width = 0;
    int height = 0;

    bool Size(int w, int h) {
        width = w;
        height = h;
        return false;
    }
    void Pixels(int, int, int, int, const uint8_t*) {}
};

} // namespace

bool Picture::Load(const std::string& path) {
    *this = Picture();
    WholePicture loaded;
    if (!Decode(path, loaded)) {
        return false;
    }
    width_ = loaded.width;
    height_ = loaded.height;
    pixels_ = std::move(loaded.pixels);
    return true;
}

bool Picture::LoadThumbnail(const std::string& path, int width, int height) {
    *this = Picture();
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    AreaAverage average(width, height);
    if (!Decode(path, average)) {
        return false;
    }
    width_ = width;
    height_ = height;
    average.Finish(pixels_);
    return true;
}

uint32_t Picture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return kOpaqueBlack;
    }
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

bool ReadPictureSize(const std::string& path, int* width, int* height) {
    SizeOnly size;
    const bool ok = Decode(path, size);
    if (width != nullptr) {
        *width = ok ? size.width : 0;
    }
    if (height != nullptr) {
        *height = ok ? size.height : 0;
    }
    return ok;
}

} // namespace imaging
