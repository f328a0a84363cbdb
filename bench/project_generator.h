// Projects of a chosen size for measuring constructions: videos with shots, highlights, usable ranges and
// an analysis slice every two seconds, small real JPEG photos of varied content (some with a planned
// keyframe motion), and music tracks with a tempo curve, a level curve, cut candidates on the beats and
// events. Everything follows from the seed: one seed and size always give the same files.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct ProjectSize {
    double videoMinutes = 5;
    int photos = 20;
    double musicMinutes = 2;
};

// The four sizes the construction benchmark measures: 5, 20, 60 and 180 minutes of video.
inline constexpr ProjectSize kProjectSizes[] = {{5, 20, 2}, {20, 100, 5}, {60, 300, 10}, {180, 1000, 30}};

// Writes <folder>/project.json and the photos under <folder>/photos (the folder is created). Throws
// std::runtime_error when a file cannot be written.
void WriteProject(const std::string& folder, const ProjectSize& size, uint64_t seed);

} // namespace bench
