// How many times the media must be laid down to fill the music.
#pragma once

#include <cmath>

namespace constr {

// Above this the media is too short to be repeated sensibly; the count stops here.
inline constexpr int kMaxRepetitions = 10000;

// max(1, ceil(music / available - 0.02)): music up to 1.02 times the available material is filled
// once. No material (or a quotient that is not a number) counts as one pass.
inline int Repetitions(float musicDuration, float availableLength) {
    if (!(availableLength > 0.0f)) {
        return 1;
    }
    const float quotient = musicDuration / availableLength;
    const double passes = std::ceil(static_cast<double>(quotient) - 0.02);
    if (!std::isfinite(passes) || passes < 1.0) {
        return 1;
    }
    return passes > kMaxRepetitions ? kMaxRepetitions : static_cast<int>(passes);
}

} // namespace constr
