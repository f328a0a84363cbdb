// Host analysis objects for the construction tests, made from a small project: one music track with
// the tempo, level and cut candidates a test needs, and videos with shots, ranges and slices.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "construction/host_data_refs.h"
#include "host/music_data.h"
#include "host/project.h"
#include "host/video_data.h"

namespace testmusic {

using Points = std::vector<std::pair<float, float>>;

// Writes points as a JSON array of [time, value] pairs, e.g. {(0, 120)} becomes [[0, 120]]; an
// empty list gives [].
inline std::string Json(const Points& points) {
    std::ostringstream j;
    j << "[";
    for (size_t i = 0; i < points.size(); ++i) {
        j << (i ? ", " : "") << "[" << points[i].first << ", " << points[i].second << "]";
    }
    j << "]";
    return j.str();
}

// A music track's analysis as the project file carries it. By default it is 30 s long, with a
// steady tempo of 120 and level 0.5 from time 0, and no cut candidates.
struct Track {
    float duration = 30.0f;
    Points tempo{{0.0f, 120.0f}};
    Points level{{0.0f, 0.5f}};
    Points candidates;
};

// Candidates every step seconds from step up to and including the end, all of one strength.
inline Points Regular(float step, float end, float strength) {
    Points p;
    // The 1e-4 slack keeps a last point that lands on end despite float rounding: Regular(3, 30,
    // 1) gives 3, 6, ..., 30, ten points.
    for (int i = 1; step * static_cast<float>(i) <= end + 1e-4f; ++i) {
        p.emplace_back(step * static_cast<float>(i), strength);
    }
    return p;
}

// A video stretch from start to end whose signature values are written into its slice entry.
struct Slice {
    float start, end;
    std::vector<int> signature;
};

struct Video {
    float duration = 20.0f;
    // Shot times are written only when the list is non-empty; otherwise the item has no shots key.
    std::vector<float> shots;
    Points usable; // empty: the whole video
    std::vector<Slice> slices;
};

// Builds the project text: videos first as v0.mp4, v1.mp4 and so on, then photos as p0.png and so
// on, so photo item indices follow the videos'. The music block holds one track or none.
inline std::string ProjectJson(const Track& track, const std::vector<Video>& videos = {}, int photos = 0) {
    std::ostringstream j;
    j << "{\"items\": [";
    // sep is empty before the first item and ", " after it, so videos and photos share one
    // comma-separated list.
    const char* sep = "";
    for (size_t v = 0; v < videos.size(); ++v) {
        const Video& video = videos[v];
        j << sep << "{\"type\": \"video\", \"file\": \"v" << v << ".mp4\", \"duration\": " << video.duration;
        if (!video.shots.empty()) {
            j << ", \"shots\": [";
            for (size_t s = 0; s < video.shots.size(); ++s) {
                j << (s ? ", " : "") << video.shots[s];
            }
            j << "]";
        }
        if (!video.usable.empty()) {
            j << ", \"usable\": " << Json(video.usable);
        }
        j << ", \"slices\": [";
        std::vector<Slice> slices = video.slices;
        // A video with no slices gets one covering its whole duration, so every video has at least
        // one slice. Every slice gets the same five-value descriptor.
        if (slices.empty()) {
            slices.push_back({0.0f, video.duration, {}});
        }
        for (size_t s = 0; s < slices.size(); ++s) {
            j << (s ? ", " : "") << "{\"start\": " << slices[s].start << ", \"end\": " << slices[s].end
              << ", \"descriptor\": [0.5, 0.5, 0.5, 0.5, 0.5], \"signature\": [";
            for (size_t k = 0; k < slices[s].signature.size(); ++k) {
                j << (k ? ", " : "") << slices[s].signature[k];
            }
            j << "]}";
        }
        j << "]}";
        sep = ", ";
    }
    for (int p = 0; p < photos; ++p) {
        j << sep << "{\"type\": \"photo\", \"file\": \"p" << p << ".png\"}";
        sep = ", ";
    }
    j << "], \"music\": {\"tracks\": [";
    // A duration of 0 or less writes an empty track list, which is how the tests model a project
    // without music.
    if (track.duration > 0.0f) {
        j << "{\"file\": \"m.mp3\", \"duration\": " << track.duration << ", \"tempo\": " << Json(track.tempo)
          << ", \"level\": " << Json(track.level) << ", \"cut_candidates\": " << Json(track.candidates)
          << "}";
    }
    j << "]}}";
    return j.str();
}

inline std::shared_ptr<const host::Project>
MakeProject(const Track& track, const std::vector<Video>& videos = {}, int photos = 0) {
    // Runs the generated text through the host's project parser, with the file name and media
    // directory passed as given.
    return host::ParseProject(ProjectJson(track, videos, photos), "test.json", "/media");
}

// Wraps what host::MusicData::Create returns for the project in a ref, ready for
// MediaSelector::Bind.
inline MusicDataRef Music(const std::shared_ptr<const host::Project>& project) {
    return MusicDataRef(host::MusicData::Create(project));
}

inline VideoDataRef Videos(const std::shared_ptr<const host::Project>& project) {
    return VideoDataRef(host::VideoData::Create(project));
}

// A series whose value at any time is one number and whose points are given; deletes itself on release.
class Series final : public ITimedData {
public:
    // Release deletes the object, so a Series must be made with new and released exactly once by
    // whoever receives it.
    Series(float value, Points points) : value_(value), points_(std::move(points)) {}
    void Reserved0() override {}
    void Release() override { delete this; }
    void Reserved2() override {}
    void Reserved3() override {}
    // The time argument is ignored: the series reads as one constant value everywhere.
    float ValueAt(float) override { return value_; }
    HRESULT GetPoint(int32_t, float*, float*) override { return E_NOTIMPL; }
    int32_t GetCount() override { return static_cast<int32_t>(points_.size()); }
    // Copies at most capacity times; a capacity below GetCount leaves the rest out, and S_OK is
    // returned either way.
    HRESULT GetTimes(float* times, int32_t capacity) override {
        for (int32_t i = 0; i < capacity && i < GetCount(); ++i) {
            times[i] = points_[static_cast<size_t>(i)].first;
        }
        return S_OK;
    }
    HRESULT GetValues(float* values, int32_t capacity) override {
        for (int32_t i = 0; i < capacity && i < GetCount(); ++i) {
            values[i] = points_[static_cast<size_t>(i)].second;
        }
        return S_OK;
    }

private:
    float value_;
    Points points_;
};

// Music whose analysis can be anything a host might answer, bad values included: one duration, one
// tempo and one level throughout, and the candidates given.
class OddMusic final : public IMusicData {
public:
    float duration = 30.0f;
    float tempo = 120.0f;
    float level = 0.5f;
    Points candidates;

