// Reads Zim animation files: the animated backgrounds and foregrounds of titles that the host's Zim
// effect plays. The system itself needs only an animation's duration (ReadZimDuration); the reader
// loads the whole structure all the same.
//
// The file: the magic 0xBABEB00B, a length (unused), then blocks of id, length and body: 1 the root
// track, 5 a symbol, 6 a colour, 7 two unused bytes, any other id skipped by its length. Numbers are
// little-endian. Bodies are read by their structure, not by their length fields.
//
// A file can come from anyone: every count, length and nesting level is checked against what the file
// still holds before anything is allocated, skipped or recursed into, and a file that fails a check is
// not loaded at all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/zim_movie.h"

class ZimReader {
public:
    // Larger files are not animations of ours and are not read.
    static constexpr uint64_t kMaxFileBytes = uint64_t{16} * 1024 * 1024;
    // Tracks nested deeper than this (the root counting 1) reject the file.
    static constexpr int kMaxTrackNesting = 64;

    // loadPictures false leaves the element pictures alone: no picture is opened or decoded, no
    // element gets a kind, and the movie holds no images. Everything else loads as usual.
    explicit ZimReader(bool loadPictures = true);

    // The file folder + fileName (folder ends with the path separator), owned by the caller; null when
    // it cannot be read or is not a well-formed Zim file. An element's picture is the file
    // <id>.png in the folder named after fileName without its extension, beside the file.
    std::unique_ptr<ZimMovie> Load(const std::wstring& folder, const std::wstring& fileName);

    // Whether the last load found a picture marking a video placeholder.
    bool HasVideoElements() const { return hasVideoElements; }

private:
    // The steps of a load; each reads at the cursor and throws when the file does not hold what it needs.
    ZimTrack ReadTrack(int nesting);
    void ReadKeyframes(int32_t count, std::vector<ZimKeyframe>& keyframes);
    ZimMatrix ReadMatrix();
    ZimColorTransform ReadColorTransform();
    ZimSymbol ReadSymbol();
    std::vector<ZimElement> ReadElements(int32_t count);

    // The kind of the element's picture, decoding each element id's picture at most once per load.
    int32_t ElementKind(int32_t id);
    bool LoadElementPicture(const std::wstring& path, ZimImage& image);
    // Whether a picture of that size fits what is left of the movie's picture budget.
    bool WithinPictureBudget(int width, int height) const;

    // Little-endian reads at the cursor.
    const unsigned char* Take(uint64_t bytes);
    uint64_t Remaining() const { return file.size() - position; }
    uint8_t U8();
    uint32_t U32();
    int32_t I32();
    float F32();
    double F64();
    // A count read from the file, with the fewest bytes one of its records takes.
    void CheckCount(int32_t count, uint64_t recordBytes) const;

    bool loadPictures;
    bool hasVideoElements = false;

    // Scratch state of one load.
    std::string file;
    uint64_t position = 0;
    std::wstring pictureFolder;
    ZimMovie* movie = nullptr;
    std::map<int32_t, int32_t> kindById;
    uint64_t picturePixels = 0;
};

// The duration of the animation folder + fileName in seconds (its root track's end - begin), or -1 when
// the file cannot be loaded, has no root track, or its span is not a finite number. The element pictures
// play no part in it and are not decoded.
float ReadZimDuration(const std::wstring& folder, const std::wstring& fileName);
