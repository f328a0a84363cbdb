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

[[noreturn]] void ThrowFileFailure() {
    throw InsufficientDiskSpaceError(PlacementFileMessage());
}

} // namespace

DPEngine::DPEngine() : DPEngine(utils::GetTempFreeSpace) {}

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

float DPEngine::Distance(size_t g, int64_t step) const {
    const VideoDescriptor& wanted = wanted_[g];
    const std::vector<float>& mask = masks_[g];
    const VideoDescriptor& here = descriptors_[stepDescriptors_[static_cast<size_t>(step)]];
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

std::vector<float> DPEngine::LocalScores(size_t g, int64_t lo, int64_t slack) const {
    const int64_t L = lengths_[g];
    const size_t width = static_cast<size_t>(slack + 1);
    const int64_t hi = lo + slack;
    auto inRange = [this](int64_t i) { return i >= 0 && i < stepCount_; };

    // Inner piece boundaries inside the segment.
    std::vector<float> boundary(width, 0.0f);
    for (int64_t c : cutSteps_) {
        for (int64_t i = std::max(lo, c - L + 1); i <= std::min(hi, c); ++i) {
            boundary[static_cast<size_t>(i - lo)] += BoundaryKernel(c - i, L);
        }
    }
    // Attraction of the highlights on the starts that bring the segment over them.
    static const float pi = static_cast<float>(4 * std::atan2(1.0, 1.0));
    std::vector<float> highlight(width, 0.0f);
    for (const auto& [a, b] : sections_) {
        const int64_t H = b - a + L;
        for (int64_t i = std::max(lo, a - L); i <= std::min(hi, b - 1); ++i) {
            highlight[static_cast<size_t>(i - lo)] +=
                2.5f + std::sin(pi * static_cast<float>(i - a + L) / static_cast<float>(H));
        }
    }
    // Level and similarity are means over the segment's steps, kept as running sums over the last L.
    const bool similar = g < masks_.size() && g < wanted_.size() &&
                         std::any_of(masks_[g].begin(), masks_[g].end(), [](float m) { return m != 0; });
    auto levelAt = [&](int64_t t) { return inRange(t) ? LevelScore(levels_[static_cast<size_t>(t)]) : 0.0f; };
    auto distanceAt = [&](int64_t t) { return similar && inRange(t) ? Distance(g, t) : 0.0f; };
    std::vector<float> ringLevel(static_cast<size_t>(L));
    std::vector<float> ringDistance(static_cast<size_t>(L));
    float levelSum = 0;
    float distanceSum = 0;
    for (int64_t k = 0; k < L; ++k) {
        ringLevel[static_cast<size_t>(k)] = levelAt(lo + k);
        ringDistance[static_cast<size_t>(k)] = distanceAt(lo + k);
        levelSum += ringLevel[static_cast<size_t>(k)];
        distanceSum += ringDistance[static_cast<size_t>(k)];
    }

    std::vector<float> local(width);
    for (int64_t i = lo; i <= hi; ++i) {
        if (i > lo && L > 0) {
            const size_t slot = static_cast<size_t>((i - 1 - lo) % L);
            levelSum -= ringLevel[slot];
            distanceSum -= ringDistance[slot];
            ringLevel[slot] = levelAt(i + L - 1);
            ringDistance[slot] = distanceAt(i + L - 1);
            levelSum += ringLevel[slot];
            distanceSum += ringDistance[slot];
        }
        // A segment of no steps has means of 0.
        const float level = L > 0 ? levelSum / static_cast<float>(L) : 0.0f;
        const float similarity = similar ? 1 - (L > 0 ? distanceSum / static_cast<float>(L) : 0.0f) : 0.0f;
        const float jitter = inRange(i) ? jitter_[static_cast<size_t>(i)] : 0.0f;
        const size_t k = static_cast<size_t>(i - lo);
        local[k] = boundary[k] + highlight[k] + level + similarity + jitter;
    }
    return local;
}

void DPEngine::RunProgramme(int64_t slack, std::vector<int64_t>& starts) {
    const int64_t N = segmentCount_;
    const uint64_t rowBytes = static_cast<uint64_t>(slack + 1) * 4;
    const uint64_t tableBytes = rowBytes * static_cast<uint64_t>(N);
    if (tableBytes > freeSpace_()) {
        throw InsufficientDiskSpaceError(PlacementSpaceMessage(tableBytes));
    }
    utils::TempFile file;
    if (!file.Create(static_cast<int64_t>(tableBytes))) {
        ThrowFileFailure();
    }

    std::vector<float> gaps(static_cast<size_t>(slack + 1));
    for (int64_t k = 0; k <= slack; ++k) {
        gaps[static_cast<size_t>(k)] = GapPenalty(k);
    }
    std::vector<int64_t> lo(static_cast<size_t>(N), 0);
    for (int64_t g = 1; g < N; ++g) {
        lo[static_cast<size_t>(g)] = lo[static_cast<size_t>(g - 1)] + lengths_[static_cast<size_t>(g - 1)];
    }

    std::vector<float> previous = LocalScores(0, 0, slack);
    std::vector<float> current(previous.size());
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    for (int64_t g = 1; g < N; ++g) {
        ThrowIfCancelled();
        SetProgress(static_cast<int>(10 + g * 60 / N), 100);
        const int64_t lower = lo[static_cast<size_t>(g)];
        const int64_t prevLower = lo[static_cast<size_t>(g - 1)];
        const int64_t prevLength = lengths_[static_cast<size_t>(g - 1)];
        const std::vector<float> local = LocalScores(static_cast<size_t>(g), lower, slack);
        // Each start's scan begins at the best predecessor of the start before it.
        int64_t from = prevLower;
        for (int64_t i = lower; i <= lower + slack; ++i) {
            int64_t bestJ = from;
            float best = previous[static_cast<size_t>(from - prevLower)] +
                         gaps[static_cast<size_t>(i - prevLength - from)];
            for (int64_t j = from + 1; j <= i - prevLength; ++j) {
                const float value = previous[static_cast<size_t>(j - prevLower)] +
                                    gaps[static_cast<size_t>(i - prevLength - j)];
                if (value > best) {
                    best = value;
                    bestJ = j;
                }
            }
            current[static_cast<size_t>(i - lower)] = local[static_cast<size_t>(i - lower)] + best;
            PutLittleEndian(static_cast<int32_t>(bestJ), &row[static_cast<size_t>(i - lower) * 4]);
            from = bestJ;
        }
        if (!file.Write(row.data(), row.size())) {
            ThrowFileFailure();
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

    // A row read back must name a start its segment can take; anything else means the file failed us.
    for (int64_t g = N - 2; g >= 0; --g) {
        const int64_t offset = static_cast<int64_t>(rowBytes) * g;
        if (file.Seek(offset, utils::TempFile::Begin) != offset || !file.Read(row.data(), row.size())) {
            ThrowFileFailure();
        }
        const int64_t next = starts[static_cast<size_t>(g + 1)] - lo[static_cast<size_t>(g + 1)];
        const int64_t start = GetLittleEndian(&row[static_cast<size_t>(next) * 4]);
        if (start < lo[static_cast<size_t>(g)] || start > lo[static_cast<size_t>(g)] + slack) {
            ThrowFileFailure();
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
