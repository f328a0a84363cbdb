/*
 * Implements a subtractive generator whose single table is shared by every caller, and
 * RandomSource, which spreads draws over 50 seeds. Each seed starts negative, so the first draw
 * through it re-seeds the shared table and rewrites that seed to 31; later draws through it only
 * advance the table.
 */
#include "support/random_source.h"

#include <cstddef>

#include "platform/win32/crt.h"

namespace {

constexpr int32_t kBig = 1000000000;
constexpr uint32_t kSeed = 161803398;
constexpr double kScale = 1e-9;
constexpr int kStreams = 50;

// The generator is shared by every RandomSource of the module and persists between constructions.
struct SubtractiveState {
    int32_t table[56] = {};
    int32_t inext = 0;
    int32_t inextp = 0;
    bool initialised = false;
};
SubtractiveState g_state;

void Initialise(int32_t seed) {
    SubtractiveState& s = g_state;
    s.initialised = true;
    // Taken unsigned so negating INT32_MIN cannot overflow; mj ends in [0, kBig).
    uint32_t magnitude = seed < 0 ? 0u - static_cast<uint32_t>(seed) : static_cast<uint32_t>(seed);
    int32_t mj = static_cast<int32_t>((kSeed - magnitude) % static_cast<uint32_t>(kBig));
    s.table[55] = mj;
    int32_t mk = 1;
    for (int i = 1; i <= 54; ++i) {
        // 21 and 55 share no factor, so ii visits each index 1 to 54 once, scattered.
        int ii = (21 * i) % 55;
        s.table[ii] = mk;
        mk = mj - mk;
        if (mk < 0) {
            mk += kBig;
        }
        mj = s.table[ii];
    }
    for (int round = 0; round < 4; ++round) {
        for (int i = 1; i <= 55; ++i) {
            s.table[i] -= s.table[1 + (i + 30) % 55];
            if (s.table[i] < 0) {
                s.table[i] += kBig;
            }
        }
    }
    s.inext = 0;
    s.inextp = 31;
}

} // namespace

double SubtractiveRandom(int32_t& seed) {
    SubtractiveState& s = g_state;
    if (seed < 0 || !s.initialised) {
        Initialise(seed);
        seed = 31;
    }
    // Both indices run 1 to 55, 31 apart; table[0] is never used.
    if (++s.inext == 56) {
        s.inext = 1;
    }
    if (++s.inextp == 56) {
        s.inextp = 1;
    }
    int32_t mj = s.table[s.inext] - s.table[s.inextp];
    if (mj < 0) {
        mj += kBig;
    }
    s.table[s.inext] = mj;
    return mj * kScale;
}

RandomSource::RandomSource() {
    seeds_.reserve(kStreams);
    for (int i = 0; i < kStreams; ++i) {
        seeds_.push_back(-CrtRand());
    }
}

double RandomSource::Next() {
    // Picking a stream whose seed is still negative re-seeds the table every stream shares.
    int k = CrtRand() % kStreams;
    return SubtractiveRandom(seeds_[static_cast<size_t>(k)]);
}

float RandomSource::Uniform(float a, float b) {
    return static_cast<float>(a + Next() * (b - a));
}
