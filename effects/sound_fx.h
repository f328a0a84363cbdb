// The sounds that play with one effect: cues placed as fractions of the effect's span, each a piece of a
// sound file from the style's data folder with its pitch, gain and fades.
#pragma once

#include <string>
#include <vector>

#include "timeline/sound_hook.h"
#include "timeline/src_clip.h"

// A cue as read from a style file; the first four times are in timescale units.
struct SoundCueSpec {
    const wchar_t* file;
    float start;
    float fadeIn;
    float fadeOut;
    float stop;
    float mediaStart;
    float mediaStop;
    float pitch;
    float volume;
};

struct SoundCue {
    std::wstring file;       // relative to the folder
    float start = 0.0f;      // fraction of the span
    float fadeIn = 0.0f;     // fraction of the span
    float fadeOut = 0.0f;    // fraction of the span
    float stop = 0.0f;       // fraction of the span; before start: as long as the piece of the file
    float mediaStart = 0.0f; // seconds into the file
    float mediaStop = 0.0f;  // seconds into the file; negative: no limit
    float pitch = 0.0f;      // octaves: the piece plays 2^pitch times as fast
    float volume = 1.0f;     // gain, a power ratio
};

class SoundFX : public destl::SoundHook {
public:
    // folder ends with the path separator; cue positions are divided by timescale.
    SoundFX(const wchar_t* folder, float timescale);
    ~SoundFX() override;

    // Appends one cue per record. A timescale that gives no finite positions adds none.
    void AddCues(int count, const SoundCueSpec* specs);
    // One sound-effect clip per cue, in cue order, laid over start..stop (seconds); no clip ends after
    // limit, and a cue that would end before it starts gives no clip.
    void MakeClips(std::vector<destl::SrcClip>& clips, float start, float stop, float limit) const override;

    const std::wstring& GetFolder() const { return folder; }
    const std::vector<SoundCue>& GetCues() const { return cues; }

private:
    std::wstring folder;
    float inverseTimescale;
    std::vector<SoundCue> cues;
};

// A time written as seconds.frames, the two digits after the point counting frames of 1/30 s, in seconds.
double SmpteToSeconds(double value);
