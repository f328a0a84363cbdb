#include "construction/dp_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "construction/construction_progress.h"
#include "construction/insufficient_disk_space_error.h"
#include "platform/win32/crt.h"
#include "support/temp_file.h"

namespace constr {

namespace {

constexpr float kStep = 0.25f;
// About 29 days of material or of one request: bounds the per-step arrays against host data.
constexpr int64_t kMaxSteps = 10000000;
// rand() x this lies in [0, 0.01].
constexpr float kJitterScale = static_cast<float>(0.01 / 32767.0);
constexpr float kGap = -0.9f;

// trunc(value) clamped to +-kMaxSteps x 4, so step arithmetic never overflows; NaN gives 0.
int64_t SaturatedSteps(float value) {
    if (!(value == value)) {
        return 0;
    }
    constexpr float limit = static_cast<float>(kMaxSteps) * 4;
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

// Missing components of a short host descriptor read as those of the photo descriptor (0 past it).
float Component(const VideoDescriptor& descriptor, size_t j) {
    if (j < descriptor.size()) {
        return descriptor[j];
    }
    static const VideoDescriptor photo = PhotoDescriptor();
    return j < photo.size() ? photo[j] : 0.0f;
}

void PutLittleEndian(int32_t value, unsigned char* out) {
    const uint32_t bits = static_cast<uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
    out[3] = static_cast<unsigned char>(bits >> 24);
}

int32_t GetLittleEndian(const unsigned char* in) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                                static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24);
}

thread_local DPEngine::Statistics t_statistics;

[[noreturn]] void ThrowFileFailure(uint64_t tableBytes) {
    throw PlacementFileError(tableBytes);
}

} // namespace

DPEngine::DPEngine() : DPEngine(utils::GetTempFreeSpace) {}

DPEngine::Statistics DPEngine::LastStatistics() {
    return t_statistics;
}

DPEngine::DPEngine(FreeSpaceQuery freeSpace) : freeSpace_(std::move(freeSpace)) {}

float DPEngine::GapPenalty(int64_t gap) {
    return gap == 0 ? kGap : kGap / std::sqrt(static_cast<float>(gap));
}

float DPEngine::BoundaryKernel(int64_t l, int64_t L) {
    const float m = static_cast<float>(L) * 0.5f;
    const float fl = static_cast<float>(l);
    if (fl < m) {
        return fl / m - 3;
    }
    return static_cast<float>(L - 1 - l) / (static_cast<float>(L) - m) - 3;
}

float DPEngine::LevelScore(float level) {
    if (level > 0.5f) {
        return 0;
    }
    if (level == 0) {
        return -5;
    }
    return -2 * (0.5f - level);
}

void DPEngine::Setup(const std::vector<CutSegment>& requests, float total, const std::vector<float>& times,
                     const std::vector<VideoDescriptor>& descriptors, const std::vector<FloatPair>& sections,
                     const std::vector<float>& pieceEnds, const std::vector<VideoDescriptor>& wanted,
                     const std::vector<std::vector<float>>& masks) {
    step_ = kStep;
    stepCount_ = std::clamp<int64_t>(SaturatedSteps(total / kStep), 0, kMaxSteps);

    // The descriptor in force at each step: the last one that starts before it.
    descriptors_ = descriptors;
    const size_t entries = std::min(times.size(), descriptors.size());
    descriptors_.resize(entries);
    if (descriptors_.empty()) {
        descriptors_.push_back(PhotoDescriptor());
    }
    stepDescriptors_.assign(static_cast<size_t>(stepCount_), 0);
    size_t j = 0;
    for (int64_t t = 0; t < stepCount_; ++t) {
        const float time = static_cast<float>(t) * kStep;
        while (j + 1 < entries && times[j + 1] < time) {
            ++j;
        }
        stepDescriptors_[static_cast<size_t>(t)] = static_cast<uint32_t>(j);
    }

    lengths_.clear();
    for (const CutSegment& request : requests) {
        const float steps = std::ceil((request.end - request.start) / kStep);
        // A length that is no number or negative takes no steps.
        lengths_.push_back(steps > 0 ? std::min(SaturatedSteps(steps), kMaxSteps) : 0);
    }
    if (lengths_.empty()) {
        segmentCount_ = 0;
        return;
    }

    sections_.clear();
    for (const FloatPair& s : sections) {
        sections_.emplace_back(SaturatedSteps(s.first / kStep), SaturatedSteps(s.second / kStep));
    }
    cutSteps_.clear();
    for (float b : pieceEnds) {
        cutSteps_.push_back(SaturatedSteps(b / kStep));
    }
    segmentCount_ = static_cast<int64_t>(lengths_.size());
    lengthSum_ = 0;
    for (int64_t L : lengths_) {
        lengthSum_ += L;
    }
    wanted_ = wanted;
    masks_ = masks;

    jitter_.resize(static_cast<size_t>(stepCount_));
    levels_.resize(static_cast<size_t>(stepCount_));
    for (int64_t t = 0; t < stepCount_; ++t) {
        jitter_[static_cast<size_t>(t)] = static_cast<float>(CrtRand()) * kJitterScale;
    }
    for (int64_t t = 0; t < stepCount_; ++t) {
        levels_[static_cast<size_t>(t)] =
            Component(descriptors_[stepDescriptors_[static_cast<size_t>(t)]], 2);
    }
}

