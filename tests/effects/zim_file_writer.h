// Writers of Zim animation files for tests: each function gives the bytes of one part of the format,
// little-endian, so a test spells out the file it reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zim_test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void PutI32(Bytes& out, int32_t v) {
    Put(out, static_cast<uint32_t>(v));
}
inline void PutF32(Bytes& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put(out, bits);
}
inline void PutF64(Bytes& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put(out, static_cast<uint32_t>(bits));
    Put(out, static_cast<uint32_t>(bits >> 32));
}
inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        Append(out, p);
    }
    return out;
}

// The magic and the (unused) length.
inline Bytes Header(uint32_t magic = 0xBABEB00B) {
    Bytes out;
    Put(out, magic);
    Put(out, 0);
    return out;
}

// Id, length and body: the shape of blocks, keyframes and keyframe sub-records.
inline Bytes Record(uint32_t id, uint32_t length, const Bytes& body) {
    Bytes out;
    Put(out, id);
    Put(out, length);
    Append(out, body);
    return out;
}

// A block: id, length (the body's size unless given), body.
inline Bytes Block(uint32_t id, const Bytes& body, std::optional<uint32_t> length = std::nullopt) {
    return Record(id, length.value_or(static_cast<uint32_t>(body.size())), body);
}

inline Bytes Matrix(double sx, double sy, double r0, double r1, double tx, double ty) {
    Bytes out;
    for (double v : {sx, sy, r0, r1, tx, ty}) {
        PutF64(out, v);
    }
    return out;
}

inline Bytes ColorTransform(std::initializer_list<float> multipliers,
                            std::initializer_list<int32_t> addends) {
    Bytes out;
    for (float m : multipliers) {
        PutF32(out, m);
    }
    for (int32_t a : addends) {
        PutI32(out, a);
    }
    return out;
}

// A keyframe's sub-record: id, length (the body's size unless given), body.
inline Bytes SubRecord(int32_t id, const Bytes& body, std::optional<int32_t> length = std::nullopt) {
    return Record(static_cast<uint32_t>(id),
                  static_cast<uint32_t>(length.value_or(static_cast<int32_t>(body.size()))), body);
}

// A keyframe record; its body length covers the fixed fields and the sub-records unless given.
inline Bytes Keyframe(double time, int32_t symbol, const Bytes& subRecords = {}, bool interpolate = false,
                      bool last = false, std::optional<int32_t> bodyLength = std::nullopt) {
    Bytes body;
    PutF64(body, time);
    PutI32(body, symbol);
    body.push_back(interpolate ? 1 : 0);
    body.push_back(last ? 1 : 0);
    Append(body, subRecords);
    // 77: the record id, which the reader ignores.
    return Record(77, static_cast<uint32_t>(bodyLength.value_or(static_cast<int32_t>(body.size()))), body);
}

// A track record; the counts are those of the lists unless given.
inline Bytes Track(double begin, double end, const std::vector<Bytes>& keyframes = {},
                   const std::vector<Bytes>& children = {}, int32_t depth = 0,
                   std::optional<int32_t> keyframeCount = std::nullopt,
                   std::optional<int32_t> childCount = std::nullopt) {
    Bytes out;
    PutI32(out, depth);
    PutF64(out, begin);
    PutF64(out, end);
    PutI32(out, keyframeCount.value_or(static_cast<int32_t>(keyframes.size())));
    for (const Bytes& k : keyframes) {
        Append(out, k);
    }
    PutI32(out, childCount.value_or(static_cast<int32_t>(children.size())));
    for (const Bytes& c : children) {
        Append(out, c);
    }
    return out;
}

struct Element {
    int32_t id;
    double translateX;
};

// A symbol record; the element count is that of the list unless given.
inline Bytes Symbol(int32_t id, const std::vector<Element>& elements,
                    std::optional<int32_t> elementCount = std::nullopt) {
    Bytes out;
    PutI32(out, id);
    for (double b : {-1.0, -2.0, 3.0, 4.0}) {
        PutF64(out, b);
    }
    PutI32(out, elementCount.value_or(static_cast<int32_t>(elements.size())));
    for (const Element& e : elements) {
        PutI32(out, e.id);
        Append(out, Matrix(1, 1, 0, 0, e.translateX, 0));
    }
    return out;
}

// A whole file: header, then the blocks.
inline Bytes File(std::initializer_list<Bytes> blocks) {
    Bytes out = Header();
    for (const Bytes& b : blocks) {
        Append(out, b);
    }
    return out;
}

// A root track from begin to end with a chain of children below it, levels tracks in all (1: the root
// alone). A track without keyframes ends with its children, so the chain is its headers in a row.
inline Bytes NestedTracks(int levels, double begin = 0.0, double end = 1.0) {
    Bytes out;
    for (int i = 1; i < levels; ++i) {
        PutI32(out, i);
        PutF64(out, begin);
        PutF64(out, end);
        PutI32(out, 0);
        PutI32(out, 1);
    }
    Append(out, Track(begin, end, {}, {}, levels));
    return out;
}

// The ARGB pixels of an element picture whose red, green and blue bytes spell text, then zero bytes
// (eight pixels unless given, as placeholder markers take); alpha as given.
inline std::vector<uint32_t> Spelling(const std::string& text, uint32_t alpha = 0xFF, size_t pixels = 8) {
    std::string bytes = text;
    bytes.resize(pixels * 3, '\0');
    std::vector<uint32_t> argb;
    for (size_t i = 0; i < pixels; ++i) {
        argb.push_back(alpha << 24 | uint32_t{static_cast<uint8_t>(bytes[3 * i])} << 16 |
                       uint32_t{static_cast<uint8_t>(bytes[3 * i + 1])} << 8 |
                       static_cast<uint8_t>(bytes[3 * i + 2]));
    }
    return argb;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace zim_test
