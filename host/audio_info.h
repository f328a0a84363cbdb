// The timing of one music track on the production's music timeline: six ranges.
#pragma once

#include <array>

#include "api/analysis.h"
#include "host/ref_count.h"

namespace host {

// Keeps its own copy of six time ranges and hands each one back through its own slot.
class AudioInfo final : public IAudioInfo, public RefCount<AudioInfo> {
public:
    // A new object with one reference for the caller.
    static AudioInfo* Create(const std::array<_ZT_TIME_RANGE, 6>& ranges) { return new AudioInfo(ranges); }

    void Reserved0() override {}
    // Release is the only counting slot on this interface; slots 0 and 2 do nothing.
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    HRESULT GetRange1(float* pStart, float* pEnd) override { return Range(0, pStart, pEnd); }
    HRESULT GetRange2(float* pStart, float* pEnd) override { return Range(1, pStart, pEnd); }
    HRESULT GetRange3(float* pStart, float* pEnd) override { return Range(2, pStart, pEnd); }
    HRESULT GetRange4(float* pStart, float* pEnd) override { return Range(3, pStart, pEnd); }
    HRESULT GetRange5(float* pStart, float* pEnd) override { return Range(4, pStart, pEnd); }
    HRESULT GetRange6(float* pStart, float* pEnd) override { return Range(5, pStart, pEnd); }

private:
    friend class RefCount<AudioInfo>;
    explicit AudioInfo(const std::array<_ZT_TIME_RANGE, 6>& ranges) : ranges_(ranges) {}
    ~AudioInfo() = default;
    // Shared by GetRange1 to GetRange6 with i from 0 to 5, so i always stays within ranges_. Both
    // outputs must be non-null, or neither is written.
    HRESULT Range(size_t i, float* pStart, float* pEnd) const {
        if (pStart == nullptr || pEnd == nullptr) {
            return E_POINTER;
        }
        *pStart = ranges_[i].ctStart;
        *pEnd = ranges_[i].ctEnd;
        return S_OK;
    }
    std::array<_ZT_TIME_RANGE, 6> ranges_;
};

} // namespace host
