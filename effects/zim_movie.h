// A Zim animation as loaded from its file: a tree of tracks with timed keyframes, symbols built of
// positioned elements, and the elements' pictures. Plain records, owned by value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "effects/zim_image.h"

// Scale, rotate-skew and translate of a 2-D affine transform, in file order.
struct ZimMatrix {
    double scaleX = 0.0;
    double scaleY = 0.0;
    double rotateSkew0 = 0.0;
    double rotateSkew1 = 0.0;
    double translateX = 0.0;
    double translateY = 0.0;
};

// One multiplier and one addend per colour channel, in the file's channel order.
struct ZimColorTransform {
    float multipliers[4] = {};
    int32_t addends[4] = {};
};

// What the records of a movie have in common: each answers its kind.
struct ZimRecord {
    virtual ~ZimRecord() = default;
    virtual int Kind() const { return 0; }
};

struct ZimKeyframe : ZimRecord {
    int Kind() const override { return 2; }

    double time = 0.0; // seconds
    int32_t symbolId = 0;
    bool interpolate = false;
    bool isLast = false;
    std::optional<ZimMatrix> matrix; // present when the keyframe has one
    ZimColorTransform colorTransform;
    bool hasColorTransform = false;
};

struct ZimTrack {
    int32_t depth = 0;
    double begin = 0.0;                 // seconds
    double end = 0.0;                   // seconds
    std::vector<ZimTrack> children;     // in file order
    std::vector<ZimKeyframe> keyframes; // in file order
};

// An element's kind when it has no picture to tell it.
inline constexpr int32_t kZimNoKind = -1;

struct ZimElement {
    int32_t id = 0;
    ZimMatrix matrix;
    int32_t kind = kZimNoKind; // ClassifyElementImage of its picture, when it has one
};

struct ZimSymbol {
    int32_t id = 0;
    double bounds[4] = {};
    std::vector<ZimElement> elements;
};

struct ZimMovie {
    std::unique_ptr<ZimTrack> root;       // absent when the file has no root track
    std::map<int32_t, ZimSymbol> symbols; // the first symbol of each id
    std::map<int32_t, ZimImage> images;   // the element pictures found, by element id
    uint32_t colour = 0;                  // of the last colour block
};
