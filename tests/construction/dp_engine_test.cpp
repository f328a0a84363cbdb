#include "construction/dp_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "construction/construction_progress.h"
#include "construction/insufficient_disk_space_error.h"
#include "platform/win32/crt.h"
#include "platform/win32/temp_files.h"

namespace {

using constr::DPEngine;
using constr::VideoDescriptor;
namespace fs = std::filesystem;

const VideoDescriptor kA = {0.1f, 0.1f, 0.9f, 0.1f, 0.1f};
const VideoDescriptor kB = {0.8f, 0.8f, 0.9f, 0.8f, 0.8f};
const VideoDescriptor kWantA = {0.1f, -1, -1, -1, -1};
const VideoDescriptor kWantB = {0.8f, -1, -1, -1, -1};
const VideoDescriptor kAny = {-1, -1, -1, -1, -1};

std::vector<float> MaskOf(const VideoDescriptor& wanted) {
    std::vector<float> mask;
    for (float c : wanted) {
        mask.push_back(c >= 0 ? 1.0f : 0.0f);
    }
    return mask;
}

// One placement problem: request lengths in seconds, a source of total seconds whose descriptor is A
// up to 2.5 s and B after it, and the wanted descriptor of each segment.
struct Problem {
    explicit Problem(std::vector<float> lengths_, float total_ = 5.0f)
        : lengths(std::move(lengths_)), total(total_) {}

    std::vector<float> lengths;
    float total = 5.0f;
    std::vector<float> times = {0, 2.5f};
    std::vector<VideoDescriptor> descriptors = {kA, kB};
    std::vector<FloatPair> sections;
    std::vector<float> pieceEnds;
    std::vector<VideoDescriptor> wanted;

