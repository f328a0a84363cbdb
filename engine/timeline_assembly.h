// The last stage of a construction: the decisions of the earlier stages become the production's
// timeline model. One video composition holds the clips of all cuts with their effects, then (when any
// cut boundary is not a plain cut) a track of transitions; the audio part holds the sync sound of the
// video clips, the music, and unless switched off in the registry the sounds the effects bring along.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "api/host_interfaces.h"
#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/music_track_info.h"
#include "timeline/effect_param.h"
#include "timeline/src_clip.h"
#include "timeline/time_line.h"

namespace style {

// User ids of the audio compositions.
inline constexpr int32_t kSyncSoundCompositionId = 4;
inline constexpr int32_t kMusicCompositionId = 5;
inline constexpr int32_t kSoundEffectsCompositionId = 6;

// What one construction decided, as the assembly reads it. The source requests run parallel to the
// cuts, the transitions hold one entry per cut boundary (null for a plain cut), and the effects run
// parallel to their ranges and cut indexes (a negative index: the effect spans the whole video).
struct AssemblyInput {
    const std::vector<CutSegment>& cuts;
    const std::vector<CutSegment>& sourceRequests;
    const std::vector<std::shared_ptr<destl::EffectParam>>& transitions;
    const std::vector<std::shared_ptr<destl::EffectParam>>& effects;
    const std::vector<std::pair<float, float>>& effectRanges;
    const std::vector<int>& effectCuts;
    const std::vector<MusicTrackInfo>& musicSections;
};

// Fills the empty model from the decisions and finalizes it. The registry value "SoundEffectsDisable"
// (1) leaves the sound effects out.
void AssembleTimeline(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                      const AssemblyInput& input, destl::TimeLine& model);

// Turns a copy of a video clip into its sync sound: at normal speed over the whole length the picture
// occupies, widened by PadClip. A slowed picture gets a rate (timeline span / media span); false when
// the sound would have to be stretched more than 50 times, or the clip has no source to stretch.
bool FitClipToSource(destl::SrcClip& clip);
// Widens a clip by 0.1 s at both ends, at its start only when both its media and timeline starts leave
// room.
void PadClip(destl::SrcClip& clip);

} // namespace style
