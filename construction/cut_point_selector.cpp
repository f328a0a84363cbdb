/*
 * Implements the cut placement. The pacing preset sets the beat pattern and curves once. PlaceCuts
 * walks the bound music from 0 to its duration, asking the CutWindow for a candidate near each
 * nominal length from CutLength, and steps by that length when none is accepted. The resulting
 * boundaries are split at their widest gap until minCount segments exist. SpeedFactors maps the
 * music level at each cut's start through the speed curve. Both PlaceCuts and SpeedFactors read
 * the music that Bind stores, so Bind comes first.
 */
#include "construction/cut_point_selector.h"

#include <cmath>
#include <stdexcept>

namespace constr {

namespace {

// The tempo MeanCutLength reckons with, and the one used where the host's tempo is unusable.
constexpr float kReferenceBpm = 105.0f;
// Every search step moves on by at least this much, so bad host data cannot stall the walk.
constexpr float kShortestStep = 0.01f;
// More segments than this are never asked for sensibly; splitting stops there.
constexpr unsigned kMaxSegments = 10000;

// A count of zero or less adds nothing.
void AddPoints(TransferCurve<float>& curve, const CurvePoint<float>* points, int count) {
    for (int i = 0; i < count; ++i) {
        curve.AddPoint(points[i].key, points[i].value);
    }
}

} // namespace

CutPointSelector::~CutPointSelector() = default;

void CutPointSelector::Bind(MusicDataRef music, VideoDataRef video) {
    music_ = std::move(music);
    video_ = std::move(video);
}

void CutPointSelector::SetLengthCurve(const CurvePoint<float>* points, int count) {
    AddPoints(lengthCurve_, points, count);
}

void CutPointSelector::SetSpeedCurve(const CurvePoint<float>* points, int count) {
    AddPoints(speedCurve_, points, count);
}

int CutPointSelector::PatternSize() {
    return static_cast<int>(pattern_.size());
}

float CutPointSelector::CutLength(float level, unsigned patternIndex, float bpm) {
    if (pattern_.empty()) {
        throw std::logic_error("no beat pattern");
    }
    // The index wraps, so with pattern {1, 2, 4}, index 4 gives 2 beats.
    const float beats = pattern_[patternIndex % pattern_.size()];
    float factor = 1.0f;
    // factor starts at 1, the value used if Lookup leaves it unchanged. For example, 2 beats at
    // factor 1 and 120 bpm give 2 × 0.5 = 1 s.
    lengthCurve_.Lookup(level, factor);
    return beats * (factor * 60.0f / bpm);
}

float CutPointSelector::MeanCutLength() {
    float mean = 0.0f;
    if (!pattern_.empty()) {
        const float weight = 1.0f / 99.0f;
        float sum = 0.0f;
        for (unsigned i = 0; i < pattern_.size(); ++i) {
            float total = 0.0f;
            for (int j = 0; j < 99; ++j) {
                // Samples levels 0.01 to 0.99, 99 of them, each weighted 1/99.
                const float level = static_cast<float>(j) * 0.01f + 0.01f;
                total += CutLength(level, i, kReferenceBpm);
            }
            sum += total * weight;
        }
        mean = sum / static_cast<float>(pattern_.size());
    }
    // The negated test also replaces NaN with 0.5.
    if (!(mean >= 0.5f)) {
        mean = 0.5f;
    }
    if (mean > maxMeanCutLength_) {
        mean = maxMeanCutLength_;
    }
    return mean;
}

void CutPointSelector::PlaceCuts(std::vector<CutSegment>& cuts, unsigned minCount) {
    cuts.clear();
    if (pattern_.empty()) {
        throw std::logic_error("no beat pattern");
    }
    const float total = music_.GetDuration();
    // Zero, negative, NaN and infinite durations all leave cuts empty.
    if (!(total > 0.0f) || !std::isfinite(total)) {
        return;
    }
    TimedDataRef candidates = music_.GetCutCandidates(0.0f, total);
    TimedDataRef levels = music_.GetLevelCurve(0.0f, total);
    TimedDataRef tempo = music_.GetTempoCurve(0.0f, total);
    window_.SetCandidates(candidates, 0.0f, total);

    // The first boundary is 0, so the first segment starts with the music.
    std::vector<float> times{0.0f};
    float t = 0.0f;
    unsigned k = 0;
    while (t < total) {
        const float level = levels.ValueAt(t);
        float bpm = tempo.ValueAt(t);
        // A non-positive or non-numeric tempo falls back to 105 bpm.
        if (!(bpm > 0.0f) || !std::isfinite(bpm)) {
            bpm = kReferenceBpm;
        }
        float length = CutLength(level, k, bpm);
        // The negated test also catches a NaN length.
        if (!(length >= kShortestStep)) {
            length = kShortestStep;
        }
        // Passes half, double and the nominal length. For a 2 s length these are 1, 4 and 2.
        window_.SetWindow(length * 0.5f, length * 2.0f, length);
        const float chosen = window_.Choose(t);
        // A chosen time always lies after t; the test only matters where t is so large that a step
        // no longer changes it.
        if (chosen > 0.0f && total - chosen > length * 0.5f && chosen > t) {
            times.push_back(chosen);
            ++k;
            t = chosen;
        } else {
            const float next = t + length;
            // Stops the walk when adding length no longer changes t in float.
            if (!(next > t)) {
                break;
            }
            t = next;
        }
    }
    // Closes the list at the music's end, so the segments cover [0, total] without gaps.
    if (times.back() != total) {
        times.push_back(total);
    }

    const size_t wanted = std::min(minCount, kMaxSegments);
    while (times.size() - 1 < wanted) {
        // widest starts past the last gap index. If no gap is positive, splitting stops rather
        // than looping. The strict > means the earliest of equal gaps wins. For example, {0, 4, 6}
        // with 3 wanted becomes {0, 2, 4, 6}.
        size_t widest = times.size();
        float width = 0.0f;
        for (size_t c = 0; c + 1 < times.size(); ++c) {
            const float gap = times[c + 1] - times[c];
            if (gap > width) {
                width = gap;
                widest = c;
            }
        }
        if (widest == times.size()) {
            break;
        }
        times.insert(times.begin() + static_cast<std::ptrdiff_t>(widest) + 1,
                     (times[widest] + times[widest + 1]) * 0.5f);
    }

    cuts.reserve(times.size() - 1);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        cuts.emplace_back(times[i], times[i + 1] - times[i], -1);
    }
}

void CutPointSelector::SpeedFactors(const std::vector<CutSegment>& cuts, std::vector<float>& speeds) {
    if (cuts.empty()) {
        return;
    }
    // The level curve is fetched once over the whole span of the cuts.
    TimedDataRef levels = music_.GetLevelCurve(cuts.front().start, cuts.back().end);
    const float slow = 0.8f;
    for (const CutSegment& cut : cuts) {
        float v = 1.0f;
        speedCurve_.Lookup(levels.ValueAt(cut.start), v);
        // Speeds just under real time look like a mistake: they become slow motion or real time.
        if (v > slow && v < 1.0f) {
            // The speed snaps to the nearer end. 0.85 becomes 0.8 and 0.95 becomes 1.0; an exact
            // 0.9 ties and becomes 1.0.
            v = 1.0f - v > v - slow ? slow : 1.0f;
        }
        speeds.push_back(v);
    }
}

} // namespace constr
