#include "platform/imaging/picture.h"

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/child_process.h"
#include "tests/platform/imaging/picture_files.h"

namespace {

using imaging::kOpaqueBlack;
using imaging::Picture;
using imaging_test::TempDir;

TEST(Picture, PngPixelsComeBackAsArgbInRowOrder) {
    TempDir dir;
    const std::vector<uint32_t> argb = {0xFF102030, 0x80FFFFFF, 0x00000000,
                                        0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("a.png"), 3, 2, argb));
    Picture picture;
    ASSERT_TRUE(picture.Load(dir.File("a.png")));
    ASSERT_EQ(picture.Width(), 3);
    ASSERT_EQ(picture.Height(), 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(picture.GetPixel(i % 3, i / 3), argb[i]) << i;
    }
    // Outside the picture a pixel reads as opaque black.
    EXPECT_EQ(picture.GetPixel(3, 0), kOpaqueBlack);
    EXPECT_EQ(picture.GetPixel(0, -1), kOpaqueBlack);
    int w = 0, h = 0;
    EXPECT_TRUE(imaging::ReadPictureSize(dir.File("a.png"), &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
}

// Every PNG colour type and depth arrives as 8-bit ARGB: one grey pixel 0x80 and one white pixel.
TEST(Picture, PngColourTypesExpandToArgb) {
    struct Case {
        const char* name;
        int colorType;
        int depth;
        std::vector<uint8_t> data;
        bool interlaced;
    };
    const Case cases[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, {0x80, 0xFF}, false},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, {0x80, 0x00, 0xFF, 0xFF}, false},
        {"greyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0xFF, 0xFF, 0xFF}, false},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, {0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF}, false},
        {"rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, {0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF}, true},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".png");
        std::vector<png_color> palette;
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            palette = {{0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}};
        }
        ASSERT_TRUE(imaging_test::WritePng(path, 2, 1, c.colorType, c.depth, c.data, c.interlaced, palette));
        Picture picture;
        ASSERT_TRUE(picture.Load(path)) << c.name;
        EXPECT_EQ(picture.GetPixel(0, 0), 0xFF808080u) << c.name;
        EXPECT_EQ(picture.GetPixel(1, 0), 0xFFFFFFFFu) << c.name;
    }
}

TEST(Picture, InterlacedPngOfSeveralRowsKeepsEveryPixel) {
    TempDir dir;
    std::vector<uint8_t> data;
    for (int i = 0; i < 9 * 9; ++i) {
        data.insert(data.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 7});
    }
    ASSERT_TRUE(imaging_test::WritePng(dir.File("i.png"), 9, 9, PNG_COLOR_TYPE_RGB, 8, data, true));
    Picture picture;
    ASSERT_TRUE(picture.Load(dir.File("i.png")));
    for (int i = 0; i < 81; ++i) {
        const uint32_t want = 0xFF000000u | uint32_t(i) << 16 | uint32_t(2 * i) << 8 | 7;
        ASSERT_EQ(picture.GetPixel(i % 9, i / 9), want) << i;
    }
}

TEST(Picture, JpegColourAndGreyDecodeCloseToTheirSamples) {
    TempDir dir;
    // 16 x 16, left half one colour, right half another, so the blocks stay flat.
    std::vector<uint8_t> rgb, grey;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (x < 8) {
                rgb.insert(rgb.end(), {200, 40, 90});
            } else {
                rgb.insert(rgb.end(), {20, 160, 240});
            }
            grey.push_back(x < 8 ? 30 : 220);
        }
    }
    ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("c.jpg"), 16, 16, false, rgb));
    ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("g.jpg"), 16, 16, true, grey));
    auto near = [](uint32_t argb, int r, int g, int b) {
        return (argb >> 24) == 0xFF && std::abs(int((argb >> 16) & 0xFF) - r) <= 3 &&
               std::abs(int((argb >> 8) & 0xFF) - g) <= 3 && std::abs(int(argb & 0xFF) - b) <= 3;
    };
    Picture colour, mono;
    ASSERT_TRUE(colour.Load(dir.File("c.jpg")));
    ASSERT_TRUE(mono.Load(dir.File("g.jpg")));
    ASSERT_EQ(colour.Width(), 16);
    ASSERT_EQ(colour.Height(), 16);
    EXPECT_TRUE(near(colour.GetPixel(2, 5), 200, 40, 90)) << std::hex << colour.GetPixel(2, 5);
    EXPECT_TRUE(near(colour.GetPixel(13, 10), 20, 160, 240)) << std::hex << colour.GetPixel(13, 10);
    EXPECT_TRUE(near(mono.GetPixel(1, 1), 30, 30, 30)) << std::hex << mono.GetPixel(1, 1);
    EXPECT_TRUE(near(mono.GetPixel(14, 14), 220, 220, 220)) << std::hex << mono.GetPixel(14, 14);
    int w = 0, h = 0;
    EXPECT_TRUE(imaging::ReadPictureSize(dir.File("g.jpg"), &w, &h));
    EXPECT_EQ(w * 100 + h, 1616);
}

