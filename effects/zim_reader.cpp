/*
 * Parses a Zim animation file into a ZimMovie. Load reads the whole file into memory, checks the
 * magic number and walks its blocks, passing symbol and root-track blocks to readers that build
 * the records by value. Every read goes through Take, which throws BadZimFile when a read would
 * pass the end of the file; Load catches that, and out-of-memory, and returns nothing. Counts are
 * weighed against the bytes left before storage is reserved, and track nesting is capped. When
 * pictures are loaded, each element id's .png picture is decoded once, classified, and charged
 * against one pixel budget shared by the whole movie.
 */
#include "effects/zim_reader.h"


#include <cmath>
#include <cstring>
#include <new>

#include "platform/imaging/picture.h"
#include "platform/win32/regular_file.h"
#include "support/xml_document.h"

namespace {

constexpr uint32_t kMagic = 0xBABEB00B;

enum BlockId : uint32_t { kRootTrackBlock = 1, kSymbolBlock = 5, kColourBlock = 6, kUnusedBlock = 7 };
enum SubRecordId : int32_t { kMatrixRecord = 3, kColorTransformRecord = 4 };

// The fewest bytes a record can take, to weigh a count against what the file still holds.
constexpr uint64_t kKeyframeBytes = 4 + 4 + 8 + 4 + 1 + 1;
constexpr uint64_t kTrackBytes = 4 + 8 + 8 + 4 + 4;
constexpr uint64_t kMatrixBytes = 6 * 8;
constexpr uint64_t kElementBytes = 4 + kMatrixBytes;

// Thrown by the steps of a load when the file does not hold what they read.
struct BadZimFile {};

} // namespace

ZimReader::ZimReader(bool loadPictures) : loadPictures(loadPictures) {}

std::unique_ptr<ZimMovie> ZimReader::Load(const std::wstring& folder, const std::wstring& fileName) {
    // All per-load state is reset here (video flag, kind cache, pixel budget), so one reader can
    // load several files in turn.
    hasVideoElements = false;
    file.clear();
    position = 0;
    kindById.clear();
    picturePixels = 0;

    // A name the code page cannot hold would open some other file: it opens none.
    const std::string path = NarrowString(folder + fileName);
    if (path.empty() || !platform::ReadRegularFile(path, kMaxFileBytes, &file)) {
        return nullptr;
    }
    // The pictures lie in a folder named after the file without its extension.
    const size_t point = fileName.rfind(L'.');
    // With no point in the name, rfind gives npos and substr keeps the whole name: "intro.zim" and
    // "intro" both give the folder "intro/".
    pictureFolder = folder + fileName.substr(0, point) + L"/";

    auto loaded = std::make_unique<ZimMovie>();
    // movie points at the movie being built only while Load runs; ElementKind stores pictures
    // through it, and it is set back to null below.
    movie = loaded.get();
    try {
        if (U32() != kMagic) {
            throw BadZimFile();
        }
        U32(); // the length, which nothing needs
        while (Remaining() > 0) {
            const uint32_t id = U32();
            const uint32_t length = U32();
            switch (id) {
            case kUnusedBlock:
                // This block is taken as two bytes, whatever its length field says.
                Take(2);
                break;
            case kColourBlock: {
                const unsigned char* b = Take(4);
                // The colour is big-endian, unlike the little-endian numbers of U32: bytes 11 22
                // 33 44 give 0x11223344. A later colour block overwrites an earlier one.
                movie->colour = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
                break;
            }
            case kSymbolBlock: {
                ZimSymbol symbol = ReadSymbol();
                const int32_t symbolId = symbol.id;
                // emplace keeps the first symbol of an id; a later one with that id is still read,
                // so the position advances, and is then dropped.
                movie->symbols.emplace(symbolId, std::move(symbol));
                break;
            }
            case kRootTrackBlock:
                // Symbol and root blocks are read by their structure, not by their length field; a
                // second root block replaces the first.
                movie->root = std::make_unique<ZimTrack>(ReadTrack(1));
                break;
            default:
                Take(length);
                break;
            }
        }
    } catch (const BadZimFile&) {
        loaded.reset();
    } catch (const std::bad_alloc&) {
        loaded.reset();
    }
    movie = nullptr;
    file.clear();
    // shrink_to_fit releases the file's bytes, which clear alone would keep as capacity.
    file.shrink_to_fit();
    if (!loaded) {
        // A failed load reports no video elements, even if pictures were classified before the
        // failure.
        hasVideoElements = false;
    }
    return loaded;
}

