// A hand-made host video object for the virtual source and placement tests: every item, shot,
// range, highlight and slice is given by the test.
#pragma once

#include <utility>
#include <vector>

#include "api/analysis.h"
#include "construction/host_data_refs.h"

namespace fakevideo {

// An analysis slice that deletes itself when its one reference is given back.
class Slice final : public ISlice {
public:
    // Keeps the times and descriptor given by the test; the getters below hand back exactly these
    // values.
    Slice(float start, float end, std::vector<float> descriptor)
        : start_(start), end_(end), descriptor_(std::move(descriptor)) {}
    void Reserved0() override {}
    // Every Slice is created with new in Host::GetSlices, so this Release is what frees it; no
    // reference count is kept.
    void Release() override { delete this; }
    void Reserved2() override {}
    float GetStart() override { return start_; }
    void Reserved4() override {}
    float GetEnd() override { return end_; }
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    // Short lists and component values are reported as empty, and nothing is written to the
    // caller's buffer.
    int32_t GetShortListCount() override { return 0; }
    HRESULT GetShortList(SHORT*, int32_t) override { return S_OK; }
    int32_t GetComponentValueCount(int32_t) override { return 0; }
    int32_t GetDescriptorCount() override { return static_cast<int32_t>(descriptor_.size()); }
    HRESULT GetComponentValues(int32_t, float*, int32_t) override { return S_OK; }
    // Copies no more than the capacity and no more than the descriptor holds; asking for 5 values
    // from a descriptor of 2 writes only values[0] and values[1] and leaves the rest as they were.
    HRESULT GetDescriptor(float* values, int32_t capacity) override {
        for (int32_t i = 0; i < capacity && i < GetDescriptorCount(); ++i) {
            values[i] = descriptor_[static_cast<size_t>(i)];
        }
        return S_OK;
    }
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    // Setters accept any value and keep none of them.
    HRESULT SetValueA(float) override { return S_OK; }
    HRESULT SetValueB(float) override { return S_OK; }
    HRESULT SetValueC(float) override { return S_OK; }
    HRESULT SetRandomPair(float, float) override { return S_OK; }

private:
    float start_, end_;
    std::vector<float> descriptor_;
};

// The test's description of one slice; GetSlices turns each entry into a new Slice.
struct SliceSpec {
    float start, end;
    std::vector<float> descriptor;
};

// One host item; by default a video of kind 1 spanning 0 to 10 with no shots, highlights or
// slices.
struct Item {
    bool video = true;
    int32_t kind = 1;
    float start = 0;
    float end = 10;
    std::vector<float> shots;
    std::vector<FloatPair> usable; // the whole item when empty
    std::vector<FloatPair> highlights;
    std::vector<SliceSpec> slices;
};

// One slice covers the whole item, from 0 to end, with five descriptor values of 0.5 each.
inline Item Video(float end, std::vector<float> shots = {}) {
    Item item;
    item.end = end;
    item.shots = std::move(shots);
    item.slices = {{0, end, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}};
    return item;
}

// A photo has kind 2, ends at 0, has no slices and, because it is not a video, gets no usable
// range.
inline Item Photo() {
    Item item;
    item.video = false;
    item.kind = 2;
    item.end = 0;
    return item;
}

// Owned by the test; wrappers only count their references.
class Host final : public IVideoData {
public:
    explicit Host(std::vector<Item> items) : items(std::move(items)) {}
    std::vector<Item> items;
    // Item index set by SelectItem; every per-item getter reads items.at(current), which throws
    // std::out_of_range for an index outside the list.
    int current = 0;
    // Counts Release calls; Release never deletes, since the test owns the host.
    int releases = 0;

    VideoDataRef Ref() { return VideoDataRef(this); }

