/*
 * Tests MusicSectionComposer::Compose against a hand-made music object whose tracks have six
 * placement ranges and peak values set by each test. Compose fills a list of MusicTrackInfo
 * sections from the tracks that fit the music's duration. The tests check which tracks are kept,
 * how the first and last sections' ranges are fitted to the music, and when the gain is normalised
 * to the loudest peak. FakeMusic remembers the selected track, so GetAudioInfo and GetTrackValue
 * answer for that track.
 */
#include "construction/music_section_composer.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/audio_info.h"

namespace {

using Range = std::pair<float, float>;

// Six time ranges per track, copied in order into the audio info, plus the low and high peaks that
// GetPeaks reports.
struct FakeTrack {
    std::array<Range, 6> ranges;
    SHORT peakLow = 0;
    SHORT peakHigh = 0;
};

// Music whose tracks have any six ranges and peaks a test gives; lives on the test's stack.
class FakeMusic final : public IMusicData {
public:
    float duration = 0;
    std::vector<FakeTrack> tracks;
    // Stays at -1 until SelectTrack is called. GetAudioInfo indexes tracks.at with it, which
    // throws std::out_of_range unless a valid track has been selected.
    int32_t current = -1;

    void Reserved0() override {}
    void Release() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    float GetDuration() override { return duration; }
    void Reserved5() override {}
    HRESULT FitToLength(float) override { return S_OK; }
    void Reserved7() override {}
    HRESULT SelectTrack(int32_t track) override {
        current = track;
        return S_OK;
    }
    void Reserved9() override {}
    int32_t GetTrackCount() override { return static_cast<int32_t>(tracks.size()); }
    // Tracks the selection, so the tests can check that sections carry 100 for track 0 and 101 for
    // track 1.
    int32_t GetTrackValue() override { return 100 + current; }
    int32_t GetTrackFileNameLength(int32_t track) override {
        return static_cast<int32_t>(Name(track).size());
    }
    HRESULT GetTrackFileName(int32_t track, char* buffer, int32_t size) override {
        std::strncpy(buffer, Name(track).c_str(), static_cast<size_t>(size));
        return S_OK;
    }
    void Reserved14() override {}
    void Reserved15() override {}
    HRESULT GetTempoCurve(float, float, ITimedData**) override { return E_NOTIMPL; }
    void Reserved17() override {}
    HRESULT GetCutCandidates(float, float, ITimedData**) override { return E_NOTIMPL; }
    void Reserved19() override {}
    HRESULT GetEvents(float, float, ITimedData**) override { return E_NOTIMPL; }
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    HRESULT GetLevelCurve(float, float, ITimedData**) override { return E_NOTIMPL; }
    void Reserved27() override {}
    HRESULT GetAudioInfo(IAudioInfo** pp) override {
        std::array<_ZT_TIME_RANGE, 6> r{};
        for (size_t k = 0; k < 6; ++k) {
            r[k].ctStart = tracks.at(static_cast<size_t>(current)).ranges[k].first;
            r[k].ctEnd = tracks.at(static_cast<size_t>(current)).ranges[k].second;
        }
        *pp = host::AudioInfo::Create(r);
        return S_OK;
    }
    HRESULT GetPeaks(int32_t track, SHORT* low, SHORT* high) override {
        *low = tracks.at(static_cast<size_t>(track)).peakLow;
        *high = tracks.at(static_cast<size_t>(track)).peakHigh;
        return S_OK;
    }
    void Reserved30() override {}
    void Reserved31() override {}
    HRESULT ApplyPrefDefault(float) override { return S_OK; }
    HRESULT ApplyPref10() override { return S_OK; }
    HRESULT ApplyPref20() override { return S_OK; }
    HRESULT ApplyPref100() override { return S_OK; }
    HRESULT SetLengthWithoutMusic(float) override { return S_OK; }

private:
    // File names run track0.mp3, track1.mp3 and so on, and GetTrackFileNameLength reports the same
    // name's length.
    static std::string Name(int32_t track) { return "track" + std::to_string(track) + ".mp3"; }
};

// A track placed at start with a fade-in and fade-out of fade seconds, ending at end.
FakeTrack Placed(float start, float end, float fade) {
    // Ranges 0 and 1 sit at start, 2 at start + fade, 3 at end - fade, and 4 and 5 at end; e.g.
    // Placed(18, 39.5, 2) gives 18, 18, 20, 37.5, 39.5, 39.5.
    return FakeTrack{{Range{start, start}, Range{start, start}, Range{start + fade, start + fade},
                      Range{end - fade, end - fade}, Range{end, end}, Range{end, end}}};
}

// Runs Compose with the given flags over a ref to the test's stack object; FakeMusic::Release is
// empty, so no release frees it.
std::vector<MusicTrackInfo> Compose(FakeMusic& music, unsigned flags = 0) {
    std::vector<MusicTrackInfo> sections;
    constr::MusicSectionComposer().Compose(sections, flags, MusicDataRef(&music));
    return sections;
}

// No tracks gives no section. So does a track starting at 30 under 30 s of music, and a track
// whose second range runs to 31, past the music's 30 s.
TEST(MusicSectionComposer, NoTrackOrATrackStartingAfterTheMusicGivesNoSection) {
    FakeMusic none;
    none.duration = 30;
    EXPECT_TRUE(Compose(none).empty());

    FakeMusic late;
    late.duration = 30;
    late.tracks = {Placed(30, 60, 1)};
    EXPECT_TRUE(Compose(late).empty());

    FakeMusic lateFadeIn;
    lateFadeIn.duration = 30;
    lateFadeIn.tracks = {Placed(0, 60, 1)};
    lateFadeIn.tracks[0].ranges[1] = {29, 31};
    EXPECT_TRUE(Compose(lateFadeIn).empty());
}

TEST(MusicSectionComposer, ASingleLongTrackEndsWithTheMusicAndFadesOutOverAtMostEightSeconds) {
    FakeMusic music;
    music.duration = 20;
    music.tracks = {FakeTrack{
        {Range{0.5f, 1.0f}, Range{1, 1}, Range{2, 2}, Range{28, 28}, Range{30, 30}, Range{30.5f, 31}}}};
    const auto sections = Compose(music);
    ASSERT_EQ(sections.size(), 1u);
    const MusicTrackInfo& s = sections[0];
    // The first track has no fade-in.
    EXPECT_EQ(s.range2, (Range{0.5f, 1.0f}));
    EXPECT_EQ(s.range3, (Range{0.5f, 1.0f}));
    // The track's end ranges (30.5..31) are moved to end with the 20 s music, giving 19.5..20.
    // range4 starts the fade-out 8 s earlier: 19.5 - 8 = 11.5 and 20 - 8 = 12.
    EXPECT_EQ(s.range5, (Range{19.5f, 20.0f}));
    EXPECT_EQ(s.range6, (Range{19.5f, 20.0f}));
    EXPECT_EQ(s.range4, (Range{11.5f, 12.0f}));
    EXPECT_EQ(s.range1, (Range{0.5f, 1.0f}));
    // With flags 0 the gain stays at 1.
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.fileName, "track0.mp3");
    EXPECT_EQ(s.trackIndex, 0);
    EXPECT_EQ(s.trackValue, 100);

