// A host time series: (time, value) points in time order.
#pragma once

#include <vector>

#include "api/analysis.h"
#include "host/project.h"
#include "host/ref_count.h"

namespace host {

// Linear interpolation between neighbouring points, the end values held beyond the ends; 0 when empty.
float InterpolatePoints(const std::vector<CurvePoint>& points, float time);

class TimedData final : public ITimedData, public RefCount<TimedData> {
public:
    // A new series with one reference for the caller.
    static TimedData* Create(std::vector<CurvePoint> points);

    void Reserved0() override {}
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    void Reserved3() override {}
    float ValueAt(float time) override;
    HRESULT GetPoint(int32_t index, float* pTime, float* pValue) override;
    int32_t GetCount() override;
    HRESULT GetTimes(float* times, int32_t capacity) override;
    HRESULT GetValues(float* values, int32_t capacity) override;

    const std::vector<CurvePoint>& Points() const { return points_; }

private:
    friend class RefCount<TimedData>;
    explicit TimedData(std::vector<CurvePoint> points) : points_(std::move(points)) {}
    ~TimedData() = default;
    std::vector<CurvePoint> points_;
};

} // namespace host