    void Reserved0() override {}
    // Release does nothing, so an OddMusic lives wherever the test declares it.
    void Release() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    float GetDuration() override { return duration; }
    void Reserved5() override {}
    HRESULT FitToLength(float) override { return S_OK; }
    void Reserved7() override {}
    HRESULT SelectTrack(int32_t) override { return S_OK; }
    void Reserved9() override {}
    // SelectTrack stores nothing, so there is always one track and its value is always 0.
    int32_t GetTrackCount() override { return 1; }
    int32_t GetTrackValue() override { return 0; }
    int32_t GetTrackFileNameLength(int32_t) override { return 0; }
    HRESULT GetTrackFileName(int32_t, char*, int32_t) override { return E_NOTIMPL; }
    void Reserved14() override {}
    void Reserved15() override {}
    // Each getter hands out a new Series that the caller owns and must Release; the requested time
    // window is ignored.
    HRESULT GetTempoCurve(float, float, ITimedData** pp) override {
        *pp = new Series(tempo, {});
        return S_OK;
    }
    void Reserved17() override {}
    // The candidates carry their own times and strengths, while the series' constant value is 0.
    HRESULT GetCutCandidates(float, float, ITimedData** pp) override {
        *pp = new Series(0.0f, candidates);
        return S_OK;
    }
    void Reserved19() override {}
    HRESULT GetEvents(float, float, ITimedData** pp) override {
        *pp = new Series(0.0f, {});
        return S_OK;
    }
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    HRESULT GetLevelCurve(float, float, ITimedData** pp) override {
        *pp = new Series(level, {});
        return S_OK;
    }
    void Reserved27() override {}
    // There is no audio info: the out-pointer is set to null alongside E_NOTIMPL.
    HRESULT GetAudioInfo(IAudioInfo** pp) override {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetPeaks(int32_t, SHORT*, SHORT*) override { return E_NOTIMPL; }
    void Reserved30() override {}
    void Reserved31() override {}
    HRESULT ApplyPrefDefault(float) override { return S_OK; }
    HRESULT ApplyPref10() override { return S_OK; }
    HRESULT ApplyPref20() override { return S_OK; }
    HRESULT ApplyPref100() override { return S_OK; }
    HRESULT SetLengthWithoutMusic(float) override { return S_OK; }
};

} // namespace testmusic