    // Little music after the start: the fade-out takes all of it.
    music.duration = 4;
    const auto shortOne = Compose(music);
    ASSERT_EQ(shortOne.size(), 1u);
    EXPECT_EQ(shortOne[0].range4, (Range{0.5f, 1.0f}));
}

TEST(MusicSectionComposer, FollowingTracksKeepTheirFadesUntilOneEndsWithinTwoSecondsOfTheMusic) {
    FakeMusic music;
    music.duration = 41;
    // Track 0 ends at 20 and track 1 at 39.5, 1.5 s before the 41 s music ends, so track 1 is the
    // last section and track 2 is never used.
    music.tracks = {Placed(0, 20, 2), Placed(18, 39.5f, 2), Placed(37.5f, 60, 2)};
    const auto sections = Compose(music);
    ASSERT_EQ(sections.size(), 2u);
    // The second track is appended as the host placed it and is the last one.
    EXPECT_EQ(sections[1].range2, (Range{18, 18}));
    EXPECT_EQ(sections[1].range3, (Range{20, 20}));
    EXPECT_EQ(sections[1].range4, (Range{37.5f, 37.5f}));
    EXPECT_EQ(sections[1].range5, (Range{39.5f, 39.5f}));
    EXPECT_EQ(sections[1].range6, (Range{39.5f, 39.5f}));
    EXPECT_EQ(sections[1].fileName, "track1.mp3");
    EXPECT_EQ(sections[1].trackIndex, 1);
    EXPECT_EQ(sections[1].trackValue, 101);
}

