#include "construction/dp_engine.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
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

} // namespace