    std::vector<CutSegment> Requests() const {
        std::vector<CutSegment> requests;
        for (float length : lengths) {
            requests.emplace_back(0.0f, length, -1);
        }
        return requests;
    }
    void SetUp(DPEngine& engine, uint32_t seed = 5) const {
        std::vector<std::vector<float>> masks;
        for (const VideoDescriptor& w : wanted) {
            masks.push_back(MaskOf(w));
        }
        CrtSrand(seed);
        engine.Setup(Requests(), total, times, descriptors, sections, pieceEnds, wanted, masks);
    }
};

// Every test works in a private temporary folder.
class DPEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        oldTmp_ = hadTmp_ ? old : "";
        char pattern[] = "/tmp/dpengine-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
        ProgressLock lock;
        lock->progress = 0;
        lock->cancelRequested = false;
    }
    void TearDown() override {
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Names of our temporary files left in the private folder.
    int LeftoverFiles() const {
        int n = 0;
        const fs::path folder = GetTempFolder();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            n += entry.path().filename().string().rfind("zel", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    static std::vector<int64_t> Solve(const Problem& p, DPEngine engine = DPEngine()) {
        p.SetUp(engine);
        std::vector<int64_t> starts;
        engine.Solve(starts);
        return starts;
    }

    std::string dir_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

TEST_F(DPEngineTest, ScoreKernels) {
    EXPECT_FLOAT_EQ(DPEngine::GapPenalty(0), -0.9f);
    EXPECT_FLOAT_EQ(DPEngine::GapPenalty(1), -0.9f);
    EXPECT_FLOAT_EQ(DPEngine::GapPenalty(4), -0.45f);
    const float kernel[] = {-3, -2.6f, -2.2f, -2.6f, -3};
    for (int l = 0; l < 5; ++l) {
        EXPECT_NEAR(DPEngine::BoundaryKernel(l, 5), kernel[l], 1e-6) << l;
    }
    // An even length has two middle steps, both -2.5 (m = 2: l / m - 3 before it, (L - 1 - l) / (L - m) - 3
    // from it on).
    const float evenKernel[] = {-3, -2.5f, -2.5f, -3};
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(DPEngine::BoundaryKernel(l, 4), evenKernel[l], 1e-6) << l;
    }
    EXPECT_FLOAT_EQ(DPEngine::BoundaryKernel(0, 1), -3);
    const std::pair<float, float> levels[] = {{0.5f, -0.0f}, {0.4f, -0.2f}, {0.2f, -0.6f},
                                              {0, -5},       {-1, -3},      {0.6f, 0}};
    for (auto [level, score] : levels) {
        EXPECT_NEAR(DPEngine::LevelScore(level), score, 1e-6) << level;
    }
}

TEST_F(DPEngineTest, QuantisesToQuarterSeconds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Problem p{{1.1f, 0.0f, -2.0f, nan, 0.25f}, 10.1f};
    p.wanted.assign(5, kAny);
    DPEngine engine;
    p.SetUp(engine);
    EXPECT_EQ(engine.StepCount(), 40);
    EXPECT_EQ(engine.Lengths(), (std::vector<int64_t>{5, 0, 0, 0, 1}));

    Problem huge{{1.0f}, 1e30f};
    huge.wanted = {kAny};
    DPEngine capped;
    huge.SetUp(capped);
    EXPECT_EQ(capped.StepCount(), 10000000);
}

struct OverlapCase {
    std::vector<float> lengths;
    float total;
    std::vector<int64_t> starts;
    std::vector<bool> adjacency;
};

// Without room to spare the segments overlap evenly, or lie end to end; no file is made.
TEST_F(DPEngineTest, TooLittleSourceSpreadsTheOverlap) {
    const OverlapCase cases[] = {
        {{1.5f, 1.5f}, 2.5f, {0, 5}, {false, false}},
        {{1.0f, 1.5f}, 2.5f, {0, 4}, {true, false}},
        {{1.0f, 1.0f, 1.0f}, 0.0f, {0, 0, 0}, {false, false, false}},
        // Lengths 1, 5, 1 on one step: x = 2; the second start would be 1 - 2 and stays at 0.
        {{0.25f, 1.25f, 0.25f}, 0.25f, {0, 0, 3}, {false, false, false}},
    };
    for (const OverlapCase& c : cases) {
        Problem p{c.lengths, c.total};
        p.wanted.assign(c.lengths.size(), kAny);
        DPEngine engine([]() -> uint64_t { return 0; });
        p.SetUp(engine);
        std::vector<int64_t> starts;
        engine.Solve(starts);
        EXPECT_EQ(starts, c.starts);
        std::vector<CutSegment> requests = p.Requests();
        std::vector<bool> adjacency;
        engine.Apply(requests, starts, adjacency);
        EXPECT_EQ(adjacency, c.adjacency);
        EXPECT_EQ(requests.back().start, static_cast<float>(c.starts.back()) * 0.25f);
    }
}

struct PlacementCase {
    const char* name;
    Problem problem;
    std::vector<int64_t> starts;
};

// Starts worked out from the score terms and the C runtime's jitter under seed 5 (the first draws are
// 54, 28693, ...: the tie between gaps of 0 and 1 step goes to the larger jitter).
TEST_F(DPEngineTest, SegmentsGoWhereTheScoresAreBest) {
    Problem spread{{1, 1}};
    spread.wanted = {kWantA, kWantB};
    Problem boundary = spread;
    boundary.pieceEnds = {0.5f};
    Problem highlight{{1}};
    highlight.descriptors = {{0.5f, 0.5f, 0.9f, 0.5f, 0.5f}};
    highlight.times = {0};
    highlight.sections = {{1.0f, 1.5f}};
    highlight.wanted = {kAny};
    Problem three{{1, 1, 1}, 7.5f};
    three.wanted = {kWantB, kWantA, kWantB};
    const PlacementCase cases[] = {
        // A-like material first, B-like last, the unused material between them.
        {"spread", spread, {1, 16}},
        // A piece boundary at step 2 pushes the first segment past it.
        {"boundary", boundary, {5, 16}},
        // A highlight over steps 4 .. 6 draws a segment of 4 steps to start at 3, centring it.
        {"highlight", highlight, {3}},
        // Two rows read back from the file.
        {"three", three, {1, 7, 26}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        DPEngine engine;
        c.problem.SetUp(engine);
        std::vector<int64_t> starts;
        engine.Solve(starts);
        EXPECT_EQ(starts, c.starts);
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i], starts[i - 1] + engine.Lengths()[i - 1]);
        }
        std::vector<CutSegment> requests = c.problem.Requests();
        std::vector<bool> adjacency;
        engine.Apply(requests, starts, adjacency);
        ASSERT_EQ(adjacency.size(), starts.size());
        EXPECT_FALSE(adjacency.back());
        EXPECT_EQ(requests.front().start, static_cast<float>(starts.front()) * 0.25f);
        EXPECT_EQ(requests.front().end,
                  static_cast<float>(starts.front()) * 0.25f + c.problem.lengths.front());
        EXPECT_EQ(LeftoverFiles(), 0);
    }
}

