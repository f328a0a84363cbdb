// The virtual source: every usable piece of every video and the chosen photos laid end to end on one
// time axis (virtual time, seconds from 0), with the host's descriptors mapped onto it. The placement
// chooses ranges on this axis; the media selection maps them back to items and source times.
#pragma once

#include <cstdint>
#include <vector>

#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/video_shots.h"

namespace constr {

// A video piece keeps this much clear of a shot boundary on either side (seconds).
inline constexpr float kShotBoundaryMargin = 0.1f;
// A stretch of video this long or shorter gives no piece (seconds).
inline constexpr float kMinPieceLength = 0.11f;

class VideoVirtualSrc {
public:
    VideoVirtualSrc() = default;
    virtual ~VideoVirtualSrc() = default;

    // Rebuilds everything from the host's data. photos holds one host item index per photo appearance;
    // maxPiece is the target maximum piece length, photoDuration the virtual length of a photo piece,
    // loops (at least 1) how often the item list is laid down, interleave whether photos are spread
    // among the video pieces (else laid in item order). Changes the host's current item. Throws the
    // integer 0 when no piece results.
    void Build(const VideoDataRef& video, float shuffle, const std::vector<int32_t>& photos, float maxPiece,
               float photoDuration, int32_t loops, bool interleave);

    // virtualEnd of the last piece; 0 before a successful Build.
    float TotalLength() const;
    // The inner piece boundaries: virtualEnd of every piece but the last.
    void PieceEnds(std::vector<float>& out) const;
    // The first piece whose virtualEnd is later than t; at or past the end, the last piece (-1 when
    // there is none).
    int32_t PieceIndexAt(float t) const;
    // virtualEnd of PieceIndexAt(t); 0 when there is no piece.
    float PieceEndAt(float t) const;
    // True when a photo piece holds t strictly inside.
    bool IsPhotoAt(float t) const;
    void GetDescriptorTrack(std::vector<float>& times, std::vector<VideoDescriptor>& descriptors) const;
    // Appends the host's highlights in virtual time and a zero-length range in the middle of every
    // photo piece, then sorts out by start, then end. Changes the host's current item.
    void VirtualHighlights(std::vector<FloatPair>& out);
    // Turns a segment in virtual time into a media assignment of the piece that holds its start.
    void MapToSource(CutSegment& segment) const;
    // A source time of piece k in virtual time.
    float ToVirtualTime(float t, int32_t k) const;

    const std::vector<VideoShots>& Pieces() const { return pieces_; }

private:
    void AddItemPieces(int32_t item, float maxPiece, float& virtualTime);
    void InterleavePhotos(std::vector<int32_t> photos, float photoDuration, float shuffle, int32_t loops,
                          bool firstIsPhoto, bool lastIsPhoto);
    void MergePieces();
    void BuildDescriptorTracks();
    int32_t ItemCount();

    VideoDataRef video_;
    std::vector<VideoShots> pieces_;
    std::vector<SliceRef> slices_;
    std::vector<VideoDescriptor> descriptors_;
    std::vector<float> times_;
};

} // namespace constr
