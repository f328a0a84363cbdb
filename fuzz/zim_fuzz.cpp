// Fuzz target: one Zim file loaded whole (element pictures included) and read for its duration; the
// two must agree. The scratch folder holds pictures for elements 1 and 2, so the picture path is taken
// too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effects/zim_reader.h"
#include "fuzz/fuzz_folder.h"
#include "tests/effects/zim_file_writer.h"
#include "tests/platform/imaging/picture_files.h"

namespace {

const std::wstring& Folder() {
    static const std::wstring folder = [] {
        const std::string narrow = fuzz::ScratchFolder();
        std::filesystem::create_directories(narrow + "anim");
        // Element 1 is a placeholder for video A, element 2 a plain picture.
        imaging_test::WriteArgbPng(narrow + "anim/1.png", 8, 1, zim_test::Spelling("VIDEO - A"));
        imaging_test::WriteArgbPng(narrow + "anim/2.png", 2, 2, std::vector<uint32_t>(4, 0xFF336699u));
        return std::wstring(narrow.begin(), narrow.end());
    }();
    return folder;
}

// Reads every value of the track tree, so that nothing loaded goes unread.
double Walk(const ZimTrack& track) {
    double sum = track.begin + track.end + track.depth;
    for (const ZimKeyframe& k : track.keyframes) {
        sum += k.time + k.symbolId + k.interpolate + k.isLast + k.Kind();
        if (k.matrix) {
            sum += k.matrix->scaleX + k.matrix->translateY;
        }
        if (k.hasColorTransform) {
            sum += k.colorTransform.multipliers[3] + k.colorTransform.addends[3];
        }
    }
    for (const ZimTrack& child : track.children) {
        sum += Walk(child);
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring& folder = Folder();
    if (!fuzz::WriteScratchFile("anim.zim", data, size)) {
        return 0;
    }
    ZimReader reader;
    std::unique_ptr<ZimMovie> movie = reader.Load(folder, L"anim.zim");
    const float duration = ReadZimDuration(folder, L"anim.zim");

    float expected = -1.0f;
    if (movie && movie->root) {
        const float span = static_cast<float>(movie->root->end - movie->root->begin);
        expected = std::isfinite(span) ? span : -1.0f;
        volatile double sink = Walk(*movie->root);
        (void)sink;
    }
    // Skipping the pictures never changes the duration.
    if (!(duration == expected || (std::isnan(duration) && std::isnan(expected)))) {
        std::abort();
    }
    if (movie) {
        for (const auto& [id, symbol] : movie->symbols) {
            for (const ZimElement& element : symbol.elements) {
                const auto image = movie->images.find(element.id);
                if ((image != movie->images.end()) != (element.kind != kZimNoKind) ||
                    (image != movie->images.end() && ClassifyElementImage(image->second) != element.kind)) {
                    std::abort();
                }
            }
        }
    }

    // The input's own bytes as the pixels of a picture.
    ZimImage image;
    image.buffer.resize(size / 4);
    if (!image.buffer.empty()) {
        std::memcpy(image.buffer.data(), data, image.buffer.size() * 4);
    }
    image.width = image.stride = static_cast<int32_t>(image.buffer.size());
    image.height = 1;
    ClassifyElementImage(image);
    return 0;
}