TEST_F(DPEngineTest, TheTableMustFitOnTheDisk) {
    Problem p{{1, 1}};
    p.wanted = {kWantA, kWantB};
    // Slack 12: 13 entries of 4 bytes per segment.
    const uint64_t table = 13 * 2 * 4;
    EXPECT_EQ(Solve(p, DPEngine([=] { return table; })), (std::vector<int64_t>{1, 16}));
    try {
        Solve(p, DPEngine([=] { return table - 1; }));
        FAIL() << "no exception";
    } catch (const InsufficientDiskSpaceError& e) {
        EXPECT_EQ(std::string(e.what()), "not enough free space in " + dir_ + "/zelto-" +
                                             std::to_string(::geteuid()) +
                                             " for the placement tables: 1 MB needed");
    }

    // A temporary folder that cannot be made: the file cannot be created.
    const std::string blocker = dir_ + "/file";
    std::ofstream(blocker) << "x";
    setenv("TMPDIR", blocker.c_str(), 1);
    try {
        Solve(p, DPEngine([] { return std::numeric_limits<uint64_t>::max(); }));
        FAIL() << "no exception";
    } catch (const InsufficientDiskSpaceError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the temporary folder " + blocker + "/zelto-" + std::to_string(::geteuid()) +
                      " cannot be used for the placement tables: set TMPDIR to a folder of "
                      "yours with free space");
    }
}

TEST_F(DPEngineTest, RowsReportProgressAndHonourCancellation) {
    Problem p{{0.5f, 0.5f, 0.5f, 0.5f}, 10};
    p.wanted.assign(4, kAny);
    Solve(p);
    {
        // Rows 1 .. 3 of 4 report 25, 40 and 55, each rising report stored one higher.
        ProgressLock lock;
        EXPECT_EQ(lock->progress, 56);
        lock->progress = 30;
        lock->cancelRequested = true;
    }
    EXPECT_THROW(Solve(p), CancelException);
    ProgressLock lock;
    EXPECT_EQ(lock->progress, 30);
    EXPECT_FALSE(lock->cancelRequested);
    EXPECT_EQ(LeftoverFiles(), 0);
}

TEST_F(DPEngineTest, OddRequestsAndDescriptorsStayInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Problem p{{0.0f, 1.0f, nan}, 5};
    p.descriptors = {{0.2f, 0.1f}, {0.8f}}; // shorter than the wanted ones
    p.wanted = {kWantA, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, kWantB};
    DPEngine engine;
    p.SetUp(engine);
    std::vector<int64_t> starts;
    engine.Solve(starts);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(engine.Lengths(), (std::vector<int64_t>{0, 4, 0}));
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_GE(starts[i], 0);
        EXPECT_LE(starts[i] + engine.Lengths()[i], 20);
    }

    Problem none{std::vector<float>{}};
    DPEngine empty;
    none.SetUp(empty);
    empty.Solve(starts);
    EXPECT_TRUE(starts.empty());
    std::vector<CutSegment> requests;
    std::vector<bool> adjacency{true};
    empty.Apply(requests, starts, adjacency);
    EXPECT_TRUE(adjacency.empty());
}