ZimTrack ZimReader::ReadTrack(int nesting) {
    ZimTrack track;
    track.depth = I32();
    track.begin = F64();
    track.end = F64();
    const int32_t keyframes = I32();
    // Checked before ReadKeyframes reserves: 1000 keyframes need at least 22000 bytes left,
    // otherwise the load throws before any storage is taken.
    CheckCount(keyframes, kKeyframeBytes);
    ReadKeyframes(keyframes, track.keyframes);
    const int32_t children = I32();
    CheckCount(children, kTrackBytes);
    // The root is read at nesting 1; a track at kMaxTrackNesting may exist but may not have
    // children, which bounds the recursion.
    if (children > 0 && nesting >= kMaxTrackNesting) {
        throw BadZimFile();
    }
    for (int32_t i = 0; i < children; ++i) {
        track.children.push_back(ReadTrack(nesting + 1));
    }
    return track;
}

void ZimReader::ReadKeyframes(int32_t count, std::vector<ZimKeyframe>& keyframes) {
    keyframes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ZimKeyframe keyframe;
        I32(); // the record id, which nothing needs
        const int32_t length = I32();
        if (length < 0 || static_cast<uint64_t>(length) > Remaining()) {
            throw BadZimFile();
        }
        // end marks the end of this keyframe's body; the fixed fields and the sub-records are read
        // within it.
        const uint64_t end = position + static_cast<uint64_t>(length);
        keyframe.time = F64();
        keyframe.symbolId = I32();
        keyframe.interpolate = U8() != 0;
        keyframe.isLast = U8() != 0;
        // Sub-records fill the rest of the body. The matrix and the colour transform are read by their
        // structure; any other record is skipped by its length, which must stay inside the body.
        while (position < end) {
            // The loop stops once position reaches or passes end. A matrix or colour transform is
            // read whole, and can carry position past end.
            const int32_t id = I32();
            const int32_t subLength = I32();
            if (id == kMatrixRecord) {
                keyframe.matrix = ReadMatrix();
            } else if (id == kColorTransformRecord) {
                keyframe.colorTransform = ReadColorTransform();
                keyframe.hasColorTransform = true;
            } else {
                // The position > end test keeps end - position from wrapping when the id and
                // length just read ran past the body.
                if (subLength < 0 || position > end || static_cast<uint64_t>(subLength) > end - position) {
                    throw BadZimFile();
                }
                Take(static_cast<uint64_t>(subLength));
            }
        }
        keyframes.push_back(keyframe);
    }
}

ZimMatrix ZimReader::ReadMatrix() {
    ZimMatrix m;
    m.scaleX = F64();
    m.scaleY = F64();
    m.rotateSkew0 = F64();
    m.rotateSkew1 = F64();
    m.translateX = F64();
    m.translateY = F64();
    return m;
}

ZimColorTransform ZimReader::ReadColorTransform() {
    ZimColorTransform c;
    for (float& multiplier : c.multipliers) {
        multiplier = F32();
    }
    for (int32_t& addend : c.addends) {
        addend = I32();
    }
    return c;
}

ZimSymbol ZimReader::ReadSymbol() {
    ZimSymbol symbol;
    symbol.id = I32();
    for (double& bound : symbol.bounds) {
        bound = F64();
    }
    const int32_t elements = I32();
    CheckCount(elements, kElementBytes);
    symbol.elements = ReadElements(elements);
    return symbol;
}

std::vector<ZimElement> ZimReader::ReadElements(int32_t count) {
    std::vector<ZimElement> elements;
    elements.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ZimElement element;
        element.id = I32();
        element.matrix = ReadMatrix();
        if (loadPictures) {
            element.kind = ElementKind(element.id);
        }
        elements.push_back(element);
    }
    return elements;
}

