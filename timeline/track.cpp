/*
 * Keeps one track's clips and effects, finds overlapping clips, derives cut points and emits the
 * track into a composite. The cut points decide which way each effect swaps its inputs.
 * NextOverlapping is called repeatedly within one walk, and its cursor lives in file-level globals
 * shared by every track. So a walk must reach its false result, or end with AbandonOverlapWalk,
 * before another starts. Render lays all sources, then clip effects, then the audio envelope, then
 * track effects.
 */
#include "timeline/track.h"

#include <algorithm>
#include <cmath>

#include "platform/com/com_ptr.h"
#include "support/ref_time.h"
#include "timeline/one_based.h"

namespace destl {

namespace {

// The overlap walk's cursor, shared by every track of the process between calls: the last visited sort
// key and the end of the previous visited clip. Idle between walks.
int32_t g_walkLastSortKey = -1;
// -0.1 keeps the first clip, even one starting at 0, below the 0.04 s overlap test.
float g_walkPreviousEnd = -0.1f;

void ResetWalkCursor() {
    g_walkLastSortKey = -1;
    g_walkPreviousEnd = -0.1f;
}

} // namespace

Track::Track() = default;

Track::Track(const Track& o)
    : TLObject(o), cutPoints_(o.cutPoints_), clips_(o.clips_), effects_(o.effects_), sorted_(o.sorted_),
      type_(o.type_), volume_(o.volume_) {}

Track& Track::operator=(const Track& o) {
    if (this != &o) {
        cutPoints_ = o.cutPoints_;
        clips_ = o.clips_;
        effects_ = o.effects_;
        sorted_ = o.sorted_;
        type_ = o.type_;
        volume_ = o.volume_;
    }
    return *this;
}

Track::~Track() = default;

bool Track::AddClip(const SrcClip& clip) {
    // An empty name is refused and the clip is not stored.
    if (clip.GetName().Length() == 0) {
        return false;
    }
    clips_.push_back(clip);
    return true;
}

bool Track::AddEffect(const VideoEffect& effect) {
    effects_.push_back(effect);
    return true;
}

bool Track::GetClip(SrcClip& dest, unsigned i) const {
    return CopyOneBased(clips_, i, dest);
}

bool Track::GetEffect(VideoEffect& dest, unsigned i) const {
    return CopyOneBased(effects_, i, dest);
}

void Track::Clear() {
    clips_.clear();
    effects_.clear();
    cutPoints_.clear();
}

// AddClip leaves sorted_ set, so clips added after the first call are not re-sorted.
void Track::SortClips() {
    if (!sorted_) {
        std::stable_sort(clips_.begin(), clips_.end());
        sorted_ = true;
    }
}

std::pair<bool, SrcClip> Track::NextOverlapping(bool moveMode) {
    // The buffer holds only the clips moved during this call.
    overlapBuffer_.clear();
    SortClips();
    for (size_t i = 0; i < clips_.size();) {
        const SrcClip& clip = clips_[i];
        // Keys at or below the cursor were visited already, so only the first clip of each sort
        // key is examined per walk. Its later namesakes are passed over and stay on the track.
        if (clip.GetSortKey() <= g_walkLastSortKey) {
            ++i;
            continue;
        }
        g_walkLastSortKey = clip.GetSortKey();
        const float previousEnd = g_walkPreviousEnd;
        g_walkPreviousEnd = clip.GetStop();
        // Previous end 5.0 and start 4.9 differ by 0.1, an overlap; a start of 4.97 differs by
        // 0.03 and counts as touching.
        if (previousEnd - clip.GetStart() > 0.04f) {
            SrcClip found = clip;
            if (!moveMode) {
                // In move mode the overlapping clip stays on the track. The cursor is kept, so the
                // next call resumes after this clip.
                clips_.erase(clips_.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return {true, found};
        }
        if (moveMode) {
            overlapBuffer_.emplace_back(false, clip);
            // i stays put because erase shifts the next clip into slot i.
            clips_.erase(clips_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Only a complete pass resets the cursor, so the next call starts a fresh walk.
    ResetWalkCursor();
    return {false, SrcClip()};
}

void Track::AbandonOverlapWalk() {
    ResetWalkCursor();
}

int Track::Finalize() {
    for (const SrcClip& clip : clips_) {
        cutPoints_.push_back(clip.GetStart());
        cutPoints_.push_back(clip.GetStop());
    }
    // Clips 0–5 and 5–8 give 0, 5, 5, 8; the pair of 5s cancels, leaving 0 and 8.
    std::stable_sort(cutPoints_.begin(), cutPoints_.end());
    // Edges where one clip ends and the next begins cancel out in pairs.
    for (size_t i = 0; i + 1 < cutPoints_.size();) {
        if (std::fabs(cutPoints_[i + 1] - cutPoints_[i]) < 0.001) {
            cutPoints_.erase(cutPoints_.begin() + static_cast<std::ptrdiff_t>(i),
                             cutPoints_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else {
            ++i;
        }
    }
    std::stable_sort(effects_.begin(), effects_.end());
    // The first cut point, in sorted order, that matches the effect's start clears swap, and one
    // that matches its stop sets it. An effect touching no cut point keeps its flag.
    for (VideoEffect& effect : effects_) {
        for (float p : cutPoints_) {
            if (std::fabs(effect.GetStart() - p) < 0.001) {
                effect.SetSwapInputs(false);
                break;
            }
            if (std::fabs(effect.GetStop() - p) < 0.001) {
                effect.SetSwapInputs(true);
                break;
            }
        }
    }
    return 0;
}

HRESULT Track::Render(IAMTimeline* timeline, IAMTimelineComp* parent, const RenderContext* context) {
    if (timeline == nullptr || parent == nullptr) {
        return E_POINTER;
    }
    ComPtr<IAMTimelineObj> node;
    HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRACK);
    if (FAILED(hr)) {
        return hr;
    }
    // The track is placed in the parent before any clip is added to it.
    hr = parent->VTrackInsBefore(node.Get(), -1);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IAMTimelineTrack> track;
    hr = node.As(&track);
    if (FAILED(hr)) {
        return hr;
    }
    // All sources go in before any clip effect. Results of each clip's renders are not checked,
    // and S_OK is returned once the track exists.
    for (const SrcClip& clip : clips_) {
        clip.Render(timeline, track.Get(), context);
    }
    for (const SrcClip& clip : clips_) {
        clip.RenderEffects(timeline, track.Get(), context);
    }
    // Every type without the video bit, music and sound tracks included, gets a volume envelope.
    if ((type_ & TRACK_VIDEO) == 0) {
        RenderVolumeEnvelope(timeline, track.Get(), context);
    }
    for (const VideoEffect& effect : effects_) {
        effect.Render(timeline, track.Get(), context);
    }
    return S_OK;
}

} // namespace destl
