/*
 * Answers the style's music queries from the loaded project through a list of placements. The
 * constructor lays each track once, FitToLength rebuilds the list by cycling the tracks up to a
 * requested length, and the placement chosen by SelectTrack drives GetAudioInfo. Every per-track
 * query takes a placement index, not a project track index, then reads the project track that the
 * placement names. The four curve and list getters share Series, which picks one of MusicTrack's
 * point vectors through a member pointer.
 */
#include "host/music_data.h"

#include <algorithm>
#include <cmath>

#include "host/audio_info.h"
#include "host/fill.h"
#include "host/timed_data.h"

namespace host {

MusicData* MusicData::Create(std::shared_ptr<const Project> project) {
    return new MusicData(std::move(project));
}

MusicData::MusicData(std::shared_ptr<const Project> project) : project_(std::move(project)) {
    float start = 0;
    for (size_t i = 0; i < project_->music.size(); ++i) {
        placed_.push_back({static_cast<int32_t>(i), start});
        // Each start is the previous start plus the previous duration less the crossfade. Tracks
        // of 30 s and 40 s with a 5 s crossfade start at 0 and 25 and both end at 65, which
        // matches MusicDuration.
        start += project_->music[i].duration - project_->crossfade;
    }
    duration_ = project_->MusicDuration();
}

HRESULT MusicData::FitToLength(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return E_INVALIDARG;
    }
    const std::vector<MusicTrack>& tracks = project_->music;
    if (tracks.empty()) {
        return E_FAIL;
    }
    // Every track is longer than the crossfade (the loader checks it), so each one moves the end on;
    // a project made otherwise stops rather than loop.
    placed_.clear();
    float start = 0;
    // For example, one 30 s track with a 5 s crossfade asked for 70 s starts at 0, 25 and 50. It
    // stops once 50 + 30 reaches 70, and the music is cut at 70, not 80.
    for (size_t i = 0;; ++i) {
        const MusicTrack& t = tracks[i % tracks.size()];
        placed_.push_back({static_cast<int32_t>(i % tracks.size()), start});
        const float step = t.duration - project_->crossfade;
        if (start + t.duration >= seconds || step <= 0) {
            break;
        }
        start += step;
    }
    duration_ = seconds;
    // The old current index could point past a shorter new list, so it is reset.
    current_ = 0;
    return S_OK;
}

HRESULT MusicData::SelectTrack(int32_t track) {
    // Counts placements, which after FitToLength can outnumber the project's tracks.
    if (track < 0 || static_cast<size_t>(track) >= placed_.size()) {
        return E_INVALIDARG;
    }
    current_ = track;
    return S_OK;
}

int32_t MusicData::GetTrackValue() {
    // There is no current placement when the project has no music.
    if (current_ < 0 || static_cast<size_t>(current_) >= placed_.size()) {
        return -1;
    }
    return placed_[current_].track;
}

int32_t MusicData::GetTrackFileNameLength(int32_t track) {
    if (track < 0 || static_cast<size_t>(track) >= placed_.size()) {
        return 0;
    }
    return static_cast<int32_t>(project_->music[placed_[track].track].path.size());
}

HRESULT MusicData::GetTrackFileName(int32_t track, char* buffer, int32_t bufferSize) {
    if (track < 0 || static_cast<size_t>(track) >= placed_.size()) {
        // The buffer still goes through FillString, with an empty text, and a failure of
        // FillString itself is returned ahead of E_INVALIDARG.
        HRESULT hr = FillString(std::string(), buffer, bufferSize);
        return FAILED(hr) ? hr : E_INVALIDARG;
    }
    return FillString(project_->music[placed_[track].track].path, buffer, bufferSize);
}

