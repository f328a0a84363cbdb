/*
 * Turns sound cues into sound clips on a timeline span. AddCues stores each cue with its start,
 * stop and fades divided by the timescale. MakeClips then places every stored cue as a fraction of
 * the span [a, b], bounds it by the file's piece and by limit, and emits a faded, gained sound
 * clip.
 */
#include "effects/sound_fx.h"

#include <cmath>

// A timescale of 0 makes inverseTimescale infinite, which AddCues then turns away.
SoundFX::SoundFX(const wchar_t* folder, float timescale)
    : folder(folder != nullptr ? folder : L""), inverseTimescale(1.0f / timescale) {}

SoundFX::~SoundFX() = default;

void SoundFX::AddCues(int count, const SoundCueSpec* specs) {
    if (count <= 0 || specs == nullptr || !std::isfinite(inverseTimescale)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const SoundCueSpec& s = specs[i];
        SoundCue cue;
        cue.file = s.file != nullptr ? s.file : L"";
        // Only the timeline times are scaled; media times, pitch and volume are kept as given.
        cue.start = s.start * inverseTimescale;
        cue.fadeIn = s.fadeIn * inverseTimescale;
        cue.fadeOut = s.fadeOut * inverseTimescale;
        cue.stop = s.stop * inverseTimescale;
        cue.mediaStart = s.mediaStart;
        cue.mediaStop = s.mediaStop;
        cue.pitch = s.pitch;
        cue.volume = s.volume;
        cues.push_back(std::move(cue));
    }
}

void SoundFX::MakeClips(std::vector<destl::SrcClip>& clips, float a, float b, float limit) const {
    const float span = b - a;
    for (const SoundCue& cue : cues) {
        const float piece = cue.mediaStop - cue.mediaStart;
        float start = a + span * cue.start;
        float end = a + span * cue.stop;
        // A stop before the start means "play the whole piece": start 1 with media 2 to 5 ends at
        // 4.
        if (cue.stop < cue.start) {
            end = start + piece;
        }
        // Never longer than the piece of the file at normal speed.
        if (cue.mediaStop >= 0.0f && end - start > piece) {
            end = start + piece;
        }
        if (end > limit) {
            end = limit;
        }
        if (end < start) {
            continue; // nothing of it fits
        }
        const float length = end - start;
        float fadeIn = span * cue.fadeIn;
        float fadeOut = span * cue.fadeOut;
        // Numbers read well may still overflow here (a start of 3e38, a pitch of 200 octaves, a gain of
        // 1000 dB): such a cue has no place in a timeline.
        const float mediaStop = cue.mediaStart + length * std::exp2(cue.pitch);
        if (!std::isfinite(start) || !std::isfinite(length) || !std::isfinite(mediaStop) ||
            !std::isfinite(fadeIn) || !std::isfinite(fadeOut) || !std::isfinite(cue.volume)) {
            continue;
        }
        const std::wstring name = folder + cue.file;
        destl::SrcClip clip(name.c_str(), cue.mediaStart, mediaStop, start, end);
        clip.SetKind(destl::CLIP_SOUND);
        if (fadeIn + fadeOut > length) {
            // Shorten both so they meet without overlapping.
            const float shrink = length / (fadeIn + fadeOut);
            fadeIn *= shrink;
            fadeOut *= shrink;
        }
        clip.SetFadeInStart(0.0f);
        clip.SetFadeInEnd(fadeIn);
        clip.SetFadeOutStart(length - fadeOut);
        clip.SetFadeOutEnd(length);
        clip.SetGain(cue.volume);
        clips.push_back(std::move(clip));
    }
}

// Scales the fractional part by 3.333…, so 2.15 gives 2.5 and 2.3 gives 3.0.
double SmpteToSeconds(double value) {
    const double seconds = std::floor(value);
    return seconds + (value - seconds) * 3.333333333333;
}
