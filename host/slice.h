// A host analysis slice: either one stretch of a video with its descriptor, or a treatment slice made
// through the object factory, which a style fills with wanted values and whose descriptor the host
// derives from them.
#pragma once

#include "api/analysis.h"
#include "host/project.h"
#include "host/ref_count.h"

namespace host {

class Slice final : public ISlice, public RefCount<Slice> {
public:
    // New slices with one reference for the caller.
    static Slice* FromAnalysis(const AnalysisSlice& analysis);
    static Slice* NewTreatment();

    void Reserved0() override {}
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    float GetStart() override { return data_.start; }
    void Reserved4() override {}
    float GetEnd() override { return data_.end; }
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    int32_t GetShortListCount() override;
    HRESULT GetShortList(SHORT* values, int32_t capacity) override;
    int32_t GetComponentValueCount(int32_t component) override;
    int32_t GetDescriptorCount() override;
    HRESULT GetComponentValues(int32_t component, float* values, int32_t capacity) override;
    HRESULT GetDescriptor(float* values, int32_t capacity) override;
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    HRESULT SetValueA(float value) override;
    HRESULT SetValueB(float value) override;
    HRESULT SetValueC(float value) override;
    HRESULT SetRandomPair(float a, float b) override;

    // The descriptor as the host answers it.
    std::vector<float> Descriptor() const;

private:
    friend class RefCount<Slice>;
    Slice(AnalysisSlice data, bool treatment) : data_(std::move(data)), treatment_(treatment) {}
    ~Slice() = default;

    AnalysisSlice data_;
    bool treatment_;
    // Wanted values of a treatment slice; -1 means no preference.
    float valueA_ = -1, valueB_ = -1, valueC_ = -1, randomA_ = -1, randomB_ = -1;
};

} // namespace host
