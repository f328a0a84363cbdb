// Turns the host's placement of the user's music tracks into one music section per track that plays
// in the production: the tracks that start before the production's music ends, the last one fitted to
// end with it, each with the gain it plays at.
#pragma once

#include <vector>

#include "construction/host_data_refs.h"
#include "construction/music_track_info.h"

namespace constr {

class MusicSectionComposer {
public:
    MusicSectionComposer() = default;
    virtual ~MusicSectionComposer() = default;

    // Appends one section per kept track, in track order. Of the flags only bit 0x1000 counts: it
    // normalises each track's loudest peak to 90 % of full scale.
    void Compose(std::vector<MusicTrackInfo>& sections, const unsigned& userPrefFlags, MusicDataRef music);
};

} // namespace constr
