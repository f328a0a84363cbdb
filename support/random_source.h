// Uniform random values for the media selection: 50 stream seeds over one shared subtractive generator.
#pragma once

#include <cstdint>
#include <vector>

// Knuth's subtractive generator (the ran3 form). A negative seed, or the first call ever, re-initialises
// the one module-wide table from |seed| and rewrites the seed to 31 so that its stream does not
// re-initialise again. Returns a value in [0, 1).
double SubtractiveRandom(int32_t& seed);

class RandomSource {
public:
    // Draws 50 seeds from the C runtime generator, each the negation of one draw.
    RandomSource();

    // A value in [0, 1) from a stream picked with the C runtime generator.
    double Next();
    // a + Next x (b - a).
    float Uniform(float a, float b);

    const std::vector<int32_t>& Seeds() const { return seeds_; }

private:
    std::vector<int32_t> seeds_;
};
