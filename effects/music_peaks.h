// The strongest moments of the music, for effects that hit on the music's events.
#pragma once

#include <vector>

#include "api/host_interfaces.h"

namespace effects {

// A moment of the music: its time in seconds and its strength.
struct MusicEvent {
    float time = 0.0f;
    float strength = 0.0f;
};

// Host event lists PickMusicPeaks reads.
inline constexpr int kMusicCutCandidates = 4;
inline constexpr int kMusicEvents = 8; // also for every unknown kind
inline constexpr int kMusicLevel = 16;

// out receives, in time order, the strongest events of one of the host's lists over the whole music:
// those that no event within window seconds before them equals or beats and none within window seconds
// after them beats, about eventsPerMinute of them a minute (at least one). Every strength gets a random
// increase below about 0.001 from the C runtime generator first, one draw per event. Empty when the host
// has no music or no events of the kind.
void PickMusicPeaks(IZTAppInfo* appInfo, int kind, float eventsPerMinute, float window,
                    std::vector<MusicEvent>& out);

} // namespace effects
