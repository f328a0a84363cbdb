// The source clips of a composition, every track's together, in the order the timeline sorts them.
#pragma once

#include <algorithm>
#include <vector>

#include "timeline/composition.h"

inline std::vector<destl::SrcClip> ClipsOf(const destl::Composition& c) {
    std::vector<destl::SrcClip> clips;
    for (unsigned t = 1; t <= c.TrackCount(); ++t) {
        destl::Track track;
        c.GetTrack(track, t);
        for (unsigned k = 1; k <= track.ClipCount(); ++k) {
            destl::SrcClip clip;
            track.GetClip(clip, k);
            clips.push_back(clip);
        }
    }
    std::stable_sort(clips.begin(), clips.end());
    return clips;
}
