// Tiny media files made by the tests: an uncompressed YUV4MPEG2 video of a few 2 x 2 frames, and a PCM
// wave file (sound only).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace media_test {

// frames frames of 2 x 2 pixels at rateNum / rateDen frames per second.
inline bool WriteY4m(const std::string& path, int frames, int rateNum = 25, int rateDen = 1) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "YUV4MPEG2 W2 H2 F" << rateNum << ":" << rateDen << " Ip A1:1 C420jpeg\n";
    const std::string frame(4 + 1 + 1, '\x80'); // Y plane 2 x 2, then one U and one V sample
    for (int i = 0; i < frames; ++i) {
        out << "FRAME\n" << frame;
    }
    return static_cast<bool>(out);
}

// seconds of silence, 8000 samples per second, mono, 8 bits.
inline bool WriteWav(const std::string& path, double seconds) {
    const uint32_t samples = static_cast<uint32_t>(seconds * 8000);
    auto le32 = [](std::ofstream& o, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            o.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto le16 = [](std::ofstream& o, uint16_t v) {
        o.put(static_cast<char>(v & 0xFF));
        o.put(static_cast<char>(v >> 8));
    };
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "RIFF";
    le32(out, 36 + samples);
    out << "WAVEfmt ";
    le32(out, 16);
    le16(out, 1);    // PCM
    le16(out, 1);    // mono
    le32(out, 8000); // samples per second
    le32(out, 8000); // bytes per second
    le16(out, 1);    // block align
    le16(out, 8);    // bits
    out << "data";
    le32(out, samples);
    out << std::string(samples, '\x80');
    return static_cast<bool>(out);
}

} // namespace media_test