    void Reserved0() override {}
    void Release() override { ++releases; }
    void Reserved2() override {}
    // Any index is accepted here; a bad one fails only at the next per-item getter.
    HRESULT SelectItem(int32_t index) override {
        current = index;
        return S_OK;
    }
    void Reserved4() override {}
    int32_t GetItemCount() override { return static_cast<int32_t>(items.size()); }
    void Reserved6() override {}
    // Counts the items whose video flag is false; {Video(5), Photo(), Photo()} gives 2.
    int32_t GetPhotoCount() override {
        int32_t n = 0;
        for (const Item& item : items) {
            n += item.video ? 0 : 1;
        }
        return n;
    }
    int32_t GetFileNameLength() override { return 0; }
    // The file name is always empty: only a terminator is written, and only when the buffer has
    // room.
    HRESULT GetFileName(char* buffer, int32_t bufferSize) override {
        if (bufferSize > 0) {
            buffer[0] = '\0';
        }
        return S_OK;
    }
    void Reserved10() override {}
    void Reserved11() override {}
    int32_t GetSliceCount() override { return static_cast<int32_t>(Current().slices.size()); }
    // Makes a new Slice for each entry up to the capacity; the caller holds each one and frees it
    // through Release.
    HRESULT GetSlices(ISlice** slices, int32_t capacity) override {
        for (int32_t i = 0; i < capacity && i < GetSliceCount(); ++i) {
            const SliceSpec& s = Current().slices[static_cast<size_t>(i)];
            slices[i] = new Slice(s.start, s.end, s.descriptor);
        }
        return S_OK;
    }
    int32_t GetShotBoundaryCount() override { return static_cast<int32_t>(Current().shots.size()); }
    HRESULT GetShotBoundaries(float* times, int32_t capacity) override {
        for (int32_t i = 0; i < capacity && i < GetShotBoundaryCount(); ++i) {
            times[i] = Current().shots[static_cast<size_t>(i)];
        }
        return S_OK;
    }
    float GetTotalVideoDuration() override { return 0; }
    void Reserved17() override {}
    void Reserved18() override {}
    int32_t GetItemKind() override { return Current().kind; }
    // Checks the bounds itself, so an index outside the list gives false instead of throwing.
    BOOL IsVideo(int32_t index) override {
        return index >= 0 && static_cast<size_t>(index) < items.size() &&
               items[static_cast<size_t>(index)].video;
    }
    int32_t GetHighlightCount() override { return static_cast<int32_t>(Current().highlights.size()); }
    HRESULT GetHighlights(_ZT_TIME_RANGE* ranges, int32_t capacity) override {
        return Fill(Current().highlights, ranges, capacity);
    }
    int32_t GetUsableRangeCount() override { return static_cast<int32_t>(Usable().size()); }
    HRESULT GetUsableRanges(_ZT_TIME_RANGE* ranges, int32_t capacity) override {
        return Fill(Usable(), ranges, capacity);
    }
    float GetItemStart() override { return Current().start; }
    float GetItemEnd() override { return Current().end; }
    void Reserved27() override {}
    HRESULT PrepareForConstruction() override { return S_OK; }

private:
    const Item& Current() const { return items.at(static_cast<size_t>(current)); }
    // An empty list on a video stands for the whole item from start to end; on a photo it stays
    // empty.
    std::vector<FloatPair> Usable() const {
        const Item& item = Current();
        return item.usable.empty() && item.video ? std::vector<FloatPair>{{item.start, item.end}}
                                                 : item.usable;
    }
    // Copies at most capacity pairs into ctStart and ctEnd, and returns S_OK even when the list is
    // longer than the capacity.
    static HRESULT Fill(const std::vector<FloatPair>& list, _ZT_TIME_RANGE* ranges, int32_t capacity) {
        for (int32_t i = 0; i < capacity && static_cast<size_t>(i) < list.size(); ++i) {
            ranges[i].ctStart = list[static_cast<size_t>(i)].first;
            ranges[i].ctEnd = list[static_cast<size_t>(i)].second;
        }
        return S_OK;
    }
};

} // namespace fakevideo
