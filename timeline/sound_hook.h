// The sounds that accompany an effect, as the timeline model sees them: something that lays its clips
// over the span an effect occupies. The effects layer's sound-effect cues are the one implementation.
#pragma once

#include <vector>

#include "timeline/src_clip.h"

namespace destl {

class SoundHook {
public:
    virtual ~SoundHook() = default;
    // Appends the sound clips for an effect placed from start to stop (seconds); no clip ends after
    // limit.
    virtual void MakeClips(std::vector<SrcClip>& clips, float start, float stop, float limit) const = 0;
};

} // namespace destl
