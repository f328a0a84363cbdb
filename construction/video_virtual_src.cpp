/*
 * Builds the virtual source from the host's data. Each video item is cut into pieces at shot
 * boundaries (with margins) and at even splits of long stretches, within its usable ranges and not
 * inside highlights. Photos are either laid in item order or spread among the video pieces
 * afterwards. The pieces are then passed to BoundedShuffle, given consecutive virtual times from
 * 0, and neighbours that continue the same footage are merged. Descriptor tracks are then built
 * from each item's slices. The query methods map virtual time back to pieces and source time, and
 * read pieces_ as the last Build left it.
 */
#include "construction/video_virtual_src.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "construction/bounded_shuffle.h"

namespace constr {

namespace {

// Bounds against host data that would ask for endless subdivision or repetition.
constexpr int64_t kMaxSubdivisions = 10000;
// kMaxPieces stops the pass, item and piece loops once pieces_ reaches it; kMaxSubdivisions caps
// how many equal parts one stretch is cut into.
constexpr size_t kMaxPieces = 1000000;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int64_t TruncToInt64(double value) {
    // Only NaN compares unequal to itself.
    if (!(value == value)) {
        return 0;
    }
    // Clamping below the int64 limit keeps the cast defined, also for infinities.
    constexpr double limit = 9.0e18;
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

// Drops NaN and infinities, then sorts ascending; duplicates stay.
void SortFinite(std::vector<float>& points) {
    points.erase(std::remove_if(points.begin(), points.end(), [](float p) { return !std::isfinite(p); }),
                 points.end());
    std::sort(points.begin(), points.end());
}

// Every shot boundary brings its two neighbours at the margin.
std::vector<float> ExpandBoundaries(const std::vector<float>& shots) {
    // With the 0.1 margin, a boundary at 5.0 gives 4.9, 5.0 and 5.1; the two 0.1-long strips
    // between them are later dropped as not longer than kMinPieceLength, so pieces stay clear of
    // the boundary.
    std::vector<float> points;
    points.reserve(shots.size() * 3);
    for (float b : shots) {
        points.push_back(b - kShotBoundaryMargin);
        points.push_back(b);
        points.push_back(b + kShotBoundaryMargin);
    }
    SortFinite(points);
    return points;
}

// Puts the item's ends around the points and cuts every stretch of at least twice maxPiece into equal
// parts; the item end itself is not kept. A maxPiece that is not a positive number cuts nothing.
std::vector<float> AddItemEndsAndSplit(std::vector<float> points, float start, float end, float maxPiece) {
    // The start is not inserted twice when it is already the first point.
    if (points.empty() || points.front() != start) {
        points.insert(points.begin(), start);
    }
    if (points.back() != end) {
        points.push_back(end);
    }
    // Zero, negative, NaN or infinite maxPiece turns subdivision off.
    const bool subdivide = std::isfinite(maxPiece) && maxPiece > 0;
    std::vector<float> out;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const float a = points[k];
        const float b = points[k + 1];
        out.push_back(a);
        if (!subdivide) {
            continue;
        }
        // Example with maxPiece 10: a stretch 0 to 25 gives parts 2 and adds 12.5; 0 to 19 gives
        // parts 1 and stays whole; 0 to 29 gives two parts of 14.5 each.
        const float parts = std::floor((b - a) / maxPiece);
        // Written negated so that a NaN part count also skips.
        if (!(parts >= 2)) {
            continue;
        }
        const int64_t n =
            parts > static_cast<float>(kMaxSubdivisions) ? kMaxSubdivisions : static_cast<int64_t>(parts);
        for (int64_t j = 1; j < n; ++j) {
            out.push_back(a + static_cast<float>(j) * (b - a) / static_cast<float>(n));
        }
    }
    // The last pushed point is the start of the final stretch, so the item end is left out;
    // sorting keeps the result ascending even where the inserted start or end did not fall outside
    // the other points.
    SortFinite(out);
    return out;
}

// Highlights are never cut: points well inside one go.
void DropPointsInHighlights(std::vector<float>& points, const std::vector<FloatPair>& highlights) {
    auto inside = [&highlights](float p) {
        for (const FloatPair& h : highlights) {
            // Example: a highlight 10 to 20 drops points strictly between 10.1001 and 19.8999; the
            // margin points 10.1 and 19.9 next to its edges survive.
            if (h.first + kShotBoundaryMargin + 0.0001f < p && p < h.second - kShotBoundaryMargin - 0.0001f) {
                return true;
            }
        }
        return false;
    };
    points.erase(std::remove_if(points.begin(), points.end(), inside), points.end());
}

// Pieces of one photo item always join; video pieces join only when the second starts in the
// source within 0.0001 of where the first ends.
bool Mergeable(const VideoShots& a, const VideoShots& b) {
    return a.GetMediaIndex() == b.GetMediaIndex() &&
           (a.IsStill() || std::fabs(a.GetSourceEnd() - b.GetSourceStart()) < 0.0001f);
}

} // namespace

int32_t VideoVirtualSrc::ItemCount() {
    // A negative host count is treated as no items.
    return std::max(0, video_.GetItemCount());
}

void VideoVirtualSrc::Build(const VideoDataRef& video, float shuffle, const std::vector<int32_t>& photos,
                            float maxPiece, float photoDuration, int32_t loops, bool interleave) {
    pieces_.clear();
    slices_.clear();
    descriptors_.clear();
    times_.clear();
    // Marks photo entries already laid in non-interleaved mode, so each entry gives at most one
    // piece over all passes.
    std::vector<bool> used(photos.size(), false);
    video_ = video;
    const int32_t count = ItemCount();
    // Read before any piece is laid; InterleavePhotos uses them to pin photos to the first or last
    // slot.
    const bool firstIsPhoto = count > 0 && !video_.IsVideo(0);
    const bool lastIsPhoto = count > 0 && !video_.IsVideo(count - 1);
    // A loops value below 1 still gives one pass.
    const int32_t passes = std::max(1, loops);

    float virtualTime = 0;
    for (int32_t pass = 0; pass < passes && pieces_.size() < kMaxPieces; ++pass) {
        const size_t before = pieces_.size();
        for (int32_t item = 0; item < count && pieces_.size() < kMaxPieces; ++item) {
            // The host answers item queries for the selected item, so it must be selected before
            // AddItemPieces or GetItemKind.
            video_.SelectItem(item);
            if (video_.IsVideo(item)) {
                AddItemPieces(item, maxPiece, virtualTime);
            } else if (!interleave) {
                // The photo item takes the first unused entry of photos that names it, one per
                // pass; an item absent from photos adds nothing here.
                for (size_t e = 0; e < photos.size(); ++e) {
                    if (!used[e] && photos[e] == item) {
                        used[e] = true;
                        VideoShots piece;
                        piece.SetMediaIndex(item);
                        piece.SetKind(video_.GetItemKind());
                        piece.SetSource(0, photoDuration, true);
                        piece.SetVirtual(virtualTime, photoDuration);
                        // These virtual times are provisional; they are reassigned after shuffling
                        // and interleaving.
                        virtualTime += photoDuration;
                        pieces_.push_back(piece);
                        break;
                    }
                }
            }
        }
        // The host's lists do not change between passes and used photos stay used: a pass that adds
        // nothing is followed only by passes that add nothing.
        if (pieces_.size() == before) {
            break;
        }
    }

    const size_t n = pieces_.size();
    // Example: 21 pieces, shuffle 0.5, one pass gives d = trunc(20 × 0.25 + 0.5) = 5. A still
    // piece at either end is kept out of the index range handed to BoundedShuffle.
    if (shuffle != 0 && n > 2) {
        const int64_t d = std::max<int64_t>(
            1,
            TruncToInt64(static_cast<float>(n - 1) * shuffle * shuffle / static_cast<float>(passes) + 0.5f));
        const int64_t first = pieces_.front().IsStill() ? 1 : 0;
        const int64_t last =
            pieces_.back().IsStill() ? static_cast<int64_t>(n) - 2 : static_cast<int64_t>(n) - 1;
        BoundedShuffle(pieces_, d, first, last);
    }
    if (!photos.empty() && interleave) {
        InterleavePhotos(photos, photoDuration, shuffle, passes, firstIsPhoto, lastIsPhoto);
    }
    // Reordering broke the provisional times, so each piece is relaid right after the previous
    // one.
    float t = 0;
    for (VideoShots& piece : pieces_) {
        piece.SetVirtual(t, piece.GetDuration());
        t += piece.GetDuration();
    }
    // Merging after timing lets a merged run take the exact virtual end of its last piece.
    MergePieces();
    if (pieces_.empty()) {
        // Reached before descriptor tracks are built, so nothing else is filled.
        throw 0;
    }
    BuildDescriptorTracks();
}

void VideoVirtualSrc::AddItemPieces(int32_t item, float maxPiece, float& virtualTime) {
    // Copied because these lists belong to the currently selected item.
    const std::vector<FloatPair> usable = video_.GetUsableRanges();
    const std::vector<FloatPair> highlights = video_.GetHighlights();
    std::vector<float> points = ExpandBoundaries(video_.GetShotBoundaries());
    points = AddItemEndsAndSplit(std::move(points), video_.GetItemStart(), video_.GetItemEnd(), maxPiece);
    DropPointsInHighlights(points, highlights);
    const int32_t kind = video_.GetItemKind();

    for (const FloatPair& range : usable) {
        std::vector<float> cuts{range.first};
        // upper_bound skips points equal to range.first, which is already the first cut; the loop
        // stops at the first point at or past range.second.
        auto from = std::upper_bound(points.begin(), points.end(), range.first);
        for (auto p = from; p != points.end() && *p < range.second; ++p) {
            cuts.push_back(*p);
        }
        cuts.push_back(range.second);
        for (size_t k = 0; k + 1 < cuts.size() && pieces_.size() < kMaxPieces; ++k) {
            const float length = cuts[k + 1] - cuts[k];
            // Pieces not longer than kMinPieceLength are skipped and virtualTime does not advance
            // for them.
            if (!(length > kMinPieceLength)) {
                continue;
            }
            VideoShots piece;
            piece.SetMediaIndex(item);
            piece.SetKind(kind);
            piece.SetSource(cuts[k], length, false);
            piece.SetVirtual(virtualTime, length);
            virtualTime += length;
            pieces_.push_back(piece);
        }
    }
}

void VideoVirtualSrc::InterleavePhotos(std::vector<int32_t> photos, float photoDuration, float shuffle,
                                       int32_t loops, bool firstIsPhoto, bool lastIsPhoto) {
    const int64_t m = static_cast<int64_t>(photos.size());
    const int64_t videoCount = static_cast<int64_t>(pieces_.size());
    const int64_t total = videoCount + m;
    // Only with more than three photos; the first and last entries stay in place.
    if (shuffle != 0 && m > 3) {
        const int64_t d = std::max<int64_t>(
            1,
            TruncToInt64(static_cast<float>(m - 3) * shuffle * shuffle / static_cast<float>(loops) + 0.5f));
        BoundedShuffle(photos, d, 1, m - 2);
    }
    std::vector<int64_t> positions(static_cast<size_t>(m));
    for (int64_t i = 0; i < m; ++i) {
        int64_t position;
        // Example with 7 video pieces and 3 photos (total 10): both ends give slots 0, 4, 9; first
        // only gives 0, 3, 6; last only gives 9, 6, 3; neither gives 2, 5, 7. With one photo and
        // both ends, i is 0, so m - 1 is never a divisor.
        if (firstIsPhoto && lastIsPhoto) {
            position = i == 0 ? 0 : i * (total - 1) / (m - 1);
        } else if (firstIsPhoto) {
            position = i * total / m;
        } else if (lastIsPhoto) {
            position = total - i * total / m - 1;
        } else {
            position = (i + 1) * total / (m + 1);
        }
        positions[static_cast<size_t>(i)] = position;
    }
    // The last-only formula yields positions in descending order.
    std::sort(positions.begin(), positions.end());

    std::vector<VideoShots> laid;
    laid.reserve(static_cast<size_t>(total));
    size_t nextPhoto = 0;
    size_t nextVideo = 0;
    for (int64_t slot = 0; slot < total; ++slot) {
        // A photo also fills a slot once the video pieces run out, so every photo is placed.
        const bool photoSlot =
            nextPhoto < photos.size() && (positions[nextPhoto] == slot || nextVideo >= pieces_.size());
        if (photoSlot) {
            const int32_t item = photos[nextPhoto++];
            video_.SelectItem(item);
            VideoShots piece;
            piece.SetMediaIndex(item);
            piece.SetKind(video_.GetItemKind());
            // Left without virtual times; Build lays them out after this returns.
            piece.SetSource(0, photoDuration, true);
            laid.push_back(piece);
        } else {
            laid.push_back(pieces_[nextVideo++]);
        }
    }
    pieces_ = std::move(laid);
}

// A run keeps its first piece's starts and takes the last piece's source and virtual ends;
// example: same-item pieces at source 0 to 4 and 4 to 7 become one piece 0 to 7 of duration 7.
void VideoVirtualSrc::MergePieces() {
    std::vector<VideoShots> merged;
    for (size_t i = 0; i < pieces_.size();) {
        VideoShots run = pieces_[i];
        float duration = run.GetDuration();
        size_t k = i;
        while (k + 1 < pieces_.size() && Mergeable(pieces_[k], pieces_[k + 1])) {
            ++k;
            duration += pieces_[k].GetDuration();
        }
        if (k > i) {
            run.SetSourceEnd(pieces_[k].GetSourceEnd());
            run.SetVirtualEnd(pieces_[k].GetVirtualEnd());
            run.SetDuration(duration);
        }
        merged.push_back(run);
        i = k + 1;
    }
    pieces_ = std::move(merged);
}

void VideoVirtualSrc::BuildDescriptorTracks() {
    // One item's analysis slices in ascending start order, with the descriptor of each slice.
    struct ItemSlices {
        std::vector<SliceRef> slices;
        std::vector<float> starts;
        std::vector<VideoDescriptor> descriptors;
    };
    std::vector<ItemSlices> items(static_cast<size_t>(ItemCount()));
    for (size_t item = 0; item < items.size(); ++item) {
        // Photo items get no slices; their pieces take the photo descriptor below.
        if (!video_.IsVideo(static_cast<int32_t>(item))) {
            continue;
        }
        video_.SelectItem(static_cast<int32_t>(item));
        std::vector<std::pair<float, SliceRef>> read;
        for (SliceRef& slice : video_.GetSlices()) {
            read.emplace_back(slice.GetStart(), slice);
        }
        auto byStart = [](const auto& a, const auto& b) { return a.first < b.first; };
        // stable_sort keeps the host's order among slices with equal starts.
        if (!std::is_sorted(read.begin(), read.end(), byStart)) {
            std::stable_sort(read.begin(), read.end(), byStart);
        }
        ItemSlices& entry = items[item];
        for (auto& [start, slice] : read) {
            entry.starts.push_back(start);
            entry.descriptors.push_back(slice.GetDescriptor());
            entry.slices.push_back(slice);
        }
    }

    auto add = [this](float time, const VideoDescriptor& descriptor, const SliceRef& slice) {
        times_.push_back(time);
        descriptors_.push_back(descriptor);
        slices_.push_back(slice);
    };
    for (size_t k = 0; k < pieces_.size(); ++k) {
        const VideoShots& piece = pieces_[k];
        const int32_t item = piece.GetMediaIndex();
        const bool known = item >= 0 && static_cast<size_t>(item) < items.size();
        // Photos, and video without analysis, take the photo descriptor.
        if (piece.IsStill() || !known || items[static_cast<size_t>(item)].slices.empty()) {
            add(piece.GetVirtualStart(), PhotoDescriptor(), SliceRef());
            continue;
        }
        const ItemSlices& entry = items[static_cast<size_t>(item)];
        const float start = piece.GetSourceStart();
        const float end = piece.GetSourceEnd();
        const size_t n = entry.starts.size();
        // j becomes the first slice starting at or after the piece's source start.
        size_t j = 0;
        while (j < n && !(entry.starts[j] >= start)) {
            ++j;
        }
        // Without a slice starting exactly at the piece start, the slice in force is added at the
        // piece's virtual start: the last one starting earlier, or the first slice when all start
        // later. Example: slices at 0, 3 and 6, piece 4 to 8: j is 2, so the slice at 3 is added
        // at the virtual start, then the slice at 6 at its mapped time.
        if (j == n || entry.starts[j] > start) {
            const size_t inForce = j > 0 ? j - 1 : 0;
            add(piece.GetVirtualStart(), entry.descriptors[inForce], entry.slices[inForce]);
        }
        // A slice starting within 0.001 of the piece end is left to whichever piece follows.
        for (; j < n && entry.starts[j] < end - 0.001f; ++j) {
            add(ToVirtualTime(entry.starts[j], static_cast<int32_t>(k)), entry.descriptors[j],
                entry.slices[j]);
        }
    }
}

float VideoVirtualSrc::TotalLength() const {
    // Pieces tile the axis from 0, so the last end is the total length.
    return pieces_.empty() ? 0.0f : pieces_.back().GetVirtualEnd();
}

void VideoVirtualSrc::PieceEnds(std::vector<float>& out) const {
    out.clear();
    for (size_t k = 0; k + 1 < pieces_.size(); ++k) {
        out.push_back(pieces_[k].GetVirtualEnd());
    }
}

// A linear scan; pieces are in virtual order, so the first end past t marks the holder.
int32_t VideoVirtualSrc::PieceIndexAt(float t) const {
    if (pieces_.empty()) {
        return -1;
    }
    for (size_t k = 0; k < pieces_.size(); ++k) {
        if (pieces_[k].GetVirtualEnd() > t) {
            return static_cast<int32_t>(k);
        }
    }
    // At or past the end, the last piece: callers then see no room left rather than a piece of nothing.
    return static_cast<int32_t>(pieces_.size() - 1);
}

float VideoVirtualSrc::PieceEndAt(float t) const {
    const int32_t k = PieceIndexAt(t);
    return k < 0 ? 0.0f : pieces_[static_cast<size_t>(k)].GetVirtualEnd();
}

bool VideoVirtualSrc::IsPhotoAt(float t) const {
    for (const VideoShots& piece : pieces_) {
        // Both bounds are strict, so a time on a piece boundary never counts as a photo.
        if (piece.GetVirtualStart() < t && t < piece.GetVirtualEnd() && piece.IsStill()) {
            return true;
        }
    }
    return false;
}

void VideoVirtualSrc::GetDescriptorTrack(std::vector<float>& times,
                                         std::vector<VideoDescriptor>& descriptors) const {
    times = times_;
    descriptors = descriptors_;
}

void VideoVirtualSrc::VirtualHighlights(std::vector<FloatPair>& out) {
    const int32_t count = ItemCount();
    for (int32_t item = 0; item < count; ++item) {
        if (!video_.IsVideo(item)) {
            continue;
        }
        video_.SelectItem(item);
        for (const FloatPair& h : video_.GetHighlights()) {
            // The highlight is shifted by the offset of the first piece in pieces_ whose source
            // range holds its middle; it may reach beyond that piece, and a highlight whose middle
            // lies in no piece is dropped.
            const float middle = (h.first + h.second) / 2;
            for (const VideoShots& piece : pieces_) {
                if (!piece.IsStill() && piece.GetMediaIndex() == item && piece.GetSourceStart() <= middle &&
                    middle <= piece.GetSourceEnd()) {
                    const float offset = piece.GetVirtualStart() - piece.GetSourceStart();
                    out.emplace_back(h.first + offset, h.second + offset);
                    break;
                }
            }
        }
    }
    for (const VideoShots& piece : pieces_) {
        if (piece.IsStill()) {
            const float middle = (piece.GetVirtualStart() + piece.GetVirtualEnd()) / 2;
            out.emplace_back(middle, middle);
        }
    }
    // Pairs compare by first, then second, and stable_sort keeps equal ranges in appended order.
    std::stable_sort(out.begin(), out.end());
}

void VideoVirtualSrc::MapToSource(CutSegment& segment) const {
    // Only the segment start chooses the piece; the end is shifted by the same offset and not
    // clipped to the piece.
    const int32_t k = PieceIndexAt(segment.start);
    if (k < 0) {
        return;
    }
    const VideoShots& piece = pieces_[static_cast<size_t>(k)];
    // A still gets a zero-length source range at 0.
    if (piece.IsStill()) {
        segment.isStill = true;
        segment.start = 0;
        segment.end = 0;
    } else {
        const float offset = piece.GetSourceStart() - piece.GetVirtualStart();
        segment.start += offset;
        segment.end += offset;
        segment.isStill = false;
    }
    segment.mediaIndex = piece.GetMediaIndex();
    segment.itemKind = piece.GetKind();
}

float VideoVirtualSrc::ToVirtualTime(float t, int32_t k) const {
    // at() throws std::out_of_range for an index outside pieces_.
    const VideoShots& piece = pieces_.at(static_cast<size_t>(k));
    return t + piece.GetVirtualStart() - piece.GetSourceStart();
}

} // namespace constr
