// The placement's dynamic programme on a production-sized problem: a virtual source of the given
// minutes, a cut every two seconds, descriptors every second, a piece boundary every five seconds.
#include <benchmark/benchmark.h>

#include "construction/dp_engine.h"
#include "platform/win32/crt.h"

namespace {

// range(0) gives the source in minutes and range(1) the number of requested segments, each 2 s
// long. For example, {5, 60} asks for 120 s of cuts from a 300 s source.
void BM_PlacementSolve(benchmark::State& state) {
    const float total = static_cast<float>(state.range(0)) * 60.0f;
    const int segments = static_cast<int>(state.range(1));
    std::vector<CutSegment> requests(static_cast<size_t>(segments), CutSegment(0, 2.0f, -1));
    std::vector<float> times;
    std::vector<constr::VideoDescriptor> descriptors;
    for (float t = 0; t < total; t += 1.0f) {
        times.push_back(t);
        // The first descriptor component cycles through 0, 1/7 … 6/7 each seven seconds. For
        // example, t = 9 gives 2/7.
        const float v = static_cast<float>(static_cast<int>(t) % 7) / 7.0f;
        descriptors.push_back({v, 1 - v, v, 0.5f, 0.5f});
    }
    std::vector<float> pieceEnds;
    for (float t = 5; t < total; t += 5) {
        pieceEnds.push_back(t);
    }
    std::vector<FloatPair> sections;
    // Makes 3 s sections every 40 s: (13, 16), (53, 56), and so on.
    for (float t = 13; t < total; t += 40) {
        sections.emplace_back(t, t + 3);
    }
    // Each wanted descriptor is 0.8 in the first component and -1 elsewhere. It is paired with a
    // mask that is 1 only in that first position.
    std::vector<constr::VideoDescriptor> wanted(static_cast<size_t>(segments), {0.8f, -1, -1, -1, -1});
    std::vector<std::vector<float>> masks(static_cast<size_t>(segments), {1, 0, 0, 0, 0});
    for (auto _ : state) {
        // Reseeding inside the loop starts every iteration from the same C runtime generator
        // state, so the timings compare like with like.
        CrtSrand(1);
        constr::DPEngine engine;
        engine.Setup(requests, total, times, descriptors, sections, pieceEnds, wanted, masks);
        std::vector<int64_t> starts;
        engine.Solve(starts);
        benchmark::DoNotOptimize(starts.data());
    }
}
// Each Args pair is {source minutes, segments}.
BENCHMARK(BM_PlacementSolve)->Args({5, 60})->Args({20, 150})->Args({60, 300})->Unit(benchmark::kMillisecond);

} // namespace