// Whatever is wrong with a file, every reader fails cleanly and leaves nothing behind.
TEST(Picture, UnreadableFilesFailCleanly) {
    TempDir dir;
    std::vector<uint32_t> argb(64 * 64, 0xFF336699);
    ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("good.png"), 64, 64, argb));
    std::vector<uint8_t> good = imaging_test::ReadBytes(dir.File("good.png"));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> damaged = good;
    for (size_t i = 40; i < damaged.size() - 12; ++i) {
        damaged[i] ^= 0x5A;
    }
    imaging_test::WriteBytes(dir.File("empty"), {});
    imaging_test::WriteBytes(dir.File("text.png"), {'h', 'e', 'l', 'l', 'o'});
    imaging_test::WriteBytes(dir.File("truncated.png"), truncated);
    imaging_test::WriteBytes(dir.File("damaged.png"), damaged);
    imaging_test::WriteBytes(dir.File("pngjunk.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});
    imaging_test::WriteBytes(dir.File("jpegjunk.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 3, 9, 9, 9, 9});
    // Wider than any picture is allowed to be, and sides within the limit but too many pixels.
    ASSERT_TRUE(imaging_test::WritePng(dir.File("wide.png"), 70000, 1, PNG_COLOR_TYPE_GRAY, 8,
                                       std::vector<uint8_t>(70000, 0)));
    imaging_test::WriteBytes(dir.File("huge.png"), imaging_test::ClaimingSize(good, 16385, 16385));
    for (const char* name : {"missing.png", "empty", "text.png", "truncated.png", "damaged.png",
                             "pngjunk.png", "jpegjunk.jpg", "wide.png", "huge.png"}) {
        Picture picture;
        EXPECT_FALSE(picture.Load(dir.File(name))) << name;
        EXPECT_TRUE(picture.IsEmpty()) << name;
        EXPECT_EQ(picture.GetPixel(0, 0), kOpaqueBlack) << name;
        Picture thumbnail;
        EXPECT_FALSE(thumbnail.LoadThumbnail(dir.File(name), 40, 30)) << name;
        EXPECT_TRUE(thumbnail.IsEmpty()) << name;
        int w = 7, h = 7;
        if (std::string(name) != "truncated.png" && std::string(name) != "damaged.png") {
            EXPECT_FALSE(imaging::ReadPictureSize(dir.File(name), &w, &h)) << name;
            EXPECT_EQ(w + h, 0) << name;
        }
    }
    // A failed load empties a picture that held one.
    Picture picture;
    ASSERT_TRUE(picture.Load(dir.File("good.png")));
    EXPECT_FALSE(picture.Load(dir.File("damaged.png")));
    EXPECT_TRUE(picture.IsEmpty());
}

// Each thumbnail pixel is the average of the area of the picture it covers.
TEST(Picture, ThumbnailIsTheAreaAverage) {
    TempDir dir;
    // 80 x 60: left half white, right half black, one red pixel block in the corner 2 x 2.
    std::vector<uint32_t> big(80 * 60);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            big[y * 80 + x] = x < 40 ? 0xFFFFFFFF : 0xFF000000;
        }
    }
    big[0] = big[1] = big[80] = 0xFFFF0000;
    big[81] = 0xFF000000;
    ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("big.png"), 80, 60, big));
    Picture thumb;
    ASSERT_TRUE(thumb.LoadThumbnail(dir.File("big.png"), 40, 30));
    ASSERT_EQ(thumb.Width(), 40);
    ASSERT_EQ(thumb.Height(), 30);
    EXPECT_EQ(thumb.GetPixel(5, 7), 0xFFFFFFFFu);
    EXPECT_EQ(thumb.GetPixel(20, 7), 0xFF000000u);
    // Three red and one black pixel: red 765 / 4 = 191.25, green and blue 0.
    EXPECT_EQ(thumb.GetPixel(0, 0), 0xFFBF0000u);

    // Three pixels 0, 90, 180 into two: [0, 1.5) and [1.5, 3) of the row.
    ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("row.png"), 3, 1, {0xFF000000, 0xFF5A5A5A, 0xFFB4B4B4}));
    ASSERT_TRUE(thumb.LoadThumbnail(dir.File("row.png"), 2, 1));
    EXPECT_EQ(thumb.GetPixel(0, 0), 0xFF1E1E1Eu); // (0 + 0.5 x 90) / 1.5 = 30
    EXPECT_EQ(thumb.GetPixel(1, 0), 0xFF969696u); // (0.5 x 90 + 180) / 1.5 = 150

    // A single pixel fills the whole thumbnail; JPEGs go through the same averaging.
    ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("dot.png"), 1, 1, {0xFF123456}));
    ASSERT_TRUE(thumb.LoadThumbnail(dir.File("dot.png"), 40, 30));
    EXPECT_EQ(thumb.GetPixel(0, 0), 0xFF123456u);
    EXPECT_EQ(thumb.GetPixel(39, 29), 0xFF123456u);
    ASSERT_TRUE(
        imaging_test::WriteJpeg(dir.File("grey.jpg"), 64, 48, true, std::vector<uint8_t>(64 * 48, 128)));
    ASSERT_TRUE(thumb.LoadThumbnail(dir.File("grey.jpg"), 40, 30));
    EXPECT_NEAR(int(thumb.GetPixel(17, 11) & 0xFF), 128, 2);

    EXPECT_FALSE(thumb.LoadThumbnail(dir.File("dot.png"), 0, 30));
    EXPECT_TRUE(thumb.IsEmpty());
}