// --- The bounded predecessor scan against the plain one ---

// The scan as described: from the previous start's choice up to the start itself, a later candidate
// replacing the best only when strictly greater.
void PlainScan(const std::vector<float>& previous, const std::vector<float>& gaps, std::vector<float>& best,
               std::vector<int32_t>& choice) {
    const size_t width = previous.size();
    best.assign(width, 0);
    choice.assign(width, 0);
    size_t from = 0;
    for (size_t k = 0; k < width; ++k) {
        size_t bestP = from;
        float bestValue = previous[from] + gaps[k - from];
        for (size_t p = from + 1; p <= k; ++p) {
            if (previous[p] + gaps[k - p] > bestValue) {
                bestValue = previous[p] + gaps[k - p];
                bestP = p;
            }
        }
        best[k] = bestValue;
        choice[k] = static_cast<int32_t>(bestP);
        from = bestP;
    }
}

// Bit patterns, so that -0 and +0 or two NaNs are told apart.
std::vector<uint32_t> Bits(const std::vector<float>& values) {
    std::vector<uint32_t> bits;
    for (float v : values) {
        bits.push_back(std::bit_cast<uint32_t>(v));
    }
    return bits;
}

struct RowKind {
    const char* name;
    // The previous row's score at position p of a row of the given width.
    std::function<float(std::mt19937&, int64_t p, int64_t width)> score;
};

// Rows like the programme's (a slow rise with highlights standing out), and rows made to tie: a few
// values only, values a few units in the last place apart, and flat stretches; some with infinities.
const RowKind kRowKinds[] = {
    {"programme-like",
     [](std::mt19937& r, int64_t p, int64_t) {
         const float base =
             0.001f * static_cast<float>(p) + std::uniform_real_distribution<float>(-0.5f, 0.01f)(r);
         return r() % 20 == 0 ? base + 3.0f : base;
     }},
    {"few values", [](std::mt19937& r, int64_t, int64_t) { return static_cast<float>(r() % 3); }},
    {"units in the last place",
     [](std::mt19937& r, int64_t, int64_t) {
         float v = 2.0f;
         for (unsigned n = r() % 4; n > 0; --n) {
             v = std::nextafter(v, 3.0f);
         }
         return v;
     }},
    {"sums that round together",
     [](std::mt19937& r, int64_t p, int64_t) {
         // Differences below what the sum with a penalty keeps.
         return 1000.0f + static_cast<float>(p % 7) * 1e-5f + static_cast<float>(r() % 2) * 6.1e-5f;
     }},
    {"rising steps", [](std::mt19937&, int64_t p, int64_t) { return static_cast<float>(p / 5) * 0.125f; }},
    {"falling",
     [](std::mt19937&, int64_t p, int64_t width) { return static_cast<float>(width - p) * 0.01f; }},
    {"infinities",
     [](std::mt19937& r, int64_t, int64_t) {
         const unsigned n = r() % 10;
         return n == 0   ? std::numeric_limits<float>::infinity()
                : n == 1 ? -std::numeric_limits<float>::infinity()
                         : static_cast<float>(r() % 5);
     }},
    {"a NaN now and then",
     [](std::mt19937& r, int64_t, int64_t) {
         return r() % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(r() % 4);
     }},
};

struct GapKind {
    const char* name;
    std::function<float(int64_t k)> gap;
};

const GapKind kGapKinds[] = {
    {"placement penalty", [](int64_t k) { return DPEngine::GapPenalty(k); }},
    // Long runs of equal penalties make exact ties between candidates of equal scores.
    {"coarse penalty", [](int64_t k) { return std::round(DPEngine::GapPenalty(k) * 8.0f) / 8.0f; }},
    {"no penalty", [](int64_t) { return -0.0f; }},
    // A penalty that falls somewhere leaves the bounded scan no shortcut.
    {"uneven penalty", [](int64_t k) { return k % 3 == 1 ? -1.0f : DPEngine::GapPenalty(k); }},
};

