// A curve from a music level in [0, 1] to the value that steers one decision of the edit (a factor on
// the cut length, a playback speed, a transition's name or length). The pacing presets fill the curves;
// the selectors look them up for every cut.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace constr {

// One point of a preset's curve table.
template <class T> struct CurvePoint {
    float key;
    T value;
};

template <class T> class TransferCurve {
public:
    // An empty curve: a step curve, or one linear between its points.
    explicit TransferCurve(bool interpolate) : interpolate_(interpolate) {}
    TransferCurve(const TransferCurve&) = delete;
    TransferCurve& operator=(const TransferCurve&) = delete;
    virtual ~TransferCurve() = default;

    // False, changing nothing, when a point with an equal key is present or the key is not a number
    // (which would leave the points without an order).
    bool AddPoint(float key, const T& value) {
        if (std::isnan(key)) {
            return false;
        }
        for (const auto& p : points_) {
            if (p.first == key) {
                return false;
            }
        }
        points_.emplace_back(key, value);
        ++count_;
        std::stable_sort(points_.begin(), points_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return true;
    }

    // False, leaving out untouched, when the curve has no points. Below the first key and above the last
    // the nearest end point's value applies; a level that is not a number gets the first point's value.
    bool Lookup(float x, T& out) const {
        if (points_.empty()) {
            return false;
        }
        size_t n = 0;
        while (n < points_.size() && !(points_[n].first >= x)) {
            ++n;
        }
        if (n == points_.size()) {
            out = std::isnan(x) ? points_.front().second : points_.back().second;
            return true;
        }
        if (points_[n].first == x || n == 0) {
            out = points_[n].second;
            return true;
        }
        out = Between(points_[n - 1], points_[n], x);
        return true;
    }

    bool HasPoints() const { return !points_.empty(); }
    int Count() const { return count_; }
    // The points in ascending key order.
    const std::vector<std::pair<float, T>>& Points() const { return points_; }

private:
    T Between(const std::pair<float, T>& p, const std::pair<float, T>& n, float x) const {
        if (!interpolate_) {
            return p.second;
        }
        if constexpr (std::is_same_v<T, float>) {
            // Evaluated in extended precision and rounded once.
            const long double kP = p.first, kN = n.first, vP = p.second, vN = n.second;
            const long double r = (static_cast<long double>(x) * (vN - vP) + kN * vP - kP * vN) / (kN - kP);
            return static_cast<float>(r);
        } else {
            return T();
        }
    }

    std::vector<std::pair<float, T>> points_;
    int32_t count_ = 0;
    bool interpolate_;
};

} // namespace constr