int32_t ZimReader::ElementKind(int32_t id) {
    // Elements of one id share a picture: a file naming one id many times decodes it once.
    auto known = kindById.find(id);
    if (known != kindById.end()) {
        return known->second;
    }
    // A missing or rejected picture caches kZimNoKind too, so it is not tried again for the same
    // id.
    int32_t kind = kZimNoKind;
    ZimImage image;
    if (LoadElementPicture(pictureFolder + std::to_wstring(id) + L".png", image)) {
        kind = ClassifyElementImage(image);
        // Any placeholder kind, masked or not, marks the movie as having video elements.
        if (kind != kZimPlainPicture) {
            hasVideoElements = true;
        }
        movie->images.emplace(id, std::move(image));
    }
    kindById.emplace(id, kind);
    return kind;
}

bool ZimReader::WithinPictureBudget(int width, int height) const {
    // The product is formed in 64 bits. A negative side cast to unsigned becomes huge, but the
    // width >= 1 and height >= 1 tests reject it. The subtraction cannot wrap, because
    // picturePixels only grows by amounts already checked against what is left.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return width >= 1 && height >= 1 && width <= imaging::kMaxPictureSide &&
           height <= imaging::kMaxPictureSide && pixels <= imaging::kMaxPicturePixels - picturePixels;
}

bool ZimReader::LoadElementPicture(const std::wstring& path, ZimImage& image) {
    const std::string name = NarrowString(path);
    if (name.empty()) {
        return false;
    }
    // All pictures of one movie together stay within what one picture may hold; the header tells
    // before anything is decoded.
    int width = 0;
    int height = 0;
    if (!imaging::ReadPictureSize(name, &width, &height) || !WithinPictureBudget(width, height)) {
        return false;
    }
    imaging::Picture picture;
    if (!picture.Load(name)) {
        return false; // a picture that does not decode is no picture
    }
    // The decoded size is checked again, since it need not match the size the header gave.
    width = picture.Width();
    height = picture.Height();
    if (!WithinPictureBudget(width, height)) {
        return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    picturePixels += pixels;
    image.width = width;
    image.height = height;
    image.stride = width;
    // stride equals width, so the buffer holds exactly width x height pixels.
    image.buffer.assign(pixels, 0);
    // Drawn over transparent black: where the picture is fully transparent the buffer stays 0.
    uint32_t* out = image.buffer.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel with alpha 0 is stored as 0, so its colour bytes read as 0 bytes, which can
            // end a marker in ClassifyElementImage.
            const uint32_t argb = picture.GetPixel(x, y);
            *out++ = (argb >> 24) == 0 ? 0 : argb;
        }
    }
    return true;
}

const unsigned char* ZimReader::Take(uint64_t bytes) {
    // Take is the one bounds check of the reader; every number read passes through it.
    if (bytes > Remaining()) {
        throw BadZimFile();
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(file.data()) + position;
    position += bytes;
    return at;
}

uint8_t ZimReader::U8() {
    return *Take(1);
}

uint32_t ZimReader::U32() {
    const unsigned char* b = Take(4);
    // Little-endian: bytes 01 00 00 00 give 1.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int32_t ZimReader::I32() {
    return static_cast<int32_t>(U32());
}

float ZimReader::F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double ZimReader::F64() {
    // The low word is read in its own statement, because the operands of | may be evaluated in
    // either order; this keeps the low word first in the file.
    const uint64_t low = U32();
    const uint64_t bits = low | uint64_t{U32()} << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ZimReader::CheckCount(int32_t count, uint64_t recordBytes) const {
    // The count is at most 2^31 and recordBytes is a few dozen, so the product cannot overflow 64
    // bits.
    if (count < 0 || static_cast<uint64_t>(count) * recordBytes > Remaining()) {
        throw BadZimFile();
    }
}

float ReadZimDuration(const std::wstring& folder, const std::wstring& fileName) {
    // Only the root track's span is wanted: the pictures are not decoded.
    ZimReader reader(false);
    std::unique_ptr<ZimMovie> movie = reader.Load(folder, fileName);
    // -1 stands for a file that does not load, a movie without a root track, or a span that is not
    // finite.
    if (!movie || !movie->root) {
        return -1.0f;
    }
    const float duration = static_cast<float>(movie->root->end - movie->root->begin);
    return std::isfinite(duration) ? duration : -1.0f;
}
