// The dynamic programme of the placement: every request gets a start step (0.25 s) on the virtual
// source so that segments keep their order and do not overlap, with a high sum of local scores plus a
// penalty on each gap. The back-pointer table is spilled row by row to a temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/video_shots.h"

namespace constr {

class DPEngine {
public:
    // Bytes free for the temporary file; the temporary folder's disk unless a test says otherwise.
    using FreeSpaceQuery = std::function<uint64_t()>;

    DPEngine();
    explicit DPEngine(FreeSpaceQuery freeSpace);
    virtual ~DPEngine() = default;

    // Quantises the source (total seconds, descriptor track, highlights, inner piece ends) and the
    // requests to steps, and draws one jitter value per step from the C runtime generator.
    void Setup(const std::vector<CutSegment>& requests, float total, const std::vector<float>& times,
               const std::vector<VideoDescriptor>& descriptors, const std::vector<FloatPair>& sections,
               const std::vector<float>& pieceEnds, const std::vector<VideoDescriptor>& wanted,
               const std::vector<std::vector<float>>& masks);
    // One start step per request. Throws InsufficientDiskSpaceError and CancelException.
    void Solve(std::vector<int64_t>& starts);
    // Moves every request by its start and marks segments that follow one another without a gap.
    void Apply(std::vector<CutSegment>& requests, const std::vector<int64_t>& starts,
               std::vector<bool>& adjacency) const;

    int64_t StepCount() const { return stepCount_; }
    const std::vector<int64_t>& Lengths() const { return lengths_; }

    // What the last programme solved on this thread cost: the cells of its table (segments x starts),
    // the predecessor candidates it evaluated and the size of its temporary table.
    struct Statistics {
        uint64_t cells = 0;
        uint64_t evaluations = 0;
        uint64_t tableBytes = 0;
    };
    static Statistics LastStatistics();

    // How a row looks for each start's best predecessor. Both give the same choices and scores; the
    // plain scan tries every candidate and is there to check the other against.
    enum class ScanMethod { Bounded, Plain };
    void SetScanMethod(ScanMethod method) { scanMethod_ = method; }

    // The predecessor scan of one row, in positions relative to each segment's earliest start, where
    // the gap between predecessor p and start k is k - p: for each start k in [0, width), the candidates
    // p from the previous start's choice (0 for k = 0) up to k score previous[p] + gaps[k - p], and the
    // first one is replaced only by a later one strictly greater; best[k] is the score kept and choice[k]
    // its p. records is scratch space. Returns the candidates evaluated.
    static uint64_t ScanRow(const float* previous, const float* gaps, int64_t width, float* best,
                            int32_t* choice, std::vector<int32_t>& records, ScanMethod method);

    // The score pieces, exposed for their own checks. LocalScoresOf: after Setup, the local score of
    // segment g at each of its starts (empty without room for the programme).
    std::vector<float> LocalScoresOf(size_t g);
    static float GapPenalty(int64_t gap);
    // Cost of an inner piece boundary l steps into a segment of L steps.
    static float BoundaryKernel(int64_t l, int64_t L);
    static float LevelScore(float level);

private:
    // The two ways of scanning a row (see ScanRow); the bounded one needs a penalty that never falls as
    // the gap grows.
    static uint64_t PlainScan(const float* previous, const float* gaps, int64_t width, float* best,
                              int32_t* choice);
    static uint64_t BoundedScan(const float* previous, const float* gaps, int64_t width, float* best,
                                int32_t* choice, std::vector<int32_t>& records);
    static bool GapsRise(const float* gaps, int64_t count);
    // The terms that depend on the step only, worked out once per programme.
    void PrepareStepTerms();
    // The local score of segment g at each of its starts lo .. lo + slack, into local_.
    void LocalScores(size_t g, int64_t lo, int64_t slack);
    // The descriptor distance of segment g at each descriptor entry in force over steps [first, last).
    void EntryDistances(size_t g, int64_t first, int64_t last);
    float Distance(size_t g, const VideoDescriptor& here) const;
    void SpreadOverlaps(std::vector<int64_t>& starts) const;
    void RunProgramme(int64_t slack, std::vector<int64_t>& starts);

    FreeSpaceQuery freeSpace_;
    float step_ = 0.25f;
    int64_t stepCount_ = 0;
    int64_t segmentCount_ = 0;
    std::vector<int64_t> lengths_;
    int64_t lengthSum_ = 0;
    std::vector<std::pair<int64_t, int64_t>> sections_;
    std::vector<int64_t> cutSteps_;
    // Per step, the index of the descriptor in force in descriptors_.
    std::vector<uint32_t> stepDescriptors_;
    std::vector<VideoDescriptor> descriptors_;
    std::vector<VideoDescriptor> wanted_;
    std::vector<std::vector<float>> masks_;
    std::vector<float> jitter_;
    std::vector<float> levels_;
    ScanMethod scanMethod_ = ScanMethod::Bounded;

    // Working rows of the programme, kept from row to row.
    std::vector<float> levelScores_;   // per step
    std::vector<float> entryDistance_; // per descriptor entry, for distanceSegment_
    std::vector<uint8_t> entryDone_;   // per descriptor entry
    int64_t distanceSegment_ = -1;     // the segment entryDistance_ holds, -1 none
    std::vector<float> kernel_, boundary_, highlight_, local_;
    std::vector<int32_t> records_;
};

} // namespace constr
