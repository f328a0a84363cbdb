#include "effects/zim_image.h"

#include <cstring>

int ClassifyElementImage(const ZimImage& image) {
    constexpr size_t kPixels = 8;
    if (image.buffer.size() < kPixels) {
        return kZimPlainPicture;
    }
    // Red, green and blue of each pixel in turn; alpha plays no part.
    char text[kPixels * 3 + 1];
    for (size_t i = 0; i < kPixels; ++i) {
        const uint32_t pixel = image.buffer[i];
        text[3 * i] = static_cast<char>((pixel >> 16) & 0xFF);
        text[3 * i + 1] = static_cast<char>((pixel >> 8) & 0xFF);
        text[3 * i + 2] = static_cast<char>(pixel & 0xFF);
    }
    text[kPixels * 3] = '\0';
    // The marker must end with a 0 byte; whatever follows it does not count.
    static constexpr struct {
        const char* marker;
        int kind;
    } kMarkers[] = {{"MASKED-VIDEO-A", kZimMaskedVideoA},
                    {"MASKED-VIDEO-B", kZimMaskedVideoB},
                    {"VIDEO - A", kZimVideoA},
                    {"VIDEO - B", kZimVideoB}};
    for (const auto& m : kMarkers) {
        if (std::strcmp(text, m.marker) == 0) {
            return m.kind;
        }
    }
    return kZimPlainPicture;
}