TEST(PredecessorScan, BoundedScanMakesThePlainScansChoices) {
    std::mt19937 random(20240611);
    uint64_t boundedTries = 0, plainTries = 0;
    for (const RowKind& row : kRowKinds) {
        for (const GapKind& gap : kGapKinds) {
            for (int instance = 0; instance < 60; ++instance) {
                const int64_t width = instance < 5 ? instance + 1 : 1 + static_cast<int64_t>(random() % 400);
                std::vector<float> previous(static_cast<size_t>(width)), gaps(static_cast<size_t>(width));
                for (int64_t p = 0; p < width; ++p) {
                    previous[static_cast<size_t>(p)] = row.score(random, p, width);
                    gaps[static_cast<size_t>(p)] = gap.gap(p);
                }
                std::vector<float> expectedBest, best(previous.size());
                std::vector<int32_t> expectedChoice, choice(previous.size()), records;
                PlainScan(previous, gaps, expectedBest, expectedChoice);
                const uint64_t tries =
                    DPEngine::ScanRow(previous.data(), gaps.data(), width, best.data(), choice.data(),
                                      records, DPEngine::ScanMethod::Bounded);
                ASSERT_EQ(choice, expectedChoice)
                    << row.name << ", " << gap.name << ", instance " << instance;
                ASSERT_EQ(Bits(best), Bits(expectedBest)) << row.name << ", " << gap.name << ", " << instance;
                const uint64_t plain = DPEngine::ScanRow(previous.data(), gaps.data(), width, best.data(),
                                                         choice.data(), records, DPEngine::ScanMethod::Plain);
                ASSERT_EQ(choice, expectedChoice) << row.name << ", " << gap.name << ", plain " << instance;
                boundedTries += tries;
                plainTries += plain;
            }
        }
    }
    // The comparison above is only worth something if the bounded scan did take its shortcuts.
    EXPECT_LT(boundedTries * 4, plainTries);
}

// --- The whole programme against a plain one ---

// A placement problem on the step grid, with the programme's starts worked out the long way: every local
// score from its definition, every predecessor from the previous start's choice on, the whole table in
// memory.
struct GridProblem {
    int64_t steps = 0;
    std::vector<int64_t> lengths;
    std::vector<int64_t> entryTimes; // in steps
    std::vector<VideoDescriptor> descriptors;
    std::vector<std::pair<int64_t, int64_t>> sections;
    std::vector<int64_t> cuts;
    std::vector<VideoDescriptor> wanted;

    void SetUp(DPEngine& engine, uint32_t seed) const {
        std::vector<CutSegment> requests;
        for (int64_t L : lengths) {
            requests.emplace_back(0.0f, static_cast<float>(L) * 0.25f, -1);
        }
        std::vector<float> times, pieceEnds;
        for (int64_t t : entryTimes) {
            times.push_back(static_cast<float>(t) * 0.25f);
        }
        for (int64_t c : cuts) {
            pieceEnds.push_back(static_cast<float>(c) * 0.25f);
        }
        std::vector<FloatPair> highlights;
        for (auto [a, b] : sections) {
            highlights.emplace_back(static_cast<float>(a) * 0.25f, static_cast<float>(b) * 0.25f);
        }
        std::vector<std::vector<float>> masks;
        for (const VideoDescriptor& w : wanted) {
            masks.push_back(MaskOf(w));
        }
        CrtSrand(seed);
        engine.Setup(requests, static_cast<float>(steps) * 0.25f, times, descriptors, highlights, pieceEnds,
                     wanted, masks);
    }

