#include "effects/music_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/compositor.h"
#include "platform/win32/crt.h"

namespace effects {

namespace {

// More events than this are taken as garbage from the host rather than read.
constexpr int32_t kMaxEvents = 10'000'000;
// rand() times this is a random increase between 0 and about 0.001.
constexpr float kJitter = 3.051851e-8f;
constexpr float kPerSecond = 0.016666668f;

// The host's list of the kind over [0, duration], with its reference.
TimedDataRef EventList(IMusicData* music, int kind) {
    const float duration = music->GetDuration();
    ITimedData* raw = nullptr;
    switch (kind) {
    case kMusicCutCandidates:
        music->GetCutCandidates(0.0f, duration, &raw);
        break;
    case kMusicLevel:
        music->GetLevelCurve(0.0f, duration, &raw);
        break;
    default:
        music->GetEvents(0.0f, duration, &raw);
        break;
    }
    return TimedDataRef(raw);
}

// The events in the host's order, each strength with its random increase. Points the host cannot give,
// or gives as no number, are left out (their draw is still made).
std::vector<MusicEvent> ReadEvents(ITimedData* series) {
    std::vector<MusicEvent> events;
    const int32_t count = series->GetCount();
    if (count <= 0 || count > kMaxEvents) {
        return events;
    }
    events.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        float time = 0.0f;
        float strength = 0.0f;
        const HRESULT hr = series->GetPoint(i, &time, &strength);
        strength = strength + static_cast<float>(CrtRand()) * kJitter;
        if (SUCCEEDED(hr) && std::isfinite(time) && std::isfinite(strength)) {
            events.push_back(MusicEvent{time, strength});
        }
    }
    return events;
}

// The local maxima: nothing within window before an event is as strong, nothing within window after it
// is stronger. Of equally strong events close together the earliest stays.
std::vector<MusicEvent> LocalMaxima(const std::vector<MusicEvent>& events, float window) {
    std::vector<MusicEvent> peaks;
    for (size_t i = 0; i < events.size(); ++i) {
        const MusicEvent& e = events[i];
        bool peak = true;
        for (size_t j = i; peak && j-- > 0 && events[j].time > e.time - window;) {
            peak = events[j].strength < e.strength;
        }
        for (size_t j = i + 1; peak && j < events.size() && events[j].time < e.time + window; ++j) {
            peak = !(events[j].strength > e.strength);
        }
        if (peak) {
            peaks.push_back(e);
        }
    }
    return peaks;
}

} // namespace

void PickMusicPeaks(IZTAppInfo* appInfo, int kind, float eventsPerMinute, float window,
                    std::vector<MusicEvent>& out) {
    out.clear();
    MusicDataRef music = GetMusicData(appInfo);
    if (music.IsEmpty()) {
        return;
    }
    TimedDataRef series = EventList(music.Peek(), kind);
    if (series.IsEmpty()) {
        return;
    }
    const std::vector<MusicEvent> events = ReadEvents(series.Peek());
    series.Reset();
    std::vector<MusicEvent> peaks = LocalMaxima(events, window);
    if (peaks.empty()) {
        return;
    }

    const float wanted = (peaks.back().time - peaks.front().time) * eventsPerMinute * kPerSecond;
    size_t keep = 1;
    if (wanted >= static_cast<float>(peaks.size())) {
        keep = peaks.size();
    } else if (wanted >= 1.0f) {
        keep = static_cast<size_t>(wanted);
    }
    // Stable sorts: equal strengths keep their time order on every platform.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const MusicEvent& a, const MusicEvent& b) { return a.strength > b.strength; });
    peaks.resize(keep);
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const MusicEvent& a, const MusicEvent& b) { return a.time < b.time; });
    out = std::move(peaks);
}

} // namespace effects