// A photo named by the project may be a pipe, a device or a folder: it cannot be read, at once. Run in a
// child that an alarm ends, so a reader that blocks on the pipe fails instead of hanging.
TEST(Picture, PipesDevicesAndFoldersAreNotRead) {
    TempDir dir;
    const std::string fifo = dir.File("photo.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.png").c_str(), 0700), 0);
    for (const std::string& path : {fifo, dir.File("folder.png"), std::string("/dev/zero")}) {
        const int result = RunInChild(
            [&] {
                Picture picture, thumbnail;
                int w = 1, h = 1;
                const bool refused = !picture.Load(path) && !thumbnail.LoadThumbnail(path, 40, 30) &&
                                     !imaging::ReadPictureSize(path, &w, &h) && thumbnail.IsEmpty() &&
                                     w == 0 && h == 0;
                return refused ? 0 : 1;
            },
            20);
        EXPECT_EQ(result, 0) << path << (result == 142 ? ": blocked" : "");
    }
}

// Tiny files that claim a huge picture cost neither the memory nor the time of that picture: an
// interlaced PNG is used pass by pass, without a buffer for the whole picture; a progressive JPEG that
// would need more than the budget for its coefficients cannot be loaded.
TEST(Picture, HugeClaimedSizesCostNoWholePictureBuffer) {
    TempDir dir;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i), 90, static_cast<uint8_t>(255 - i)});
    }
    ASSERT_TRUE(imaging_test::WritePng(dir.File("small.png"), 16, 16, PNG_COLOR_TYPE_RGB, 8, rgb, true));
    ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("small.jpg"), 16, 16, false, rgb, true));
    struct Case {
        const char* name;
        const char* from;
    } cases[] = {{"interlaced.png", "small.png"}, {"progressive.jpg", "small.jpg"}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes =
            imaging_test::ClaimingSize(imaging_test::ReadBytes(dir.File(c.from)), 16384, 16384);
        ASSERT_FALSE(bytes.empty()) << c.name;
        ASSERT_LT(bytes.size(), 2000u) << c.name;
        imaging_test::WriteBytes(dir.File(c.name), bytes);
        int w = 0, h = 0;
        EXPECT_TRUE(imaging::ReadPictureSize(dir.File(c.name), &w, &h)) << c.name;
        EXPECT_EQ(w, 16384) << c.name;
        // A whole-picture buffer would be 1 GiB (RGBA) or 768 MiB (coefficients).
        const int growth = PeakGrowthMiB([&] {
            Picture thumbnail;
            return !thumbnail.LoadThumbnail(dir.File(c.name), 40, 30) && thumbnail.IsEmpty();
        });
        EXPECT_GE(growth, 0) << c.name << (growth == -2 ? ": loaded" : ": failed");
        EXPECT_LT(growth, 64) << c.name;
    }
}

