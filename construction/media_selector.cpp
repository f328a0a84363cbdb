/*
 * Carries out the media selection: AssignMedia counts photo slots, chooses the photos, builds the
 * virtual source, lets PartitionStrategy4 place the requests, then merges, splits, re-times, marks
 * stills and merges same-photo runs, in that order, before mapping every request to its media. The
 * cut and request lists stay parallel by index, with parentIndex as the link: MergeRuns and
 * RetimeSplit renumber it to each entry's new position, and SplitAtShotEnds gives every piece its
 * request's index so that RetimeSplit can group the pieces. MakeWantedDescriptor gives the
 * placement each segment's wanted values from the configured patterns, curves and random ranges.
 */
#include "construction/media_selector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "construction/partition_strategy4.h"
#include "construction/repetitions.h"
#include "construction/smart_pic.h"

namespace constr {

namespace {

// The share of the music the photos get never falls below this, whatever the video could fill.
constexpr float kPhotoShareFloor = 0.5f;

// One value of a wanted descriptor: the curve at the level when it has points, else the pattern at the
// segment index, else unset.
float WantedValue(const TransferCurve<float>& curve, const std::vector<float>& pattern, float level,
                  int32_t segmentIndex) {
    float value = -1.0f;
    // The curve takes precedence; the pattern is used only when the lookup fails.
    if (curve.Lookup(level, value)) {
        return value;
    }
    if (pattern.empty()) {
        return -1.0f;
    }
    // The pattern repeats over the segments: with three values, segment 7 gets pattern[1].
    return pattern[static_cast<uint32_t>(segmentIndex) % pattern.size()];
}

// Joins segment i with the ones after it while the last one joined is flagged; the joined segments'
// lengths are added to the end of the first. Every parentIndex becomes the new index.
void MergeRuns(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests,
               const std::vector<bool>& flags) {
    // Only the common length is walked, and flags missing past the end count as unset. With flags
    // {true, true, false} and cuts [0,2], [2,5], [5,9], the result is the single cut [0,9].
    const size_t n = std::min(cuts.size(), requests.size());
    std::vector<CutSegment> newCuts, newRequests;
    for (size_t i = 0; i < n;) {
        CutSegment cut = cuts[i];
        CutSegment request = requests[i];
        size_t last = i;
        while (last + 1 < n && last < flags.size() && flags[last]) {
            ++last;
            cut.end += cuts[last].end - cuts[last].start;
            request.end += requests[last].end - requests[last].start;
        }
        // Renumbering to the new position is what lets SplitAtShotEnds and RetimeSplit group
        // pieces by cut.
        cut.parentIndex = request.parentIndex = static_cast<int32_t>(newCuts.size());
        newCuts.push_back(cut);
        newRequests.push_back(request);
        i = last + 1;
    }
    cuts = std::move(newCuts);
    requests = std::move(newRequests);
}

} // namespace

MediaSelector::MediaSelector() : source_(std::make_shared<VideoVirtualSrc>()) {}

MediaSelector::~MediaSelector() = default;

void MediaSelector::SetRandomRanges(const float* values, int count) {
    // A negative count gives an empty list instead of an invalid range.
    randomRanges_.assign(values, values + std::max(count, 0));
}

void MediaSelector::SetPatternA(const float* values, int count) {
    patternA_.assign(values, values + std::max(count, 0));
}

void MediaSelector::SetCurveA(const CurvePoint<float>* points, int count) {
    // Points add to the ones already there; a count of 0 or less adds nothing.
    for (int i = 0; i < count; ++i) {
        curveA_.AddPoint(points[i].key, points[i].value);
    }
}

void MediaSelector::SetPatternB(const float* values, int count) {
    patternB_.assign(values, values + std::max(count, 0));
}

void MediaSelector::Bind(IZTAppInfo* appInfo, const MusicDataRef& music, const VideoDataRef& video) {
    appInfo_ = appInfo;
    music_ = music;
    video_ = video;
}

void MediaSelector::MakeWantedDescriptor(SliceRef& out, float level, int32_t segmentIndex) {
    // Without a host factory there is no slice: the segment then wants nothing in particular.
    out.Create();
    // The pair starts unset and stays so unless exactly four ranges are configured.
    out.SetRandomPair(-1.0f, -1.0f);
    if (randomRanges_.size() == 4) {
        const float low1 = randomRanges_[0], low2 = randomRanges_[1];
        const float high1 = randomRanges_[2], high2 = randomRanges_[3];
        // A value is drawn only when both ends of its range are non-negative: {0.2, -1, 0.8, 0.5}
        // draws a in [0.2, 0.8] and leaves b at -1.
        const float a = low1 >= 0.0f && high1 >= 0.0f ? random_.Uniform(low1, high1) : -1.0f;
        const float b = low2 >= 0.0f && high2 >= 0.0f ? random_.Uniform(low2, high2) : -1.0f;
        out.SetRandomPair(a, b);
    }
    out.SetValueA(WantedValue(curveA_, patternA_, level, segmentIndex));
    out.SetValueB(WantedValue(curveB_, patternB_, level, segmentIndex));
    out.SetValueC(-1.0f);
}

int MediaSelector::PhotoSlotCount(float musicDuration, float photoShareFloor, int repetitions,
                                  double videoWeight, float perPhotoDuration) {
    const float m = musicDuration;
    const float p = perPhotoDuration;
    const int photoCount = video_.GetPhotoCount();
    // The negated comparisons also turn away NaN, and they guard the divisions by m and p below.
    if (!(m > 0.0f) || !(p > 0.0f) || photoCount <= 0 || repetitions <= 0) {
        return 0;
    }
    const float r = static_cast<float>(repetitions);
    const float v = video_.GetTotalVideoDuration();
    const float k = static_cast<float>(photoCount);
    const float photoShare = k * r * p / m;
    const float videoRest = static_cast<float>(1.0 - static_cast<double>(r * v) * videoWeight / m);
    const float share = std::min(photoShare, std::max(photoShareFloor, videoRest));
    // With m 60, p 3, 10 photos, one repetition, 45 s of video and weight 1: photoShare 0.5,
    // videoRest 0.25, share min(0.5, max(0.5, 0.25)) = 0.5, slots ceil(29.99 / 3) = 10. The 0.01
    // keeps a product that lands on a multiple of p, or just above it by float error, from getting
    // an extra slot.
    const float slots = std::ceil((share * m - 0.01f) / p);
    // Never more appearances than the photos make with every repetition.
    const double most = static_cast<double>(photoCount) * repetitions;
    if (!(slots > 0.0f)) {
        return 0;
    }
    // The 1e9 cap keeps the conversion to int in range.
    return static_cast<int>(std::min(static_cast<double>(slots), std::min(most, 1e9)));
}

void MediaSelector::ChoosePhotos(int slots, int repetitions, std::vector<int32_t>& out) {
    out.clear();
    std::vector<PhotoRecord> photos;
    const int items = video_.GetItemCount();
    for (int i = 0; i < items; ++i) {
        if (!video_.IsVideo(i)) {
            // The item is selected first because GetFileName reads the current item.
            video_.SelectItem(i);
            photos.push_back({video_.GetFileName(), i});
        }
    }
    const int n = static_cast<int>(photos.size());
    int k = slots;
    // Once k is at most n it stays, so every later repetition would make the same selection again: it
    // is made once, and every photo file is read once.
    std::vector<int32_t> chosen;
    bool selected = false;
    for (int rep = 0; rep < repetitions; ++rep) {
        // With 4 photos, 10 slots and 3 repetitions: the first two repetitions take all 4 (k goes
        // 10, 6, 2), and the third takes the 2 that SmartPic picks, 10 in all.
        if (k >= n) {
            for (const PhotoRecord& photo : photos) {
                out.push_back(photo.index);
            }
            if (k > n) {
                k -= n;
            }
        } else {
            if (!selected) {
                SmartPic().Select(chosen, k, photos, appInfo_);
                selected = true;
            }
            out.insert(out.end(), chosen.begin(), chosen.end());
        }
    }
}

void MediaSelector::BuildVirtualSource(const std::vector<int32_t>& photos, float maxPiece,
                                       float photoDuration, int loops, bool interleave) {
    // shuffle_ is passed to the build here, so SetShuffle must come before AssignMedia to take
    // effect.
    source_->Build(video_, shuffle_, photos, maxPiece, photoDuration, loops, interleave);
}

void MediaSelector::MergeFlagged(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests,
                                 const std::vector<bool>& flags) {
    MergeRuns(cuts, requests, flags);
}

void MediaSelector::MergeSamePhoto(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests) const {
    std::vector<bool> flags(requests.size(), false);
    // Each flag compares a request with the next one, so the last flag stays false.
    for (size_t i = 0; i + 1 < requests.size(); ++i) {
        const float here = (requests[i].start + requests[i].end) / 2.0f;
        const float next = (requests[i + 1].start + requests[i + 1].end) / 2.0f;
        flags[i] = source_->IsPhotoAt(here) && source_->IsPhotoAt(next) &&
                   source_->PieceIndexAt(here) == source_->PieceIndexAt(next);
    }
    MergeRuns(cuts, requests, flags);
}

void MediaSelector::SplitAtShotEnds(std::vector<CutSegment>& requests) const {
    const float total = source_->TotalLength();
    std::vector<CutSegment> pieces;
    for (const CutSegment& request : requests) {
        const float length = request.end - request.start;
        float t = request.start;
        // A request placed past the end of the source is moved back onto it.
        if (t + length > total) {
            t = std::max(0.0f, total - length);
        }
        float r = length;
        // Pieces are cut until at most a fifth of the request remains: a 5 s request whose piece
        // ends 4.2 s after its start gives one 4.2 s piece and drops the 0.8 s left. A zero-length
        // request gives no piece, and RetimeSplit then drops its cut.
        while (static_cast<double>(r) > 0.2 * static_cast<double>(length)) {
            const float toEnd = source_->PieceEndAt(t) - t;
            const float step = toEnd < r ? toEnd : r;
            if (!(step > 0.0f)) {
                // Nothing of the source is left after t.
                break;
            }
            CutSegment piece(t, step, -1);
            piece.parentIndex = request.parentIndex;
            pieces.push_back(piece);
            t = piece.end;
            r -= step;
        }
    }
    requests = std::move(pieces);
}

void MediaSelector::RetimeSplit(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests) {
    std::vector<CutSegment> newCuts, newRequests;
    // j only moves forward, so the requests must be ordered by parentIndex, as SplitAtShotEnds
    // leaves them.
    size_t j = 0;
    for (size_t c = 0; c < cuts.size(); ++c) {
        const auto cutIndex = static_cast<int32_t>(c);
        // Pieces whose cut is gone have no music time to play in.
        while (j < requests.size() && requests[j].parentIndex < cutIndex) {
            ++j;
        }
        const size_t first = j;
        float sum = 0.0f;
        while (j < requests.size() && requests[j].parentIndex == cutIndex) {
            sum += requests[j].end - requests[j].start;
            ++j;
        }
        if (!(sum > 0.0f)) {
            // A cut without material disappears.
            continue;
        }
        const float cutLength = cuts[c].end - cuts[c].start;
        float position = cuts[c].start;
        for (size_t k = first; k < j; ++k) {
            CutSegment piece = cuts[c];
            piece.start = position;
            // A cut [10,16] with pieces of lengths 1 and 2 becomes [10,12] and [12,16].
            piece.end = position + cutLength * (requests[k].end - requests[k].start) / sum;
            position = piece.end;
            newCuts.push_back(piece);
            newRequests.push_back(requests[k]);
            // Each new request points at the cut pushed at the same position, so both lists come
            // out the same length.
            newRequests.back().parentIndex = static_cast<int32_t>(newRequests.size() - 1);
        }
    }
    cuts = std::move(newCuts);
    requests = std::move(newRequests);
}

void MediaSelector::AssignMedia(std::vector<CutSegment>& cuts, std::vector<CutSegment>& requests,
                                double videoWeight, float availableLength, float perPhotoDuration,
                                uint32_t userPrefFlags) {
    if (cuts.empty()) {
        // No segment to fill.
        return;
    }
    // Every step below relies on the lists lining up by index.
    if (requests.size() != cuts.size()) {
        throw std::invalid_argument("one source request per cut");
    }
    const float musicDuration = music_.GetDuration();
    const int repetitions = Repetitions(musicDuration, availableLength);
    const int n = static_cast<int>(cuts.size());

    std::vector<int32_t> photos;
    const int slots =
        PhotoSlotCount(musicDuration, kPhotoShareFloor, repetitions, videoWeight, perPhotoDuration);
    // With no slots, the photo list stays empty and the source is built from the video alone.
    if (slots != 0) {
        ChoosePhotos(slots, repetitions, photos);
    }
    const float videoDuration = video_.GetTotalVideoDuration();
    const float photoCount = static_cast<float>(video_.GetPhotoCount());
    // n is at least 1 here, so the divisor is never 0: 1 cut gives 1 and 4 cuts give 6. With one
    // repetition, 45 s of video, 10 photos of 3 s and weight 1, maxPiece is 75 / 6 = 12.5.
    const int divisor = static_cast<int>(n * 1.5);
    const float maxPiece = static_cast<float>(
        repetitions * (videoDuration + photoCount * perPhotoDuration / videoWeight) / divisor);
    // Without kPrefPhotoOrder, photos are always interleaved.
    const bool interleave =
        (userPrefFlags & kPrefPhotoOrder) ? (userPrefFlags & kPrefPhotoInterleave) != 0 : true;
    BuildVirtualSource(photos, maxPiece, static_cast<float>(perPhotoDuration / videoWeight), repetitions,
                       interleave);

    std::vector<bool> adjacency;
    PartitionStrategy4().Partition(*this, video_, music_, source_, musicDuration, cuts, requests, adjacency);
    // The joins follow the adjacency that the partition reports, before any splitting changes the
    // indices.
    MergeFlagged(cuts, requests, adjacency);
    SplitAtShotEnds(requests);
    RetimeSplit(cuts, requests);
    for (size_t i = 0; i < requests.size(); ++i) {
        // The still flag is read at the request's middle in virtual time. It and MergeSamePhoto
        // must both run before MapToSource turns requests into source times.
        const bool still = source_->IsPhotoAt((requests[i].start + requests[i].end) / 2.0f);
        cuts[i].isStill = requests[i].isStill = still;
    }
    MergeSamePhoto(cuts, requests);
    for (CutSegment& request : requests) {
        source_->MapToSource(request);
    }
}

} // namespace constr