    // The local scores of every segment at each of its starts, and the starts the programme chooses.
    void Plain(uint32_t seed, std::vector<std::vector<float>>& locals, std::vector<int64_t>& starts) const {
        CrtSrand(seed);
        std::vector<float> jitter;
        std::vector<const VideoDescriptor*> here;
        size_t entry = 0;
        for (int64_t t = 0; t < steps; ++t) {
            jitter.push_back(static_cast<float>(CrtRand()) * static_cast<float>(0.01 / 32767.0));
            while (entry + 1 < entryTimes.size() && entryTimes[entry + 1] < t) {
                ++entry;
            }
            here.push_back(&descriptors[entry]);
        }
        const size_t n = lengths.size();
        int64_t lengthSum = 0;
        std::vector<int64_t> lo;
        for (int64_t L : lengths) {
            lo.push_back(lengthSum);
            lengthSum += L;
        }
        const int64_t slack = steps - lengthSum;
        const float pi = static_cast<float>(4 * std::atan2(1.0, 1.0));
        auto local = [&](size_t g) {
            const int64_t L = lengths[g];
            std::vector<float> mask = MaskOf(wanted[g]);
            int components = 0;
            for (float m : mask) {
                components += m != 0 ? 1 : 0;
            }
            auto level = [&](int64_t t) { return DPEngine::LevelScore((*here[static_cast<size_t>(t)])[2]); };
            auto distance = [&](int64_t t) {
                float sum = 0;
                for (size_t j = 0; j < mask.size(); ++j) {
                    if (mask[j] != 0) {
                        sum += mask[j] * std::fabs((*here[static_cast<size_t>(t)])[j] - wanted[g][j]);
                    }
                }
                return sum / static_cast<float>(components);
            };
            std::vector<float> ringLevel, ringDistance;
            float levelSum = 0, distanceSum = 0;
            for (int64_t k = 0; k < L; ++k) {
                ringLevel.push_back(level(lo[g] + k));
                ringDistance.push_back(components > 0 ? distance(lo[g] + k) : 0.0f);
                levelSum += ringLevel.back();
                distanceSum += ringDistance.back();
            }
            std::vector<float> scores;
            for (int64_t i = lo[g]; i <= lo[g] + slack; ++i) {
                if (i > lo[g] && L > 0) {
                    const size_t slot = static_cast<size_t>((i - 1 - lo[g]) % L);
                    levelSum -= ringLevel[slot];
                    distanceSum -= ringDistance[slot];
                    ringLevel[slot] = level(i + L - 1);
                    ringDistance[slot] = components > 0 ? distance(i + L - 1) : 0.0f;
                    levelSum += ringLevel[slot];
                    distanceSum += ringDistance[slot];
                }
                float boundary = 0, highlight = 0;
                for (int64_t c : cuts) {
                    if (i <= c && c < i + L) {
                        boundary += DPEngine::BoundaryKernel(c - i, L);
                    }
                }
                for (auto [a, b] : sections) {
                    if (a - L <= i && i < b) {
                        highlight += 2.5f + std::sin(pi * static_cast<float>(i - a + L) /
                                                     static_cast<float>(b - a + L));
                    }
                }
                // A segment of no steps has means of 0.
                const float level = L > 0 ? levelSum / static_cast<float>(L) : 0.0f;
                const float meanDistance = L > 0 ? distanceSum / static_cast<float>(L) : 0.0f;
                const float similarity = components > 0 ? 1 - meanDistance : 0.0f;
                // A segment of no steps can start at the very end, past the last step's jitter.
                const float jitterHere = i < steps ? jitter[static_cast<size_t>(i)] : 0.0f;
                scores.push_back(boundary + highlight + level + similarity + jitterHere);
            }
            return scores;
        };

        locals.clear();
        for (size_t g = 0; g < n; ++g) {
            locals.push_back(local(g));
        }
        std::vector<std::vector<int64_t>> back(n);
        std::vector<float> score = locals[0];
        for (size_t g = 1; g < n; ++g) {
            const std::vector<float>& here = locals[g];
            std::vector<float> next;
            int64_t from = lo[g - 1];
            for (int64_t i = lo[g]; i <= lo[g] + slack; ++i) {
                int64_t bestJ = from;
                float best = score[static_cast<size_t>(from - lo[g - 1])] +
                             DPEngine::GapPenalty(i - lengths[g - 1] - from);
                for (int64_t j = from + 1; j <= i - lengths[g - 1]; ++j) {
                    const float value = score[static_cast<size_t>(j - lo[g - 1])] +
                                        DPEngine::GapPenalty(i - lengths[g - 1] - j);
                    if (value > best) {
                        best = value;
                        bestJ = j;
                    }
                }
                next.push_back(here[static_cast<size_t>(i - lo[g])] + best);
                back[g].push_back(bestJ);
                from = bestJ;
            }
            score = next;
        }
        starts.assign(n, 0);
        const size_t last = static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
        starts[n - 1] = lo[n - 1] + static_cast<int64_t>(last);
        for (size_t g = n - 1; g > 0; --g) {
            starts[g - 1] = back[g][static_cast<size_t>(starts[g] - lo[g])];
        }
    }
};

