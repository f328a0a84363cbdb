// The media selection: which material plays under every music segment. It chooses the photos, lays the
// virtual source, lets the placement put every source request on it, joins segments that play
// consecutive material, splits them at the ends of the source's pieces, re-times the cut list to match,
// marks and joins photo segments, and finally turns every request into a piece of a video or a photo.
// The series configuration steers the placement through the wanted values of every segment.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "api/host_interfaces.h"
#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/transfer_curve.h"
#include "construction/video_virtual_src.h"
#include "construction/wanted_descriptor_maker.h"
#include "support/random_source.h"

namespace constr {

// User-preference bits of the photo placement: with kPrefPhotoOrder set, kPrefPhotoInterleave decides
// whether photos are spread among the video pieces; without it they always are.
inline constexpr uint32_t kPrefPhotoInterleave = 0x40;
inline constexpr uint32_t kPrefPhotoOrder = 0x800;

class MediaSelector : public WantedDescriptorMaker {
public:
    // Draws the random source's seeds from the C runtime generator.
    MediaSelector();
    ~MediaSelector() override;
    MediaSelector(const MediaSelector&) = delete;
    MediaSelector& operator=(const MediaSelector&) = delete;

    // A new host slice with the wanted values of one segment: the random pair from the random ranges,
    // A and B from their curve at the level or else their pattern at the segment index, C unset (-1).
    void MakeWantedDescriptor(SliceRef& out, float level, int32_t segmentIndex) override;
    // {low1, low2, high1, high2}: the ranges of the two random wanted values, -1 marking an unused end.
    // Only a list of exactly four values is used.
    virtual void SetRandomRanges(const float* values, int count);
    virtual void SetPatternA(const float* values, int count);
    // Adds (level, value) points to the curve of value A.
    virtual void SetCurveA(const CurvePoint<float>* points, int count);
    virtual void SetPatternB(const float* values, int count);

    void SetShuffle(float level) { shuffle_ = level; }
    float GetShuffle() const { return shuffle_; }
    // The host's data for the coming construction; appInfo is not referenced.
    void Bind(IZTAppInfo* appInfo, const MusicDataRef& music, const VideoDataRef& video);

    // The number of photo appearances the production should have: the part of the music the video
    // leaves, at least photoShareFloor of it, at most what the photos fill with each of the repetitions.
    // 0 without music or without a photo length.
    int PhotoSlotCount(float musicDuration, float photoShareFloor, int repetitions, double videoWeight,
                       float perPhotoDuration);
    // Rewrites the cut list (music time) and the source requests (start 0, end the source length each
    // cut needs) into parallel lists: every request becomes a piece of a video or a photo (source times,
    // still flag, media index, item kind) and every parentIndex its own index. Nothing changes without
    // cuts. Passes on CancelException, InsufficientDiskSpaceError and the integer of an empty source.
    void AssignMedia(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests, double videoWeight,
                     float availableLength, float perPhotoDuration, uint32_t userPrefFlags);

    std::shared_ptr<VideoVirtualSrc> GetVirtualSource() const { return source_; }
    void BuildVirtualSource(const std::vector<int32_t>& photos, float maxPiece, float photoDuration,
                            int loops, bool interleave);

    const std::vector<float>& PatternA() const { return patternA_; }
    const std::vector<float>& PatternB() const { return patternB_; }
    const std::vector<float>& RandomRanges() const { return randomRanges_; }
    const TransferCurve<float>& CurveA() const { return curveA_; }

    // The steps of AssignMedia, exposed for their own checks.
    // The photo list for the virtual source: slots appearances over the repetitions. A choice among
    // the photos is made once, whatever the repetitions, so each photo file is read at most once.
    void ChoosePhotos(int slots, int repetitions, std::vector<int32_t>& out);
    // Joins every segment whose flag is set with the next one.
    static void MergeFlagged(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests,
                             const std::vector<bool>& flags);
    // Joins consecutive requests whose middles lie in one photo piece of the virtual source.
    void MergeSamePhoto(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests) const;
    // Cuts every request (virtual time) at the ends of the source's pieces; a last bit of at most a
    // fifth of the request is dropped.
    void SplitAtShotEnds(std::vector<CutSegment>& requests) const;
    // Shares each cut's music time among the pieces of its request, in proportion to their lengths.
    static void RetimeSplit(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests);

private:
    float shuffle_ = 0;
    std::shared_ptr<VideoVirtualSrc> source_;
    MusicDataRef music_;
    VideoDataRef video_;
    std::vector<float> patternA_;
    TransferCurve<float> curveA_{true};
    std::vector<float> patternB_;
    TransferCurve<float> curveB_{true};
    std::vector<float> randomRanges_;
    RandomSource random_;
    IZTAppInfo* appInfo_ = nullptr;
};

} // namespace constr
