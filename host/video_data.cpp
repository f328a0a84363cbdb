/*
 * Serves one shared, read-only project's visual items through the IVideoData interface, with one
 * item selected at a time. SelectItem, or PrepareForConstruction (which picks item 0), sets
 * current_. Every per-item getter goes through Current(), which checks current_ against the item
 * list, so an empty project or a stale index gives zero counts, zero times and empty fills instead
 * of a bad read. Each count getter pairs with a fill getter: the caller asks the count, sizes its
 * buffer, then passes that capacity. Item count, photo count, total duration and IsVideo by index
 * ignore the current item.
 */
#include "host/video_data.h"

#include "host/fill.h"
#include "host/slice.h"

namespace host {
namespace {
// Both arms of the conditionals in the fill getters are lvalues of one type, so the item's vector
// is passed by reference without a copy, and these constants stand in when no item is current.
const std::vector<_ZT_TIME_RANGE> kNoRanges;
const std::vector<float> kNoTimes;
} // namespace

VideoData* VideoData::Create(std::shared_ptr<const Project> project) {
    return new VideoData(std::move(project));
}

VideoData::VideoData(std::shared_ptr<const Project> project) : project_(std::move(project)) {}

const VisualItem* VideoData::Current() const {
    // The sign test comes first so the cast to size_t never turns a negative index into a huge
    // one; with 3 items, current_ 3 gives null.
    if (current_ < 0 || static_cast<size_t>(current_) >= project_->items.size()) {
        return nullptr;
    }
    return &project_->items[current_];
}

HRESULT VideoData::SelectItem(int32_t index) {
    // An out-of-range index leaves the current item as it was.
    if (index < 0 || static_cast<size_t>(index) >= project_->items.size()) {
        return E_INVALIDARG;
    }
    current_ = index;
    return S_OK;
}

int32_t VideoData::GetItemCount() {
    return static_cast<int32_t>(project_->items.size());
}

int32_t VideoData::GetPhotoCount() {
    return project_->PhotoCount();
}

int32_t VideoData::GetFileNameLength() {
    const VisualItem* item = Current();
    // Counted in chars of the stored std::string; no current item reads the same as an empty path.
    return item ? static_cast<int32_t>(item->path.size()) : 0;
}

HRESULT VideoData::GetFileName(char* buffer, int32_t bufferSize) {
    const VisualItem* item = Current();
    return FillString(item ? item->path : std::string(), buffer, bufferSize);
}

int32_t VideoData::GetSliceCount() {
    const VisualItem* item = Current();
    return item ? static_cast<int32_t>(item->slices.size()) : 0;
}

HRESULT VideoData::GetSlices(ISlice** slices, int32_t capacity) {
    // A negative capacity is refused before it can be cast to size_t.
    if (capacity < 0) {
        return E_INVALIDARG;
    }
    // Capacity 0 with a null array is allowed and writes nothing.
    if (capacity > 0 && slices == nullptr) {
        return E_POINTER;
    }
    const VisualItem* item = Current();
    // At most capacity slices are written, and the result does not say how many, so callers size
    // the array with GetSliceCount first; with 5 slices and capacity 3, only slots 0 to 2 are set.
    size_t count = item ? std::min(item->slices.size(), static_cast<size_t>(capacity)) : 0;
    for (size_t i = 0; i < count; ++i) {
        slices[i] = Slice::FromAnalysis(item->slices[i]);
    }
    return S_OK;
}

int32_t VideoData::GetShotBoundaryCount() {
    const VisualItem* item = Current();
    return item ? static_cast<int32_t>(item->shots.size()) : 0;
}

HRESULT VideoData::GetShotBoundaries(float* times, int32_t capacity) {
    const VisualItem* item = Current();
    return FillBuffer(item ? item->shots : kNoTimes, times, capacity);
}

float VideoData::GetTotalVideoDuration() {
    return project_->TotalVideoDuration();
}

int32_t VideoData::GetItemKind() {
    const VisualItem* item = Current();
    if (item == nullptr) {
        return 0;
    }
    // 0 means no current item and is distinct from both kinds.
    return item->IsVideo() ? kItemKindVideo : kItemKindPhoto;
}

BOOL VideoData::IsVideo(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= project_->items.size()) {
        return FALSE;
    }
    return project_->items[index].IsVideo() ? TRUE : FALSE;
}

int32_t VideoData::GetHighlightCount() {
    const VisualItem* item = Current();
    return item ? static_cast<int32_t>(item->highlights.size()) : 0;
}

HRESULT VideoData::GetHighlights(_ZT_TIME_RANGE* ranges, int32_t capacity) {
    const VisualItem* item = Current();
    return FillBuffer(item ? item->highlights : kNoRanges, ranges, capacity);
}

int32_t VideoData::GetUsableRangeCount() {
    const VisualItem* item = Current();
    return item ? static_cast<int32_t>(item->usable.size()) : 0;
}

HRESULT VideoData::GetUsableRanges(_ZT_TIME_RANGE* ranges, int32_t capacity) {
    const VisualItem* item = Current();
    return FillBuffer(item ? item->usable : kNoRanges, ranges, capacity);
}

float VideoData::GetItemStart() {
    const VisualItem* item = Current();
    return item ? item->start : 0.0f;
}

float VideoData::GetItemEnd() {
    const VisualItem* item = Current();
    return item ? item->end : 0.0f;
}

HRESULT VideoData::PrepareForConstruction() {
    // Back to the first item; with an empty project Current() still returns null, so the getters
    // stay harmless.
    current_ = 0;
    return S_OK;
}

} // namespace host