void DPEngine::Solve(std::vector<int64_t>& starts) {
    starts.clear();
    t_statistics = {};
    if (segmentCount_ == 0) {
        return;
    }
    const int64_t slack = stepCount_ - lengthSum_;
    if (slack <= 0) {
        SpreadOverlaps(starts);
        return;
    }
    RunProgramme(slack, starts);
}

void DPEngine::SpreadOverlaps(std::vector<int64_t>& starts) const {
    const int64_t x = static_cast<int64_t>(
        std::ceil(static_cast<double>(lengthSum_ - stepCount_) / static_cast<double>(segmentCount_)));
    starts.assign(static_cast<size_t>(segmentCount_), 0);
    for (size_t i = 1; i < starts.size(); ++i) {
        starts[i] = std::max<int64_t>(0, starts[i - 1] + lengths_[i - 1] - x);
    }
}

float DPEngine::Distance(size_t g, const VideoDescriptor& here) const {
    const VideoDescriptor& wanted = wanted_[g];
    const std::vector<float>& mask = masks_[g];
    float sum = 0;
    int count = 0;
    for (size_t j = 0; j < mask.size() && j < wanted.size(); ++j) {
        if (mask[j] != 0) {
            sum += mask[j] * std::fabs(Component(here, j) - wanted[j]);
            ++count;
        }
    }
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

void DPEngine::EntryDistances(size_t g, int64_t first, int64_t last) {
    // Segments that want the same thing share the distances worked out so far.
    const size_t cached = static_cast<size_t>(distanceSegment_);
    if (distanceSegment_ < 0 || wanted_[g] != wanted_[cached] || masks_[g] != masks_[cached]) {
        std::fill(entryDone_.begin(), entryDone_.end(), 0);
        distanceSegment_ = static_cast<int64_t>(g);
    }
    if (first >= last) {
        return;
    }
    // The entry in force only moves forward with the step.
    const size_t from = stepDescriptors_[static_cast<size_t>(first)];
    const size_t to = stepDescriptors_[static_cast<size_t>(last - 1)];
    for (size_t e = from; e <= to; ++e) {
        if (!entryDone_[e]) {
            entryDistance_[e] = Distance(g, descriptors_[e]);
            entryDone_[e] = 1;
        }
    }
}

void DPEngine::PrepareStepTerms() {
    levelScores_.resize(static_cast<size_t>(stepCount_));
    for (size_t t = 0; t < levelScores_.size(); ++t) {
        levelScores_[t] = LevelScore(levels_[t]);
    }
    entryDistance_.assign(descriptors_.size(), 0.0f);
    entryDone_.assign(descriptors_.size(), 0);
    distanceSegment_ = -1;
}

std::vector<float> DPEngine::LocalScoresOf(size_t g) {
    const int64_t slack = stepCount_ - lengthSum_;
    if (g >= lengths_.size() || slack < 0) {
        return {};
    }
    int64_t lo = 0;
    for (size_t i = 0; i < g; ++i) {
        lo += lengths_[i];
    }
    PrepareStepTerms();
    LocalScores(g, lo, slack);
    return local_;
}

void DPEngine::LocalScores(size_t g, int64_t lo, int64_t slack) {
    const int64_t L = lengths_[g];
    const size_t width = static_cast<size_t>(slack + 1);
    const int64_t hi = lo + slack;
    auto inRange = [this](int64_t i) { return i >= 0 && i < stepCount_; };

    // Inner piece boundaries inside the segment.
    kernel_.resize(static_cast<size_t>(L));
    for (int64_t l = 0; l < L; ++l) {
        kernel_[static_cast<size_t>(l)] = BoundaryKernel(l, L);
    }
    boundary_.assign(width, 0.0f);
    for (int64_t c : cutSteps_) {
        for (int64_t i = std::max(lo, c - L + 1); i <= std::min(hi, c); ++i) {
            boundary_[static_cast<size_t>(i - lo)] += kernel_[static_cast<size_t>(c - i)];
        }
    }
    // Attraction of the highlights on the starts that bring the segment over them.
    static const float pi = static_cast<float>(4 * std::atan2(1.0, 1.0));
    highlight_.assign(width, 0.0f);
    for (const auto& [a, b] : sections_) {
        const int64_t H = b - a + L;
        for (int64_t i = std::max(lo, a - L); i <= std::min(hi, b - 1); ++i) {
            highlight_[static_cast<size_t>(i - lo)] +=
                2.5f + std::sin(pi * static_cast<float>(i - a + L) / static_cast<float>(H));
        }
    }
    // Level and similarity are means over the segment's steps, kept as running sums: each start drops
    // the step before it and takes the step at its end.
    const bool similar = g < masks_.size() && g < wanted_.size() &&
                         std::any_of(masks_[g].begin(), masks_[g].end(), [](float m) { return m != 0; });
    if (similar) {
        EntryDistances(g, std::clamp<int64_t>(lo, 0, stepCount_), std::clamp<int64_t>(hi + L, 0, stepCount_));
    }
    auto levelAt = [&](int64_t t) { return inRange(t) ? levelScores_[static_cast<size_t>(t)] : 0.0f; };
    auto distanceAt = [&](int64_t t) {
        return similar && inRange(t) ? entryDistance_[stepDescriptors_[static_cast<size_t>(t)]] : 0.0f;
    };
    float levelSum = 0;
    float distanceSum = 0;
    for (int64_t k = 0; k < L; ++k) {
        levelSum += levelAt(lo + k);
        distanceSum += distanceAt(lo + k);
    }

    local_.resize(width);
    if (L > 0 && lo >= 0 && hi + L <= stepCount_) {
        // Every step the starts cover lies on the source: the same sums without the range checks.
        const float length = static_cast<float>(L);
        const float* levels = levelScores_.data();
        const uint32_t* entries = stepDescriptors_.data();
        const float* distances = entryDistance_.data();
        for (int64_t i = lo; i <= hi; ++i) {
            if (i > lo) {
                levelSum -= levels[i - 1];
                levelSum += levels[i + L - 1];
            }
            if (similar && i > lo) {
                distanceSum -= distances[entries[i - 1]];
                distanceSum += distances[entries[i + L - 1]];
            }
            const size_t k = static_cast<size_t>(i - lo);
            const float similarity = similar ? 1 - distanceSum / length : 0.0f;
            local_[k] = boundary_[k] + highlight_[k] + levelSum / length + similarity +
                        jitter_[static_cast<size_t>(i)];
        }
        return;
    }
    for (int64_t i = lo; i <= hi; ++i) {
        if (i > lo && L > 0) {
            levelSum -= levelAt(i - 1);
            distanceSum -= distanceAt(i - 1);
            levelSum += levelAt(i + L - 1);
            distanceSum += distanceAt(i + L - 1);
        }
        // A segment of no steps has means of 0.
        const float level = L > 0 ? levelSum / static_cast<float>(L) : 0.0f;
        const float similarity = similar ? 1 - (L > 0 ? distanceSum / static_cast<float>(L) : 0.0f) : 0.0f;
        const float jitter = inRange(i) ? jitter_[static_cast<size_t>(i)] : 0.0f;
        const size_t k = static_cast<size_t>(i - lo);
        local_[k] = boundary_[k] + highlight_[k] + level + similarity + jitter;
    }
}

uint64_t DPEngine::ScanRow(const float* previous, const float* gaps, int64_t width, float* best,
                           int32_t* choice, std::vector<int32_t>& records, ScanMethod method) {
    if (width <= 0) {
        return 0;
    }
    const bool bounded = method == ScanMethod::Bounded && GapsRise(gaps, width);
    return bounded ? BoundedScan(previous, gaps, width, best, choice, records)
                   : PlainScan(previous, gaps, width, best, choice);
}

bool DPEngine::GapsRise(const float* gaps, int64_t count) {
    bool rise = true;
    for (int64_t p = 1; p < count; ++p) {
        rise &= gaps[p - 1] <= gaps[p];
    }
    return rise;
}

uint64_t DPEngine::PlainScan(const float* previous, const float* gaps, int64_t width, float* best,
                             int32_t* choice) {
    // Every candidate from the previous start's choice up to the start itself.
    uint64_t evaluations = 0;
    int64_t from = 0;
    for (int64_t k = 0; k < width; ++k) {
        int64_t bestP = from;
        float bestValue = previous[from] + gaps[k - from];
        for (int64_t p = from + 1; p <= k; ++p) {
            const float value = previous[p] + gaps[k - p];
            if (value > bestValue) {
                bestValue = value;
                bestP = p;
            }
        }
        evaluations += static_cast<uint64_t>(k - from + 1);
        best[k] = bestValue;
        choice[k] = static_cast<int32_t>(bestP);
        from = bestP;
    }
    return evaluations;
}

uint64_t DPEngine::BoundedScan(const float* previous, const float* gaps, int64_t width, float* best,
                               int32_t* choice, std::vector<int32_t>& records) {
    uint64_t evaluations = 0;
    // The same choices without trying every candidate. With a penalty that never falls as the gap grows
    // and float addition monotone, a candidate p2 after a candidate p1 with previous[p2] <= previous[p1]
    // never scores above p1 (its gap is smaller), and the scan reaches p2 holding at least p1's score:
    // p2 can never be chosen, now or for any later start, as long as p1 is in the scan. So only the
    // records matter, the candidates after the current choice whose previous score beats every one from
    // the choice up to them: they rise in previous score, and when one is chosen the records before it
    // leave with the old choice. Among the records, the scan stops as soon as the highest previous score
    // (the last record's) plus the penalty of the next record's gap, the largest left, cannot beat the
    // best so far. Ties keep the earlier candidate, as candidates are still tried in order. A NaN (from
    // broken host data) never beats anything, so it is never a record and never chosen, as in the plain
    // scan; a NaN first candidate stays the choice in both.
    records.resize(static_cast<size_t>(width));
    size_t head = 0, tail = 0;
    int64_t from = 0;
    // The highest previous score from the current choice up to the newest candidate.
    float top = previous[0];
    for (int64_t k = 0; k < width; ++k) {
        if (k > 0 && previous[k] > top) {
            records[tail++] = static_cast<int32_t>(k);
            top = previous[k];
        }
        float bestValue = previous[from] + gaps[k - from];
        ++evaluations;
        size_t chosen = tail;
        for (size_t r = head; r < tail; ++r) {
            const int64_t p = records[r];
            if (!(top + gaps[k - p] > bestValue)) {
                break;
            }
            const float value = previous[p] + gaps[k - p];
            ++evaluations;
            if (value > bestValue) {
                bestValue = value;
                chosen = r;
            }
        }
        if (chosen != tail) {
            from = records[chosen];
            head = chosen + 1;
        }
        best[k] = bestValue;
        choice[k] = static_cast<int32_t>(from);
    }
    return evaluations;
}

void DPEngine::RunProgramme(int64_t slack, std::vector<int64_t>& starts) {
    const int64_t N = segmentCount_;
    const size_t width = static_cast<size_t>(slack + 1);
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    const uint64_t tableBytes = rowBytes * static_cast<uint64_t>(N);
    t_statistics = {static_cast<uint64_t>(N) * width, 0, tableBytes};
    if (tableBytes > freeSpace_()) {
        throw InsufficientDiskSpaceError(PlacementSpaceMessage(tableBytes));
    }
    utils::TempFile file;
    if (!file.Create(static_cast<int64_t>(tableBytes))) {
        ThrowFileFailure(tableBytes);
    }

    std::vector<float> gaps(width);
    for (int64_t k = 0; k <= slack; ++k) {
        gaps[static_cast<size_t>(k)] = GapPenalty(k);
    }
    std::vector<int64_t> lo(static_cast<size_t>(N), 0);
    for (int64_t g = 1; g < N; ++g) {
        lo[static_cast<size_t>(g)] = lo[static_cast<size_t>(g - 1)] + lengths_[static_cast<size_t>(g - 1)];
    }
    // The rows are scanned the bounded way when the penalty allows it.
    const bool bounded = scanMethod_ == ScanMethod::Bounded && GapsRise(gaps.data(), slack + 1);
    PrepareStepTerms();
    LocalScores(0, 0, slack);
    std::vector<float> previous = local_;
    std::vector<float> current(width);
    std::vector<int32_t> choice(width);
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    for (int64_t g = 1; g < N; ++g) {
        ThrowIfCancelled();
        SetProgress(static_cast<int>(10 + g * 60 / N), 100);
        const int64_t lower = lo[static_cast<size_t>(g)];
        const int64_t prevLower = lo[static_cast<size_t>(g - 1)];
        LocalScores(static_cast<size_t>(g), lower, slack);
        // Each start's scan begins at the best predecessor of the start before it.
        t_statistics.evaluations +=
            bounded ? BoundedScan(previous.data(), gaps.data(), slack + 1, current.data(), choice.data(),
                                  records_)
                    : PlainScan(previous.data(), gaps.data(), slack + 1, current.data(), choice.data());
        for (size_t k = 0; k < width; ++k) {
            current[k] = local_[k] + current[k];
            PutLittleEndian(static_cast<int32_t>(prevLower + choice[k]), &row[k * 4]);
        }
        if (!file.Write(row.data(), row.size())) {
            ThrowFileFailure(tableBytes);
        }
        std::swap(previous, current);
    }

    starts.assign(static_cast<size_t>(N), 0);
    const int64_t lastLower = lo[static_cast<size_t>(N - 1)];
    size_t bestLast = 0;
    for (size_t k = 1; k < previous.size(); ++k) {
        if (previous[k] > previous[bestLast]) {
            bestLast = k;
        }
    }
    starts[static_cast<size_t>(N - 1)] = lastLower + static_cast<int64_t>(bestLast);

    // Only the entry the next segment's start names is read back from each row. It must name a start
    // its segment can take; anything else means the file failed us.
    unsigned char entry[4];
    for (int64_t g = N - 2; g >= 0; --g) {
        const int64_t next = starts[static_cast<size_t>(g + 1)] - lo[static_cast<size_t>(g + 1)];
        const int64_t offset = static_cast<int64_t>(rowBytes) * g + next * 4;
        if (file.Seek(offset, utils::TempFile::Begin) != offset || !file.Read(entry, sizeof entry)) {
            ThrowFileFailure(tableBytes);
        }
        const int64_t start = GetLittleEndian(entry);
        if (start < lo[static_cast<size_t>(g)] || start > lo[static_cast<size_t>(g)] + slack) {
            ThrowFileFailure(tableBytes);
        }
        starts[static_cast<size_t>(g)] = start;
    }
}

void DPEngine::Apply(std::vector<CutSegment>& requests, const std::vector<int64_t>& starts,
                     std::vector<bool>& adjacency) const {
    adjacency.clear();
    const size_t n = std::min({requests.size(), starts.size(), lengths_.size()});
    for (size_t i = 0; i < n; ++i) {
        const float offset = static_cast<float>(starts[i]) * step_;
        requests[i].start += offset;
        requests[i].end += offset;
    }
    for (size_t i = 0; i < n; ++i) {
        adjacency.push_back(i + 1 < n && starts[i] + lengths_[i] == starts[i + 1]);
    }
}

} // namespace constr