TEST(MusicSectionComposer, ALastTrackThatHasLittleRoomFadesOutHalfWayAfterItsFadeIn) {
    FakeMusic music;
    music.duration = 25;
    music.tracks = {Placed(0, 20, 4), Placed(18, 40, 4)};
    const auto sections = Compose(music);
    ASSERT_EQ(sections.size(), 2u);
    const MusicTrackInfo& s = sections[1];
    // half = 3.5 is shorter than the 4 s fade-in: the fade-in ends and the fade-out starts half-way.
    EXPECT_EQ(s.range2, (Range{18, 18}));
    EXPECT_EQ(s.range3, (Range{21.5f, 21.5f}));
    EXPECT_EQ(s.range4, (Range{21.5f, 21.5f}));
    EXPECT_EQ(s.range5, (Range{25, 25}));
    EXPECT_EQ(s.range6, (Range{25, 25}));

    // With room, the fade-out is as long as the fade-in and ends with the music.
    music.duration = 35;
    const auto roomy = Compose(music);
    ASSERT_EQ(roomy.size(), 2u);
    // With 35 s of music, 17 s after the start leave room: range3 ends the 4 s fade-in at 22, and
    // range4 begins a 4 s fade-out at 35 - 4 = 31.
    EXPECT_EQ(roomy[1].range3, (Range{22, 22}));
    EXPECT_EQ(roomy[1].range4, (Range{31, 31}));
}

TEST(MusicSectionComposer, ATrackWhoseFadeInEndsAfterTheMusicIsLeftOut) {
    FakeMusic music;
    music.duration = 23;
    music.tracks = {Placed(0, 20, 2), Placed(18, 40, 2)};
    // Track 1's fade-in runs to 23, the music's end, so it is dropped. Track 0 then keeps its
    // placed end of 20 instead of being stretched to the music.
    music.tracks[1].ranges[1] = {18, 23};
    const auto sections = Compose(music);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].range5, (Range{20, 20}));
}

TEST(MusicSectionComposer, GainNormalisesTheLoudestPeakOnlyWhenAsked) {
    struct Case {
        SHORT low, high;
        unsigned flags;
        float gain;
    };
    // Bit 0x1000 turns normalisation on (so does 0x1001; 0x0FFF does not). The divisor is the
    // larger peak magnitude: 16384 for -16384 and 8192, 200 for -100 and 200, 32768 for -32768 and
    // 0. Two zero peaks leave the gain at 1.
    const Case cases[] = {
        {-16384, 8192, 0x1000, 29490.299f / 16384.0f},
        {-100, 200, 0x1001, 29490.299f / 200.0f},
        {-32768, 0, 0x1000, 29490.299f / 32768.0f},
        {0, 0, 0x1000, 1.0f},
        {-16384, 8192, 0x0FFF, 1.0f},
    };
    for (const Case& c : cases) {
        FakeMusic music;
        music.duration = 10;
        music.tracks = {Placed(0, 20, 1)};
        music.tracks[0].peakLow = c.low;
        music.tracks[0].peakHigh = c.high;
        const auto sections = Compose(music, c.flags);
        ASSERT_EQ(sections.size(), 1u);
        // Exact float equality: the gain must come out of the same single division as the expected
        // value.
        EXPECT_EQ(sections[0].gain, c.gain) << c.low << " " << c.high << " " << c.flags;
    }
}

} // namespace