// Progressive JPEGs and interlaced PNGs of ordinary sizes load as their plain forms do.
TEST(Picture, ProgressiveAndInterlacedFilesLoadAsTheirPlainForms) {
    TempDir dir;
    std::mt19937 random(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(37) * 23 * 3);
    for (uint8_t& v : rgb) {
        v = static_cast<uint8_t>(random());
    }
    ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("b.jpg"), 37, 23, false, rgb));
    ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("p.jpg"), 37, 23, false, rgb, true));
    ASSERT_TRUE(imaging_test::WritePng(dir.File("b.png"), 37, 23, PNG_COLOR_TYPE_RGB, 8, rgb));
    ASSERT_TRUE(imaging_test::WritePng(dir.File("i.png"), 37, 23, PNG_COLOR_TYPE_RGB, 8, rgb, true));
    for (auto [plain, other] : {std::pair{"b.jpg", "p.jpg"}, std::pair{"b.png", "i.png"}}) {
        Picture a, b;
        ASSERT_TRUE(a.Load(dir.File(plain))) << plain;
        ASSERT_TRUE(b.Load(dir.File(other))) << other;
        ASSERT_EQ(b.Width() * 100 + b.Height(), 3723) << other;
        int far = 0;
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
                for (int shift = 0; shift < 32; shift += 8) {
                    far += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 2;
                }
            }
        }
        EXPECT_EQ(far, 0) << other;
    }
}

// The area average of the picture as Load gives it, computed plainly: every source pixel against every
// thumbnail pixel, weighted by their shared area in units of 1 / (w W) x 1 / (h H).
std::vector<uint32_t> PlainAreaAverage(const Picture& source, int width, int height) {
    const int64_t w = source.Width(), h = source.Height();
    auto overlap = [](int64_t s, int64_t sourceSize, int64_t t, int64_t targetSize) {
        const int64_t lo = std::max(s * targetSize, t * sourceSize);
        const int64_t hi = std::min((s + 1) * targetSize, (t + 1) * sourceSize);
        return hi > lo ? static_cast<uint64_t>(hi - lo) : 0;
    };
    std::vector<uint32_t> out;
    for (int64_t ty = 0; ty < height; ++ty) {
        for (int64_t tx = 0; tx < width; ++tx) {
            uint64_t sums[4] = {};
            // Only the source pixels that can overlap this thumbnail pixel.
            const int64_t xFrom = tx * w / width, xTo = std::min(w, ((tx + 1) * w + width - 1) / width);
            const int64_t yFrom = ty * h / height, yTo = std::min(h, ((ty + 1) * h + height - 1) / height);
            for (int64_t sy = yFrom; sy < yTo; ++sy) {
                for (int64_t sx = xFrom; sx < xTo; ++sx) {
                    const uint64_t weight = overlap(sx, w, tx, width) * overlap(sy, h, ty, height);
                    const uint32_t p = source.GetPixel(static_cast<int>(sx), static_cast<int>(sy));
                    for (int c = 0; c < 4; ++c) {
                        sums[c] += weight * ((p >> (8 * c)) & 0xFF);
                    }
                }
            }
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c) {
                pixel |= static_cast<uint32_t>((sums[c] + w * h / 2) / (w * h)) << (8 * c);
            }
            out.push_back(pixel);
        }
    }
    return out;
}

// The thumbnail is exactly the plain area average, whatever the sizes and whatever the file's form.
TEST(Picture, ThumbnailEqualsThePlainAreaAverage) {
    TempDir dir;
    std::mt19937 random(11);
    const std::pair<int, int> sources[] = {{1, 1}, {3, 1}, {7, 5}, {40, 30}, {41, 31}, {123, 77}, {13, 200}};
    const std::pair<int, int> targets[] = {{40, 30}, {7, 3}, {1, 1}, {50, 50}};
    for (auto [w, h] : sources) {
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
        std::vector<uint8_t> rgb;
        for (uint32_t& p : argb) {
            p = static_cast<uint32_t>(random());
            rgb.insert(rgb.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p)});
        }
        ASSERT_TRUE(imaging_test::WriteArgbPng(dir.File("a.png"), w, h, argb));
        ASSERT_TRUE(imaging_test::WritePng(dir.File("i.png"), w, h, PNG_COLOR_TYPE_RGB, 8, rgb, true));
        ASSERT_TRUE(imaging_test::WriteJpeg(dir.File("j.jpg"), w, h, false, rgb));
        for (const char* name : {"a.png", "i.png", "j.jpg"}) {
            Picture whole;
            ASSERT_TRUE(whole.Load(dir.File(name))) << name;
            for (auto [tw, th] : targets) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(w) + "x" + std::to_string(h) + " to " +
                             std::to_string(tw) + "x" + std::to_string(th));
                Picture thumbnail;
                ASSERT_TRUE(thumbnail.LoadThumbnail(dir.File(name), tw, th));
                const std::vector<uint32_t> expected = PlainAreaAverage(whole, tw, th);
                int wrong = 0;
                for (int i = 0; i < tw * th; ++i) {
                    wrong += thumbnail.GetPixel(i % tw, i / tw) != expected[static_cast<size_t>(i)];
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

} // namespace