// Random problems: descriptors and wanted values from a few levels (so equal scores come up, and sums
// that depend on the order they are taken in), highlights of every length (photos' of none), piece ends
// anywhere.
GridProblem RandomGridProblem(std::mt19937& r) {
    GridProblem p;
    const size_t n = 1 + r() % 10;
    int64_t lengthSum = 0;
    for (size_t g = 0; g < n; ++g) {
        p.lengths.push_back(static_cast<int64_t>(r() % 13));
        lengthSum += p.lengths.back();
    }
    p.steps = lengthSum + 1 + static_cast<int64_t>(r() % 300);
    const float levels[] = {0.0f, 0.1f, 0.25f, 0.3f, 0.45f, 0.5f, 0.7f, 1.0f};
    auto level = [&] { return levels[r() % 8]; };
    // Now and then a level that is no number, as a broken host could give.
    const bool broken = r() % 8 == 0;
    for (int64_t t = 0; t < p.steps; t += 1 + static_cast<int64_t>(r() % 12)) {
        p.entryTimes.push_back(t);
        const float quality = broken && r() % 10 == 0 ? std::numeric_limits<float>::quiet_NaN() : level();
        p.descriptors.push_back({level(), level(), quality, level(), level()});
    }
    for (int64_t s = static_cast<int64_t>(r() % 40); s < p.steps; s += 1 + static_cast<int64_t>(r() % 60)) {
        p.sections.emplace_back(s, s + static_cast<int64_t>(r() % 4) * static_cast<int64_t>(r() % 5));
    }
    for (int64_t c = static_cast<int64_t>(r() % 9); c < p.steps; c += 1 + static_cast<int64_t>(r() % 25)) {
        p.cuts.push_back(c);
    }
    for (size_t g = 0; g < n; ++g) {
        VideoDescriptor w(5, -1.0f);
        for (float& c : w) {
            c = r() % 3 == 0 ? level() : -1.0f;
        }
        p.wanted.push_back(w);
    }
    return p;
}

TEST_F(DPEngineTest, ProgrammeMakesThePlainProgrammesChoices) {
    std::mt19937 random(777);
    for (int instance = 0; instance < 300; ++instance) {
        SCOPED_TRACE(instance);
        const GridProblem p = RandomGridProblem(random);
        const uint32_t seed = static_cast<uint32_t>(instance);
        std::vector<std::vector<float>> locals;
        std::vector<int64_t> expected;
        p.Plain(seed, locals, expected);
        for (DPEngine::ScanMethod method : {DPEngine::ScanMethod::Bounded, DPEngine::ScanMethod::Plain}) {
            DPEngine engine;
            engine.SetScanMethod(method);
            p.SetUp(engine, seed);
            for (size_t g = 0; g < locals.size(); ++g) {
                ASSERT_EQ(Bits(engine.LocalScoresOf(g)), Bits(locals[g])) << "segment " << g;
            }
            std::vector<int64_t> starts;
            engine.Solve(starts);
            ASSERT_EQ(starts, expected);
        }
    }
    EXPECT_EQ(LeftoverFiles(), 0);
}

} // namespace
