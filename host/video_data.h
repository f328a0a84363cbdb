// The host's video analysis object: every visual item of the project (videos and photos in the
// project's order, one numbering), one of them the current item.
#pragma once

#include <memory>

#include "api/analysis.h"
#include "host/project.h"
#include "host/ref_count.h"

namespace host {

// Item kinds the host reports: the item's source type.
inline constexpr int32_t kItemKindVideo = 1;
inline constexpr int32_t kItemKindPhoto = 2;

class VideoData final : public IVideoData, public RefCount<VideoData> {
public:
    // A new object with one reference for the caller; the first item is current.
    static VideoData* Create(std::shared_ptr<const Project> project);

    void Reserved0() override {}
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    HRESULT SelectItem(int32_t index) override;
    void Reserved4() override {}
    int32_t GetItemCount() override;
    void Reserved6() override {}
    int32_t GetPhotoCount() override;
    int32_t GetFileNameLength() override;
    HRESULT GetFileName(char* buffer, int32_t bufferSize) override;
    void Reserved10() override {}
    void Reserved11() override {}
    int32_t GetSliceCount() override;
    HRESULT GetSlices(ISlice** slices, int32_t capacity) override;
    int32_t GetShotBoundaryCount() override;
    HRESULT GetShotBoundaries(float* times, int32_t capacity) override;
    float GetTotalVideoDuration() override;
    void Reserved17() override {}
    void Reserved18() override {}
    int32_t GetItemKind() override;
    BOOL IsVideo(int32_t index) override;
    int32_t GetHighlightCount() override;
    HRESULT GetHighlights(_ZT_TIME_RANGE* ranges, int32_t capacity) override;
    int32_t GetUsableRangeCount() override;
    HRESULT GetUsableRanges(_ZT_TIME_RANGE* ranges, int32_t capacity) override;
    float GetItemStart() override;
    float GetItemEnd() override;
    void Reserved27() override {}
    HRESULT PrepareForConstruction() override;

private:
    friend class RefCount<VideoData>;
    explicit VideoData(std::shared_ptr<const Project> project);
    ~VideoData() = default;
    // The current item, null when the project has none.
    const VisualItem* Current() const;

    std::shared_ptr<const Project> project_;
    int32_t current_ = 0;
};

} // namespace host
