// One layer of the production: ordered clips plus effects and transitions, with a type that says
// what it carries and a volume for its audio envelope.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "timeline/param_properties.h"
#include "timeline/src_clip.h"
#include "timeline/tl_object.h"
#include "timeline/video_effect.h"

namespace destl {

enum TrackType : int32_t {
    TRACK_VIDEO = 1,
    TRACK_MUSIC = 2,
    TRACK_FADE_OUT = 4,
    TRACK_SYNC_SOUND = 8,
    TRACK_SOUND_FX = 16,
};

class Track : public TLObject {
public:
    Track();
    // Copies start with an empty overlap buffer and no envelope.
    Track(const Track& o);
    Track& operator=(const Track& o);
    ~Track() override;

    void SetType(int32_t type) { type_ = type; }
    int32_t GetType() const { return type_; }
    void SetVolume(double volume) { volume_ = volume; }
    double GetVolume() const { return volume_; }

    // Refuses a clip without a name.
    bool AddClip(const SrcClip& clip);
    bool AddEffect(const VideoEffect& effect);
    bool GetClip(SrcClip& dest, unsigned i) const;
    bool GetEffect(VideoEffect& dest, unsigned i) const;
    size_t ClipCount() const { return clips_.size(); }
    size_t EffectCount() const { return effects_.size(); }
    void Clear();
    void ClearClips() { clips_.clear(); }
    bool IsEmpty() const { return clips_.empty() && effects_.empty(); }
    // Sorts the clips by sort key, then start, the first time only.
    void SortClips();

    // One step of the overlap walk: the next visited clip that starts more than 0.04 s before the end of
    // the previous visited one. In move mode the non-overlapping clips passed on the way are taken off
    // the track into the overlap buffer; in stay mode the overlapping clip found is taken off.
    std::pair<bool, SrcClip> NextOverlapping(bool moveMode);
    const std::vector<std::pair<bool, SrcClip>>& OverlapBuffer() const { return overlapBuffer_; }
    // Puts the walk's cursor back to idle when a walk is abandoned half-way (an exception).
    static void AbandonOverlapWalk();

    // Cut points from the clip edges, then the swap-inputs decision of every effect.
    int Finalize();
    const std::vector<float>& CutPoints() const { return cutPoints_; }

    HRESULT Render(IAMTimeline* timeline, IAMTimelineComp* parent, const RenderContext* context);
    HRESULT RenderVolumeEnvelope(IAMTimeline* timeline, IAMTimelineTrack* track,
                                 const RenderContext* context);
    void FadeOutEnvelope(float envelopeStart, float end, float fadeStart);
    void AutoRampEnvelope(float envelopeStart, float end);
    void PointEnvelope(float envelopeStart, float end);

private:
    // The level of a clip: the volume divided by its rate (a rate that is not positive counts as 1).
    double ClipLevel(const SrcClip& clip) const;

    std::vector<std::pair<bool, SrcClip>> overlapBuffer_;
    std::vector<float> cutPoints_;
    std::vector<SrcClip> clips_;
    std::vector<VideoEffect> effects_;
    bool sorted_ = false;
    int32_t type_ = TRACK_VIDEO;
    double volume_ = 1.0;
    std::shared_ptr<ParamProperties> envelope_;
};

} // namespace destl
