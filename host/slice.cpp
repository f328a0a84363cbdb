/*
 * Serves one analysis slice to a style through ISlice. Slices made from a video's analysis answer
 * their stored descriptor, signature and per-moment samples. Treatment slices carry empty data and
 * answer a descriptor built from values a style sets.
 */
#include "host/slice.h"

#include "host/fill.h"

namespace host {

Slice* Slice::FromAnalysis(const AnalysisSlice& analysis) {
    return new Slice(analysis, false);
}

// A treatment slice has zero start and end and no signature or samples; only its setters give it
// content.
Slice* Slice::NewTreatment() {
    return new Slice(AnalysisSlice{}, true);
}

std::vector<float> Slice::Descriptor() const {
    // Until the setters run, a treatment descriptor is five -1 values, meaning no preference.
    if (!treatment_) {
        return data_.descriptor;
    }
    // Components: people, camera motion, picture quality, activity, colour. The random pair asks for
    // people and colour, value B for camera motion, C for quality and A for activity.
    return {randomA_, valueB_, valueC_, valueA_, randomB_};
}

int32_t Slice::GetShortListCount() {
    return static_cast<int32_t>(data_.signature.size());
}

HRESULT Slice::GetShortList(SHORT* values, int32_t capacity) {
    return FillBuffer(data_.signature, values, capacity);
}

int32_t Slice::GetComponentValueCount(int32_t component) {
    if (component < 0 || static_cast<size_t>(component) >= kDescriptorSize) {
        return 0;
    }
    // Every valid component has one value per sample, so all five report the same count;
    // out-of-range components report none.
    return static_cast<int32_t>(data_.samples.size());
}

int32_t Slice::GetDescriptorCount() {
    return static_cast<int32_t>(Descriptor().size());
}

HRESULT Slice::GetComponentValues(int32_t component, float* values, int32_t capacity) {
    if (component < 0 || static_cast<size_t>(component) >= kDescriptorSize) {
        return E_INVALIDARG;
    }
    // Builds one column per call, such as component 3 of three samples giving three values.
    std::vector<float> column;
    for (const std::vector<float>& sample : data_.samples) {
        column.push_back(sample[component]);
    }
    return FillBuffer(column, values, capacity);
}

HRESULT Slice::GetDescriptor(float* values, int32_t capacity) {
    return FillBuffer(Descriptor(), values, capacity);
}

HRESULT Slice::SetValueA(float value) {
    valueA_ = value;
    return S_OK;
}

HRESULT Slice::SetValueB(float value) {
    valueB_ = value;
    return S_OK;
}

HRESULT Slice::SetValueC(float value) {
    valueC_ = value;
    return S_OK;
}

HRESULT Slice::SetRandomPair(float a, float b) {
    randomA_ = a;
    randomB_ = b;
    return S_OK;
}

} // namespace host
