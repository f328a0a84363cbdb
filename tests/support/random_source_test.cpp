#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/crt.h"
#include "support/random_source.h"

namespace {

TEST(RandomSource, DrawsFiftySeedsFromTheRuntimeGenerator) {
    CrtSrand(1);
    RandomSource source;
    ASSERT_EQ(source.Seeds().size(), 50u);
    // The runtime generator seeded with 1 starts 41, 18467, 6334.
    EXPECT_EQ(source.Seeds()[0], -41);
    EXPECT_EQ(source.Seeds()[1], -18467);
    EXPECT_EQ(source.Seeds()[2], -6334);
    for (int32_t seed : source.Seeds()) {
        EXPECT_LE(seed, 0);
        EXPECT_GE(seed, -32767);
    }
}

TEST(RandomSource, RepeatsItsSequenceForTheSameRuntimeSeed) {
    // Values of the subtractive generator for these runtime draws, worked out by hand from the method.
    const int32_t expected[] = {189580918, 315636393, 163020896, 717881480,
                                726260916, 409784826, 524287162, 416274363};
    for (int run = 0; run < 2; ++run) {
        CrtSrand(7);
        RandomSource source;
        for (int32_t value : expected) {
            EXPECT_DOUBLE_EQ(source.Next(), value * 1e-9) << "run " << run;
        }
    }
}

TEST(SubtractiveRandom, ANegativeSeedReinitialisesOnceAndBecomes31) {
    int32_t seed = -1;
    EXPECT_DOUBLE_EQ(SubtractiveRandom(seed), 298227348 * 1e-9);
    EXPECT_EQ(seed, 31);
    EXPECT_DOUBLE_EQ(SubtractiveRandom(seed), 715119168 * 1e-9);
    EXPECT_DOUBLE_EQ(SubtractiveRandom(seed), 33021107 * 1e-9);

    // Another stream's first draw restarts the shared table from its own seed.
    int32_t other = -1;
    EXPECT_DOUBLE_EQ(SubtractiveRandom(other), 298227348 * 1e-9);
    EXPECT_EQ(other, 31);
}

TEST(SubtractiveRandom, SeedZeroInitialisesOnlyANeverUsedGenerator) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts a fresh process
    EXPECT_EXIT(
        {
            int32_t seed = 0;
            double first = SubtractiveRandom(seed);
            std::exit(first == 533923850 * 1e-9 && seed == 31 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    int32_t negative = -5;
    SubtractiveRandom(negative);
    int32_t zero = 0;
    double afterReinit = SubtractiveRandom(zero);
    EXPECT_EQ(zero, 0); // an initialised generator is not restarted by seed 0
    EXPECT_NE(afterReinit, 533923850 * 1e-9);
}

TEST(RandomSource, UniformStaysInItsRange) {
    CrtSrand(3);
    RandomSource source;
    for (int i = 0; i < 2000; ++i) {
        float v = source.Uniform(0.8f, 1.0f);
        EXPECT_GE(v, 0.8f);
        EXPECT_LT(v, 1.0f);
        double n = source.Next();
        EXPECT_GE(n, 0.0);
        EXPECT_LT(n, 1.0);
    }
    EXPECT_EQ(source.Uniform(0.25f, 0.25f), 0.25f);
}

} // namespace
