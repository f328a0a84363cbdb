// Tiny media files made by the tests: uncompressed YUV4MPEG2 and AVI videos of a few 2 x 2 frames, a
// Matroska video whose length only the container gives, and a PCM wave file (sound only, or with a cover
// picture).
#pragma once

#include <cstdint>
#include <cstring>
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

namespace detail {

inline void Le16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Le32(std::string& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
inline void Be32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A RIFF chunk (padded to an even size) and a RIFF list.
inline std::string Chunk(const std::string& tag, const std::string& data) {
    std::string out = tag;
    Le32(out, static_cast<uint32_t>(data.size()));
    out += data;
    if (data.size() % 2 != 0) {
        out.push_back('\0');
    }
    return out;
}
inline std::string List(const std::string& kind, const std::string& data) {
    return Chunk("LIST", kind + data);
}

// A Matroska element: its ID's bytes, the size in eight bytes, the data.
inline std::string Ebml(const std::string& id, const std::string& data) {
    std::string out = id;
    out.push_back('\x01');
    for (int i = 6; i >= 0; --i) {
        out.push_back(static_cast<char>((static_cast<uint64_t>(data.size()) >> (8 * i)) & 0xFF));
    }
    return out + data;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

} // namespace detail

// seconds of silence, 8000 samples per second, mono, 8 bits. With cover, an ID3 tag before the samples
// carries a cover picture (a PNG the detector never decodes: its signature and a few bytes).
inline bool WriteWav(const std::string& path, double seconds, bool cover = false) {
    using namespace detail;
    const uint32_t samples = static_cast<uint32_t>(seconds * 8000);
    std::string format;
    Le16(format, 1);    // PCM
    Le16(format, 1);    // mono
    Le32(format, 8000); // samples per second
    Le32(format, 8000); // bytes per second
    Le16(format, 1);    // block align
    Le16(format, 8);    // bits
    std::string body = "WAVE" + Chunk("fmt ", format);
    if (cover) {
        const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0');
        // Text encoding, MIME type, picture type 3 (front cover), empty description, the picture.
        const std::string apic = std::string(1, '\0') + "image/png" + std::string(1, '\0') + "\x03" +
                                 std::string(1, '\0') + picture;
        std::string frame = "APIC";
        Be32(frame, static_cast<uint32_t>(apic.size()));
        frame += std::string(2, '\0') + apic; // no frame flags
        std::string tag("ID3\x03\0\0", 6);    // version 2.3, no flags
        const auto size = static_cast<uint32_t>(frame.size());
        for (int shift : {21, 14, 7, 0}) {
            tag.push_back(static_cast<char>((size >> shift) & 0x7F)); // seven bits a byte
        }
        body += Chunk("id3 ", tag + frame);
    }
    body += Chunk("data", std::string(samples, '\x80'));
    std::string file = "RIFF";
    Le32(file, static_cast<uint32_t>(body.size()));
    return WriteBytes(path, file + body);
}

// An AVI of frames uncompressed 2 x 2 frames at 25 per second. finished: as a finished recording is,
// the stream's header giving its length and an index after the frames. Else as a recording stopped
// before its end leaves it: the main header promises the frames, the stream's header still says 0 and
// no index follows them.
inline bool WriteAvi(const std::string& path, int frames, bool finished = true) {
    using namespace detail;
    const uint32_t count = static_cast<uint32_t>(frames);
    const std::string frame(16, '\x80'); // two rows of two 24-bit pixels, each row padded to 8 bytes
    std::string main;
    for (uint32_t v : {40000u, 0u, 0u, 0x10u, count, 0u, 1u, 16u, 2u, 2u, 0u, 0u, 0u, 0u}) {
        Le32(main, v); // 40000 us a frame, index flag, frames, 1 stream, buffer, 2 x 2
    }
    std::string stream = "vidsDIB ";
    for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, finished ? count : 0u, 16u, 0xFFFFFFFFu, 0u}) {
        Le32(stream, v); // flags, priority and language, initial frames, scale 1, rate 25, start, length,
                         // buffer, quality, sample size
    }
    for (uint32_t v : {0u, 0u, 2u, 2u}) {
        Le16(stream, v); // frame rectangle
    }
    std::string bitmap;
    for (uint32_t v : {40u, 2u, 2u}) {
        Le32(bitmap, v);
    }
    Le16(bitmap, 1);  // planes
    Le16(bitmap, 24); // bits
    for (uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u}) {
        Le32(bitmap, v);
    }
    const std::string header =
        List("hdrl", Chunk("avih", main) + List("strl", Chunk("strh", stream) + Chunk("strf", bitmap)));
    std::string movie;
    std::string index;
    for (uint32_t i = 0; i < count; ++i) {
        index += "00db";
        for (uint32_t v : {0x10u, 4 + i * 24, 16u}) {
            Le32(index, v); // key frame, offset from the list's kind, size
        }
        movie += Chunk("00db", frame);
    }
    const std::string body = "AVI " + header + List("movi", movie) + (finished ? Chunk("idx1", index) : "");
    std::string file = "RIFF";
    Le32(file, static_cast<uint32_t>(body.size()));
    return WriteBytes(path, file + body);
}

// A Matroska file of one 2 x 2 Motion JPEG video track and one block, whose length in seconds only the
// segment's information gives: the track has none of its own.
inline bool WriteMatroska(const std::string& path, double seconds) {
    using namespace detail;
    const auto u8 = [](unsigned v) { return std::string(1, static_cast<char>(v)); };
    const std::string header =
        Ebml("\x1a\x45\xdf\xa3", Ebml("\x42\x86", u8(1)) + Ebml("\x42\xf7", u8(1)) + Ebml("\x42\xf2", u8(4)) +
                                     Ebml("\x42\xf3", u8(8)) + Ebml("\x42\x82", "matroska") +
                                     Ebml("\x42\x87", u8(4)) + Ebml("\x42\x85", u8(2)));
    // Duration is a big-endian double in units of the timecode scale (1 ms).
    const double milliseconds = seconds * 1000;
    uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof bits);
    std::string duration;
    for (int i = 7; i >= 0; --i) {
        duration.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    const std::string info = Ebml("\x15\x49\xa9\x66", Ebml("\x2a\xd7\xb1", std::string("\x0f\x42\x40", 3)) +
                                                          Ebml("\x44\x89", duration));
    const std::string video = Ebml("\xe0", Ebml("\xb0", u8(2)) + Ebml("\xba", u8(2)));
    const std::string track = Ebml("\xae", Ebml("\xd7", u8(1)) + Ebml("\x73\xc5", u8(1)) +
                                               Ebml("\x83", u8(1)) + Ebml("\x86", "V_MJPEG") + video);
    // One simple block of track 1 at time 0, a key frame, holding an empty JPEG.
    const std::string block = std::string("\x81\0\0\x80", 4) + "\xff\xd8\xff\xd9";
    const std::string cluster =
        Ebml("\x1f\x43\xb6\x75", Ebml("\xe7", std::string(1, '\0')) + Ebml("\xa3", block));
    return WriteBytes(path,
                      header + Ebml("\x18\x53\x80\x67", info + Ebml("\x16\x54\xae\x6b", track) + cluster));
}

} // namespace media_test