std::vector<CurvePoint> MusicData::Series(float from, float to, Member member, bool continuous) const {
    std::vector<CurvePoint> out;
    // Also turns away NaN bounds, for which every comparison is false.
    if (!(from <= to)) {
        return out;
    }
    for (size_t i = 0; i < placed_.size(); ++i) {
        const bool last = i + 1 == placed_.size();
        const float own0 = placed_[i].start;
        const float own1 = last ? duration_ : placed_[i + 1].start;
        // A placement starting at or past the end of the music owns nothing, so the walk stops
        // there; the first placement is never cut off this way.
        if (own0 >= duration_ && i > 0) {
            break;
        }
        const float lo = std::max(from, own0);
        const float hi = std::min(to, own1);
        // [own0, own1) belongs to this track; the last track also owns the end of the music.
        const bool inside = lo < hi || (lo == hi && (last ? hi <= own1 : hi < own1));
        if (!inside) {
            continue;
        }
        const std::vector<CurvePoint>& points = project_->music[placed_[i].track].*member;
        if (continuous) {
            // The opening value is read at the track's own time, lo - own0.
            out.push_back({lo, InterpolatePoints(points, lo - own0)});
        }
        for (const CurvePoint& p : points) {
            float t = p.time + own0;
            // Continuous curves take only points strictly inside, since both ends come from
            // interpolation. Lists take [lo, hi), plus hi itself for the last track or when the
            // window closes before the next track starts. A track's points past the next start are
            // never reported.
            bool take =
                continuous ? (t > lo && t < hi) : (t >= lo && (t < hi || (t == hi && (last || hi < own1))));
            if (take) {
                out.push_back({t, p.value});
            }
        }
        // Only the query's end or the music's end gets a closing value; at an inner boundary the
        // next track's opening value stands for it.
        if (continuous && hi > lo && (hi == to || last)) {
            out.push_back({hi, InterpolatePoints(points, hi - own0)});
        }
    }
    return out;
}

HRESULT MusicData::MakeSeries(float from, float to, Member member, bool continuous,
                              ITimedData** ppSeries) const {
    if (ppSeries == nullptr) {
        return E_POINTER;
    }
    *ppSeries = TimedData::Create(Series(from, to, member, continuous));
    return S_OK;
}

HRESULT MusicData::GetTempoCurve(float from, float to, ITimedData** ppSeries) {
    return MakeSeries(from, to, &MusicTrack::tempo, true, ppSeries);
}

HRESULT MusicData::GetCutCandidates(float from, float to, ITimedData** ppSeries) {
    return MakeSeries(from, to, &MusicTrack::cutCandidates, false, ppSeries);
}

HRESULT MusicData::GetEvents(float from, float to, ITimedData** ppSeries) {
    return MakeSeries(from, to, &MusicTrack::events, false, ppSeries);
}

HRESULT MusicData::GetLevelCurve(float from, float to, ITimedData** ppSeries) {
    return MakeSeries(from, to, &MusicTrack::level, true, ppSeries);
}

std::array<_ZT_TIME_RANGE, 6> MusicData::Ranges(size_t placed) const {
    // placed must be a valid placement index. For example, start 25, duration 40 and crossfade 5
    // give 25, 25, 30, 60, 65 and 65.
    const Placement& p = placed_[placed];
    const float s = p.start;
    const float e = s + project_->music[p.track].duration;
    const float x = project_->crossfade;
    const float fadeInEnd = placed == 0 ? s : s + x;
    return {{{s, s}, {s, s}, {fadeInEnd, fadeInEnd}, {e - x, e - x}, {e, e}, {e, e}}};
}

HRESULT MusicData::GetAudioInfo(IAudioInfo** ppInfo) {
    if (ppInfo == nullptr) {
        return E_POINTER;
    }
    *ppInfo = nullptr;
    if (current_ < 0 || static_cast<size_t>(current_) >= placed_.size()) {
        return E_FAIL;
    }
    *ppInfo = AudioInfo::Create(Ranges(current_));
    return S_OK;
}

HRESULT MusicData::GetPeaks(int32_t track, SHORT* pLowest, SHORT* pHighest) {
    if (pLowest == nullptr || pHighest == nullptr) {
        return E_POINTER;
    }
    if (track < 0 || static_cast<size_t>(track) >= placed_.size()) {
        *pLowest = *pHighest = 0;
        return E_INVALIDARG;
    }
    const MusicTrack& t = project_->music[placed_[track].track];
    *pLowest = t.peakLow;
    *pHighest = t.peakHigh;
    return S_OK;
}

HRESULT MusicData::ApplyPrefDefault(float level) {
    // Stored as given and read back through MusicLevel.
    musicLevel_ = level;
    return S_OK;
}

HRESULT MusicData::ApplyPref10() {
    musicLevel_ = 10.0f;
    return S_OK;
}

HRESULT MusicData::ApplyPref20() {
    musicLevel_ = 20.0f;
    return S_OK;
}

HRESULT MusicData::ApplyPref100() {
    musicLevel_ = 100.0f;
    return S_OK;
}

HRESULT MusicData::SetLengthWithoutMusic(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return E_INVALIDARG;
    }
    // Only recorded; the placements and duration_ stay as they are.
    lengthWithoutMusic_ = seconds;
    return S_OK;
}

} // namespace host
