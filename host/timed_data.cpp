/*
 * Answers a time series through ITimedData: a value between points is interpolated linearly, and
 * single points, the count, and the times or values are read from the stored points. The times or
 * values are gathered into a vector and handed with the caller's buffer and capacity to
 * FillBuffer, whose result is returned.
 */
#include "host/timed_data.h"

#include <algorithm>

#include "host/fill.h"

namespace host {

float InterpolatePoints(const std::vector<CurvePoint>& points, float time) {
    if (points.empty()) {
        return 0.0f;
    }
    if (time <= points.front().time) {
        return points.front().value;
    }
    if (time >= points.back().time) {
        return points.back().value;
    }
    // Here front.time < time < back.time, so upper_bound finds a point after time that is not the
    // first. This makes next - 1 valid, and a.time <= time < b.time keeps the divisor positive
    // even when points share a time.
    auto next = std::upper_bound(points.begin(), points.end(), time,
                                 [](float t, const CurvePoint& p) { return t < p.time; });
    const CurvePoint& b = *next;
    const CurvePoint& a = *(next - 1);
    // Example: a = (0, 0), b = (2, 10), time 0.5 gives f = 0.25 and a value of 2.5.
    float f = (time - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * f;
}

TimedData* TimedData::Create(std::vector<CurvePoint> points) {
    return new TimedData(std::move(points));
}

float TimedData::ValueAt(float time) {
    return InterpolatePoints(points_, time);
}

HRESULT TimedData::GetPoint(int32_t index, float* pTime, float* pValue) {
    if (pTime == nullptr || pValue == nullptr) {
        return E_POINTER;
    }
    // The negative check comes first, so the cast to size_t cannot turn -1 into a huge index that
    // passes.
    if (index < 0 || static_cast<size_t>(index) >= points_.size()) {
        return E_INVALIDARG;
    }
    *pTime = points_[index].time;
    *pValue = points_[index].value;
    return S_OK;
}

int32_t TimedData::GetCount() {
    return static_cast<int32_t>(points_.size());
}

HRESULT TimedData::GetTimes(float* times, int32_t capacity) {
    std::vector<float> v;
    for (const CurvePoint& p : points_) {
        v.push_back(p.time);
    }
    return FillBuffer(v, times, capacity);
}

HRESULT TimedData::GetValues(float* values, int32_t capacity) {
    std::vector<float> v;
    for (const CurvePoint& p : points_) {
        v.push_back(p.value);
    }
    return FillBuffer(v, values, capacity);
}

} // namespace host
