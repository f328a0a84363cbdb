// A host for driving a style in-process: projects made from a few numbers, an application-info
// wrapper that can fail its media-data call, and a sink that records every event.
#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/app_info.h"
#include "host/project.h"
#include "host/style_event_sink.h"

namespace testhost {

// The outline is turned into project JSON by ProjectJson.
struct ProjectOutline {
    std::vector<float> videoLengths;                 // one video per entry, kept whole
    std::vector<int> photoExclusions;                // one photo per entry with that many exclusions
    std::vector<float> trackLengths;                 // music tracks
    std::vector<std::pair<float, float>> highlights; // of the first video
    // flags is kept as a string so a hex form can be given: a value starting with "0x" is written
    // quoted, and any other value is written raw as a number.
    std::string flags = "0";
    // The text is inserted verbatim before "flags", so it must end with a comma.
    std::string extraPreferences; // e.g. "\"seed\": 1456, "
};

// Videos come first, named v0.mp4 and so on, each with one whole-length slice and a neutral
// descriptor. Photos follow, named p0.png and so on, each with its count of [0, 1] exclusions.
// Tracks are named m0.mp3 and so on. For example, {30}, {0} gives one video item and then a photo
// with "exclusions": [].
inline std::string ProjectJson(const ProjectOutline& outline) {
    std::ostringstream j;
    j << "{\"items\": [";
    const char* sep = "";
    // The separator is shared by the video and photo loops, so a comma goes only between items of
    // either kind.
    for (size_t v = 0; v < outline.videoLengths.size(); ++v) {
        float len = outline.videoLengths[v];
        j << sep << "{\"type\": \"video\", \"file\": \"v" << v << ".mp4\", \"duration\": " << len
          << ", \"slices\": [{\"start\": 0, \"end\": " << len
          << ", \"descriptor\": [0.5, 0.5, 0.5, 0.5, 0.5]}]";
        if (v == 0 && !outline.highlights.empty()) {
            j << ", \"highlights\": [";
            for (size_t h = 0; h < outline.highlights.size(); ++h) {
                j << (h ? ", " : "") << "[" << outline.highlights[h].first << ", " << outline.highlights[h].second
                  << "]";
            }
            j << "]";
        }
        j << "}";
        sep = ", ";
    }
    for (size_t p = 0; p < outline.photoExclusions.size(); ++p) {
        j << sep << "{\"type\": \"photo\", \"file\": \"p" << p << ".png\", \"exclusions\": [";
        for (int e = 0; e < outline.photoExclusions[p]; ++e) {
            j << (e ? ", " : "") << "[0, 1]";
        }
        j << "]}";
        sep = ", ";
    }
    j << "], \"music\": {\"tracks\": [";
    for (size_t t = 0; t < outline.trackLengths.size(); ++t) {
        j << (t ? ", " : "") << "{\"file\": \"m" << t << ".mp3\", \"duration\": " << outline.trackLengths[t]
          << ", \"tempo\": 120, \"level\": 0.5}";
    }
    j << "]}, \"preferences\": {" << outline.extraPreferences
      << "\"flags\": " << (outline.flags.rfind("0x", 0) == 0 ? "\"" + outline.flags + "\"" : outline.flags) << "}}";
    return j.str();
}

// The media base here is /tmp, so file paths resolve under it.
inline ComPtr<host::AppInfo> MakeApp(const ProjectOutline& outline) {
    return host::AppInfo::Create(host::ParseProject(ProjectJson(outline), "test.json", "/tmp"));
}

// Forwards to a host application but can fail or empty its media-data call. Lives on the stack.
class FaultyAppInfo final : public IZTAppInfo {
public:
    explicit FaultyAppInfo(ComPtr<host::AppInfo> inner) : inner_(std::move(inner)) {}
    HRESULT mediaResult = S_OK;
    bool giveNoMedia = false;

    // This object answers only for IUnknown and IZTAppInfo. Any other interface is taken from the
    // wrapped host object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IidOf<IZTAppInfo>()) {
            *ppv = static_cast<IZTAppInfo*>(this);
            return S_OK;
        }
        return inner_->QueryInterface(riid, ppv);
    }
    // The counts are constants and nothing is deleted, so a caller's Release can never free this
    // object.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetRefMusicDuration(float* s) override { return inner_->GetRefMusicDuration(s); }
    HRESULT GetRefVideoDuration(float* s) override { return inner_->GetRefVideoDuration(s); }
    // A failing mediaResult is checked first, so it wins over giveNoMedia. giveNoMedia reports
    // success with a null pointer.
    HRESULT GetMediaData(IZTMediaData** pp) override {
        if (FAILED(mediaResult)) {
            return mediaResult;
        }
        if (giveNoMedia) {
            *pp = nullptr;
            return S_OK;
        }
        return inner_->GetMediaData(pp);
    }

private:
    ComPtr<host::AppInfo> inner_;
};

// Records every Fire(progress, total), from whatever thread.
class EventLog {
public:
    // Members are built in declaration order, so mutex_ and events_ exist before sink_ can call
    // the lambda. On destruction the sink goes first.
    EventLog()
        : sink_(host::StyleEventSink::Create([this](LONG p, LONG t) {
              std::lock_guard<std::mutex> lock(mutex_);
              events_.emplace_back(p, t);
          })) {}
    IZTStyleEvent* Sink() const { return sink_.Get(); }
    // A copy is returned under the lock, so the caller can read it while events keep arriving.
    std::vector<std::pair<LONG, LONG>> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    // The mutex is mutable so the const Events method can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<LONG, LONG>> events_;
    ComPtr<host::StyleEventSink> sink_;
};

} // namespace testhost
