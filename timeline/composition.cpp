/*
 * Holds a composite's tracks and its spanning effects, splits overlapping music or sync-sound
 * clips onto extra tracks, and turns the model into one composite timeline node. Finalize runs
 * SplitOverlaps before finalizing each track, so clips that were moved are finalized on their new
 * tracks. Tracks sit in a deque, so the references that AddTrackOfType returns and SplitOverlaps
 * holds stay valid while tracks are appended. Render works on copies of the tracks and leaves the
 * model unchanged.
 */
#include "timeline/composition.h"

#include <algorithm>

#include "platform/com/com_ptr.h"
#include "timeline/one_based.h"

namespace destl {

namespace {

void AppendAll(Track& to, const std::vector<std::pair<bool, SrcClip>>& buffer) {
    for (const auto& entry : buffer) {
        to.AddClip(entry.second);
    }
}

// Moves every other run of overlapping clips of `from` onto `to`, the first run staying.
void WalkInto(Track& from, Track& to) {
    try {
        bool move = false;
        // The flag alternates on each find. A clip found while it is clear goes onto `to` and sets
        // it. A find while it is set appends the whole overlap buffer and clears it. At the end, a
        // set flag flushes the buffer once more.
        for (;;) {
            auto [found, clip] = from.NextOverlapping(move);
            if (!found) {
                if (move) {
                    AppendAll(to, from.OverlapBuffer());
                }
                return;
            }
            if (!move) {
                to.AddClip(clip);
                move = true;
            } else {
                AppendAll(to, from.OverlapBuffer());
                move = false;
            }
        }
    } catch (...) {
        // The static call ends the walk before the same exception is rethrown, so a throw from
        // NextOverlapping or AddClip leaves no walk in progress.
        Track::AbandonOverlapWalk();
        throw;
    }
}

} // namespace

Composition::Composition() = default;
Composition::~Composition() = default;

void Composition::AddTrack(const Track& track) {
    tracks_.push_back(track);
}

Track& Composition::AddTrackOfType(int32_t type) {
    Track& track = tracks_.emplace_back();
    track.SetType(type);
    return track;
}

bool Composition::AddEffect(const VideoEffect& effect) {
    effects_.push_back(effect);
    return true;
}

// Copies the element at index i into dest through CopyOneBased; its result says whether the index
// held one.
bool Composition::GetTrack(Track& dest, unsigned i) const {
    return CopyOneBased(tracks_, i, dest);
}

bool Composition::GetEffect(VideoEffect& dest, unsigned i) const {
    return CopyOneBased(effects_, i, dest);
}

bool Composition::IsEmpty() const {
    if (!effects_.empty()) {
        return false;
    }
    // Any effect makes the composite non-empty; with no effects, a composite with no tracks counts
    // as empty.
    return std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.IsEmpty(); });
}

void Composition::RemoveEmptyTracks() {
    std::erase_if(tracks_, [](const Track& t) { return t.IsEmpty(); });
}

int Composition::Finalize() {
    SplitOverlaps();
    for (Track& track : tracks_) {
        track.Finalize();
    }
    // The result is always 0.
    return 0;
}

void Composition::SplitOverlaps() {
    // A sound-effects part in front is never split.
    if (tracks_.empty() || tracks_.front().GetType() == TRACK_SOUND_FX) {
        return;
    }
    // A lone track of another type stays as it is; a lone music or sync-sound track first gets an
    // empty twin of its type to split onto.
    if (tracks_.size() == 1) {
        const int32_t type = tracks_.front().GetType();
        if (type != TRACK_SYNC_SOUND && type != TRACK_MUSIC) {
            return;
        }
        AddTrackOfType(type);
    }
    // Front and back differ here, because the composite has at least two tracks. All of b's clips
    // are gathered on a and b is cleared, so the walks start from one merged track.
    Track& a = tracks_.front();
    Track& b = tracks_.back();
    for (unsigned i = 1; i <= b.ClipCount(); ++i) {
        SrcClip clip;
        b.GetClip(clip, i);
        a.AddClip(clip);
    }
    b.ClearClips();
    WalkInto(a, b);
    // Overlaps left on a and on b after the first walk go to fresh tracks of a's type, which are
    // appended only when they received clips.
    Track c;
    c.SetType(a.GetType());
    WalkInto(a, c);
    Track d;
    d.SetType(a.GetType());
    WalkInto(b, d);
    if (!c.IsEmpty()) {
        tracks_.push_back(c);
    }
    if (!d.IsEmpty()) {
        tracks_.push_back(d);
    }
}

void Composition::LayoutClips(const std::vector<SrcClip>& clips, int32_t type) {
    struct Placed {
        size_t track;
        float lastStop;
    };
    std::vector<Placed> made;
    for (const SrcClip& clip : clips) {
        // A clip fits a track only if that track's last stop is strictly before the clip's start.
        // For example, [0,2], [1,3] and [2.5,4] in that order give track one {[0,2],[2.5,4]} and
        // track two {[1,3]}. A clip starting exactly at 2 would open a new track. Clips are taken
        // in the given order, unsorted.
        auto fit = std::find_if(made.begin(), made.end(),
                                [&](const Placed& p) { return p.lastStop < clip.GetStart(); });
        if (fit == made.end()) {
            AddTrackOfType(type);
            // The index stays valid because tracks are only appended, never erased, during the
            // layout.
            made.push_back(Placed{tracks_.size() - 1, 0.0f});
            fit = made.end() - 1;
        }
        tracks_[fit->track].AddClip(clip);
        fit->lastStop = clip.GetStop();
    }
}

HRESULT Composition::Render(IAMTimeline* timeline, IAMTimelineComp* parent,
                            const RenderContext* context) const {
    if (timeline == nullptr || parent == nullptr) {
        return E_POINTER;
    }
    ComPtr<IAMTimelineObj> node;
    HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_COMPOSITE);
    if (FAILED(hr)) {
        return hr;
    }
    if (userId_ != kNoUserId) {
        node->SetUserID(userId_);
    }
    // -1 places the new composite after the parent's existing tracks.
    hr = parent->VTrackInsBefore(node.Get(), -1);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IAMTimelineComp> comp;
    hr = node.As(&comp);
    if (FAILED(hr)) {
        return hr;
    }
    for (const Track& track : tracks_) {
        if (!track.IsEmpty()) {
            Track copy = track; // rendering sorts the clips and keeps the envelope: the model stays as it is
            copy.Render(timeline, comp.Get(), context);
        }
    }
    for (const VideoEffect& effect : effects_) {
        effect.Render(timeline, comp.Get(), context);
    }
    return S_OK;
}

} // namespace destl
