// The user's project as the host stand-in knows it: the visual items (videos and photos in one
// numbering) with their analysis, the music tracks with theirs, the user's preferences and the output
// formats. Loaded from a JSON project file (docs/project-format.md).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/zt_formats.h"

namespace host {

// A project file that cannot be used. The message names the file, the field (as a path such as
// "items[2].slices[0].descriptor") and what is wrong.
class ProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Number of components of every descriptor the host delivers.
inline constexpr size_t kDescriptorSize = 5;

struct AnalysisSlice {
    float start = 0;
    float end = 0;
    std::vector<float> descriptor;           // kDescriptorSize components in [0, 1]
    std::vector<int16_t> signature;          // 16-bit values (stored as written modulo 2^16)
    std::vector<std::vector<float>> samples; // per-moment descriptors inside the slice
};

struct PictureRect {
    float left = 0, top = 0, right = 1, bottom = 1;
};

struct PictureAnalysis {
    int32_t motionMode = 0;
    std::vector<PictureRect> keyframeRects; // mode 3
    std::vector<PictureRect> regionRects;   // mode 0
};

struct VisualItem {
    enum class Type { Video, Photo };
    Type type = Type::Video;
    std::string file; // as written in the project
    std::string path; // resolved against the project's folder
    // Videos only: length of the file and the part the user kept, in seconds.
    float duration = 0;
    float start = 0;
    float end = 0;
    std::vector<float> shots;
    std::vector<_ZT_TIME_RANGE> highlights;
    std::vector<_ZT_TIME_RANGE> usable;
    std::vector<AnalysisSlice> slices;
    bool hasSync = false;
    // Every item.
    double rotation = 0;
    std::vector<_ZT_TIME_RANGE> exclusions;
    // Photos only.
    std::optional<PictureAnalysis> analysis;

    bool IsVideo() const { return type == Type::Video; }
};

struct CurvePoint {
    float time = 0;
    float value = 0;
};

struct MusicTrack {
    std::string file;
    std::string path;
    float duration = 0;
    std::vector<CurvePoint> tempo; // beats per minute, times in seconds of the track
    std::vector<CurvePoint> level; // levels in [0, 1]
    std::vector<CurvePoint> cutCandidates;
    std::vector<CurvePoint> events;
    int16_t peakLow = 0;
    int16_t peakHigh = 0;
    std::vector<_ZT_TIME_RANGE> exclusions;
};

struct Preferences {
    uint32_t flags = 0;
    std::optional<float> requestedDuration;
    double shuffleLevel = -1.0; // -1: the user set no level
    uint32_t seed = 0;
    uint32_t locale = 0x409;
};

struct Project {
    std::string fileName; // the project file as named to the loader
    std::string folder;   // absolute folder the relative media names are taken from
    std::vector<VisualItem> items;
    float crossfade = 2.0f;
    std::vector<MusicTrack> music;
    Preferences preferences;
    ZT_VIDEO_FORMAT videoFormat{};
    ZT_AUDIO_FORMAT audioFormat{};
    std::string titleText;
    std::string creditsText;

    int PhotoCount() const;
    // Sum of the kept lengths (end - start) of all videos.
    float TotalVideoDuration() const;
    // The tracks laid end to end, each overlapping the previous one by the crossfade.
    float MusicDuration() const;
};

// Reads and checks a project file; throws ProjectError.
std::shared_ptr<const Project> LoadProject(const std::string& path);
// Checks a project given as JSON text; fileName names it in messages, folder resolves relative names.
std::shared_ptr<const Project> ParseProject(const std::string& text, const std::string& fileName,
                                            const std::string& folder);

} // namespace host
