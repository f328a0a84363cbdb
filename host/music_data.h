// The host's music analysis object. The user's tracks are laid end to end on the production's music
// timeline, each overlapping the one before by the crossfade. Once the style hands over the
// production's length, the tracks are repeated in order until they fill it and the music ends there.
// Curves and lists are answered in timeline seconds: at any moment the track that started last owns
// the music, so its analysis is the one reported.
#pragma once

#include <array>
#include <memory>

#include "api/analysis.h"
#include "host/project.h"
#include "host/ref_count.h"

namespace host {

class MusicData final : public IMusicData, public RefCount<MusicData> {
public:
    // One placed track: which of the project's tracks plays, and where it starts.
    struct Placement {
        int32_t track = 0;
        float start = 0;
    };

    // A new object with one reference for the caller: each track once, the first one current.
    static MusicData* Create(std::shared_ptr<const Project> project);

    void Reserved0() override {}
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    void Reserved3() override {}
    float GetDuration() override { return duration_; }
    void Reserved5() override {}
    HRESULT FitToLength(float seconds) override;
    void Reserved7() override {}
    HRESULT SelectTrack(int32_t track) override;
    void Reserved9() override {}
    int32_t GetTrackCount() override { return static_cast<int32_t>(placed_.size()); }
    int32_t GetTrackValue() override;
    int32_t GetTrackFileNameLength(int32_t track) override;
    HRESULT GetTrackFileName(int32_t track, char* buffer, int32_t bufferSize) override;
    void Reserved14() override {}
    void Reserved15() override {}
    HRESULT GetTempoCurve(float from, float to, ITimedData** ppSeries) override;
    void Reserved17() override {}
    HRESULT GetCutCandidates(float from, float to, ITimedData** ppSeries) override;
    void Reserved19() override {}
    HRESULT GetEvents(float from, float to, ITimedData** ppSeries) override;
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    HRESULT GetLevelCurve(float from, float to, ITimedData** ppSeries) override;
    void Reserved27() override {}
    HRESULT GetAudioInfo(IAudioInfo** ppInfo) override;
    HRESULT GetPeaks(int32_t track, SHORT* pLowest, SHORT* pHighest) override;
    void Reserved30() override {}
    void Reserved31() override {}
    HRESULT ApplyPrefDefault(float level) override;
    HRESULT ApplyPref10() override;
    HRESULT ApplyPref20() override;
    HRESULT ApplyPref100() override;
    HRESULT SetLengthWithoutMusic(float seconds) override;

    // The six ranges of a placed track: 1 its start, 2 and 3 the start and end of its fade-in (none
    // for the first track), 4 and 5 the start and end of its fade-out, 6 its end. Each is a moment on
    // the music timeline, given as a range whose start and end are equal.
    std::array<_ZT_TIME_RANGE, 6> Ranges(size_t placed) const;
    // The music mix level the user's music options asked for, in percent (100 until one is applied).
    float MusicLevel() const { return musicLevel_; }
    // The length handed over for a production without music (0 until then).
    float LengthWithoutMusic() const { return lengthWithoutMusic_; }

private:
    friend class RefCount<MusicData>;
    explicit MusicData(std::shared_ptr<const Project> project);
    ~MusicData() = default;

    using Member = std::vector<CurvePoint> MusicTrack::*;
    // The analysis of every owning track over [from, to] in timeline seconds. A continuous curve also
    // gets its values at from, at to and where the owning track changes.
    std::vector<CurvePoint> Series(float from, float to, Member member, bool continuous) const;
    HRESULT MakeSeries(float from, float to, Member member, bool continuous, ITimedData** ppSeries) const;

    std::shared_ptr<const Project> project_;
    std::vector<Placement> placed_;
    float duration_ = 0;
    int32_t current_ = 0;
    float musicLevel_ = 100.0f;
    float lengthWithoutMusic_ = 0;
};

} // namespace host
