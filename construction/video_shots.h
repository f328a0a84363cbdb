// One piece of the virtual source: a stretch of one visual item laid on the virtual time axis.
#pragma once

#include <cstdint>
#include <vector>

namespace constr {

// The host's description of the video at one moment (five components in practice). Component 2 is the
// one the placement's level term reads; a wanted descriptor marks a component that does not matter
// with a negative value.
using VideoDescriptor = std::vector<float>;

// Photos and moments without analysis.
inline VideoDescriptor PhotoDescriptor() {
    return {0.9f, 0.0f, 0.2f, 0.9f, 0.9f};
}

class VideoShots {
public:
    VideoShots() = default;
    virtual ~VideoShots() = default;

    // sourceEnd = start + duration.
    void SetSource(float start, float duration, bool still) {
        sourceStart_ = start;
        sourceEnd_ = start + duration;
        duration_ = duration;
        isStill_ = still;
    }
    // virtualEnd = start + duration.
    void SetVirtual(float start, float duration) {
        virtualStart_ = start;
        virtualEnd_ = start + duration;
    }
    void SetMediaIndex(int32_t index) { mediaIndex_ = index; }
    void SetKind(int32_t kind) { kind_ = kind; }
    void SetSourceEnd(float end) { sourceEnd_ = end; }
    // Joining pieces keeps the exact end of the last one, so the pieces still tile the axis.
    void SetVirtualEnd(float end) { virtualEnd_ = end; }
    void SetDuration(float duration) { duration_ = duration; }

    int32_t GetMediaIndex() const { return mediaIndex_; }
    int32_t GetKind() const { return kind_; }
    bool IsStill() const { return isStill_; }
    float GetSourceStart() const { return sourceStart_; }
    float GetSourceEnd() const { return sourceEnd_; }
    float GetDuration() const { return duration_; }
    float GetVirtualStart() const { return virtualStart_; }
    float GetVirtualEnd() const { return virtualEnd_; }

private:
    int32_t mediaIndex_ = -1;
    int32_t kind_ = 0;
    bool isStill_ = false;
    float sourceStart_ = 0;
    float sourceEnd_ = 0;
    float duration_ = 0;
    float virtualStart_ = 0;
    float virtualEnd_ = 0;
};

} // namespace constr
