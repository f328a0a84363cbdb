#include "construction/music_section_composer.h"

#include <algorithm>

namespace constr {

namespace {

constexpr unsigned kPrefNormaliseGain = 0x1000;
// 90 % of 16-bit full scale (0.9 * 32767).
constexpr float kPeakTarget = 29490.299f;
// A track that leaves less music than this after it is the last one.
constexpr float kShortestFollower = 2.0f;
// The longest fade-out given to a fitted track that has none of its own.
constexpr float kLongestFadeOut = 8.0f;

} // namespace

void MusicSectionComposer::Compose(std::vector<MusicTrackInfo>& sections, const unsigned& userPrefFlags,
                                   MusicDataRef music) {
    const float total = music.GetDuration();
    const int count = music.GetTrackCount();
    if (count < 1) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        music.SelectTrack(i);
        const AudioInfoRef timing = music.GetAudioInfo();
        FloatPair r1 = timing.GetRange1();
        FloatPair r2 = timing.GetRange2();
        if (total <= r1.second || total <= r2.second) {
            break;
        }
        FloatPair r3 = timing.GetRange3();
        if (i == 0) {
            // The production's music starts with this track: nothing to fade in from.
            r2 = r1;
            r3 = r1;
        }
        FloatPair r4 = timing.GetRange4();
        FloatPair r5 = timing.GetRange5();
        FloatPair r6 = timing.GetRange6();

        bool last;
        if (total > r5.second) {
            last = total - r5.second < kShortestFollower;
        } else {
            // The production's music ends inside this track: it ends with the production and fades out
            // before.
            last = true;
            const float len1 = r1.second - r1.first;
            r5 = r6 = FloatPair(total - len1, total);
            const float half = 0.5f * (total - r2.second);
            float fadeIn = r3.second - r2.second;
            if (half < fadeIn) {
                r3 = r4 = FloatPair(r2.first + half, r2.second + half);
            } else {
                if (fadeIn < 0.001f) {
                    fadeIn = std::min(total - r3.second, kLongestFadeOut);
                }
                r4 = FloatPair(r6.first - fadeIn, r6.second - fadeIn);
            }
        }

        float gain = 1.0f;
        if (userPrefFlags & kPrefNormaliseGain) {
            const auto [lowest, highest] = music.GetPeaks(i);
            const int loudest = std::max(-static_cast<int>(lowest), static_cast<int>(highest));
            if (loudest != 0) {
                gain = kPeakTarget / static_cast<float>(loudest);
            }
        }

        MusicTrackInfo section;
        section.range1 = r1;
        section.range2 = r2;
        section.range3 = r3;
        section.range4 = r4;
        section.range5 = r5;
        section.gain = gain;
        section.range6 = r6;
        section.fileName = music.GetTrackFileName(i);
        section.trackIndex = i;
        section.trackValue = music.GetTrackValue();
        sections.push_back(section);
        if (last) {
            break;
        }
    }
}

} // namespace constr
