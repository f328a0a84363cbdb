// One kept music track of a production: its six time ranges on the music timeline, its gain, and the
// track's name, index and value, as the timeline assembly makes a music clip of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct MusicTrackInfo {
    std::pair<float, float> range1{0.0f, 0.0f};
    std::pair<float, float> range2{0.0f, 0.0f};
    std::pair<float, float> range3{0.0f, 0.0f};
    std::pair<float, float> range4{0.0f, 0.0f};
    std::pair<float, float> range5{0.0f, 0.0f};
    float gain = 1.0f;
    std::pair<float, float> range6{0.0f, 0.0f};
    std::string fileName;
    int32_t trackIndex = 0;
    int32_t trackValue = 0;
};
