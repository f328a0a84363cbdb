// Where the production cuts: along the music, each cut on a strong musical event near the length the
// pace asks for, and every segment's playback speed from the music level. The pacing preset fills the
// beat pattern and the two curves once; every construction binds the host's data and places the cuts.
#pragma once

#include <vector>

#include "construction/cut_segment.h"
#include "construction/cut_window.h"
#include "construction/host_data_refs.h"
#include "construction/transfer_curve.h"

namespace constr {

class CutPointSelector {
public:
    CutPointSelector() = default;
    CutPointSelector(const CutPointSelector&) = delete;
    CutPointSelector& operator=(const CutPointSelector&) = delete;
    virtual ~CutPointSelector();

    virtual void Bind(MusicDataRef music, VideoDataRef video);
    // Replaces cuts by the cut list of the whole music: contiguous segments from 0 to the music's end,
    // at least minCount of them. Music with no length (or one that is not a number) gives no segment.
    // Throws std::logic_error when no beat pattern is set.
    void PlaceCuts(std::vector<CutSegment>& cuts, unsigned minCount);
    // Appends one playback-speed factor per cut, in order.
    virtual void SpeedFactors(const std::vector<CutSegment>& cuts, std::vector<float>& speeds);
    // The average nominal cut length over the pattern and the levels at 105 bpm, within [0.5, 10].
    virtual float MeanCutLength();
    virtual int PatternSize();
    // The nominal length in seconds of the cut with that pattern index at that level and tempo. Throws
    // std::logic_error when no beat pattern is set.
    virtual float CutLength(float level, unsigned patternIndex, float bpm);

    // Filled by the pacing preset; refused curve points are ignored.
    void SetPattern(const std::vector<float>& beats) { pattern_ = beats; }
    void SetLengthCurve(const CurvePoint<float>* points, int count);
    void SetSpeedCurve(const CurvePoint<float>* points, int count);

    const std::vector<float>& Pattern() const { return pattern_; }
    const TransferCurve<float>& LengthCurve() const { return lengthCurve_; }
    const TransferCurve<float>& SpeedCurve() const { return speedCurve_; }
    CutWindow& Window() { return window_; }

private:
    std::vector<float> pattern_;
    MusicDataRef music_;
    VideoDataRef video_;
    CutWindow window_;
    TransferCurve<float> lengthCurve_{true};
    TransferCurve<float> speedCurve_{true};
    float maxMeanCutLength_ = 10.0f;
};

} // namespace constr
