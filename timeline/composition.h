// A composite: tracks plus effects spanning all of them; becomes one composite node.
#pragma once

#include <deque>
#include <vector>

#include "timeline/track.h"

namespace destl {

class Composition : public TLObject {
public:
    // The user id that means none.
    static constexpr int32_t kNoUserId = static_cast<int32_t>(0x80000000u);

    Composition();
    Composition(const Composition&) = default;
    Composition& operator=(const Composition&) = default;
    ~Composition() override;

    void SetUserId(int32_t id) { userId_ = id; }
    int32_t GetUserId() const { return userId_; }
    void AddTrack(const Track& track);
    // A new empty track of that type, appended; the reference stays valid while no track is erased.
    Track& AddTrackOfType(int32_t type);
    bool AddEffect(const VideoEffect& effect);
    bool GetTrack(Track& dest, unsigned i) const;
    bool GetEffect(VideoEffect& dest, unsigned i) const;
    size_t TrackCount() const { return tracks_.size(); }
    size_t EffectCount() const { return effects_.size(); }
    bool IsEmpty() const;
    void RemoveEmptyTracks();

    // Splits overlapping clips of a music or sync-sound part onto further tracks, then finalizes every
    // track.
    int Finalize();
    void SplitOverlaps();
    // First fit of clips onto tracks made by this call.
    void LayoutClips(const std::vector<SrcClip>& clips, int32_t type);

    HRESULT Render(IAMTimeline* timeline, IAMTimelineComp* parent, const RenderContext* context) const;

private:
    std::deque<Track> tracks_; // a deque keeps references to its elements across appends
    std::vector<VideoEffect> effects_;
    int32_t userId_ = kNoUserId;
};

} // namespace destl
