// A compositor decides which effects go where in a production. The style runs its compositors one after
// the other over the cut list; each appends to three parallel lists: the effect, its span in seconds of
// the production, and the cut whose clip carries it (-1: the effect spans the whole video).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "api/host_interfaces.h"
#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "timeline/effect_param.h"

namespace effects {

using SegmentList = std::vector<CutSegment>;
using EffectList = std::vector<std::shared_ptr<destl::EffectParam>>;
using EffectRanges = std::vector<std::pair<float, float>>;
using EffectCuts = std::vector<int>;

class Compositor {
public:
    Compositor() = default;
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    virtual ~Compositor();

    // Appends this compositor's effects for the cuts; sourceRequests is the media assignment parallel to
    // cuts. appInfo is used only during the call. Earlier entries of the lists are never touched.
    virtual void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                         EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) = 0;

    // The effects this compositor places; empty until someone fills it.
    EffectList& Pool() { return pool_; }
    const EffectList& Pool() const { return pool_; }

protected:
    // Appends one entry to the three lists.
    static void Append(std::shared_ptr<destl::EffectParam> effect, float start, float stop, int cut,
                       EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts);

    EffectList pool_;
};

// The host's video and music analysis objects for this construction; empty when the host gives none.
VideoDataRef GetVideoData(IZTAppInfo* appInfo);
MusicDataRef GetMusicData(IZTAppInfo* appInfo);
// The host's random seed; 0 when the host has no preferences or leaves the seed unset.
uint32_t GetRandomSeed(IZTAppInfo* appInfo);

} // namespace effects
