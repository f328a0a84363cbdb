// The volume envelope of a sound track: one audio-mixer effect over the track's clips whose "Vol"
// property is a list of timed levels.
#include <algorithm>
#include <cmath>

#include "platform/com/com_ptr.h"
#include "support/ref_time.h"
#include "timeline/track.h"

namespace destl {

namespace {

// A clip rate that is not a usable speed (0, negative, not finite) counts as 1 everywhere it is used.
float UsableRate(const SrcClip& clip) {
    const float rate = clip.GetRate();
    return std::isfinite(rate) && rate > 0.0f ? rate : 1.0f;
}

} // namespace

// The clip's level is the track volume divided by its usable rate. Volume 0.8 at rate 2 gives 0.4;
// at rate 0, which counts as 1, it stays 0.8.
double Track::ClipLevel(const SrcClip& clip) const {
    return volume_ / UsableRate(clip);
}

HRESULT Track::RenderVolumeEnvelope(IAMTimeline* timeline, IAMTimelineTrack* track, const RenderContext*) {
    if (timeline == nullptr || track == nullptr) {
        return E_POINTER;
    }
    // The clips are sorted before front() and back() are read as the envelope's ends. The builders
    // below walk clips_ in this order and express every key relative to envelopeStart.
    SortClips();
    if (clips_.empty()) {
        return S_OK; // effects without clips: no interval to mix over
    }
    const float envelopeStart = clips_.front().GetStart();
    const float end = clips_.back().GetStop();

    ComPtr<IAMTimelineObj> node;
    timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT);
    if (node) {
        node->SetStartStop(SecondsToRefTime(envelopeStart), SecondsToRefTime(end));
        node->SetSubObjectGUID(CLSID_AudMixer);
        ComPtr<IAMTimelineEffectable> effectable;
        // The mixer is inserted only when the node exists and the track answers for
        // IAMTimelineEffectable; envelope_ is built from node either way.
        if (SUCCEEDED(
                track->QueryInterface(IID_IAMTimelineEffectable, effectable.ReleaseAndGetVoidAddress()))) {
            effectable->EffectInsBefore(node.Get(), -1);
        }
    }
    envelope_ = std::make_shared<ParamProperties>(node.Get());
    // The fade-out flag wins over the music and sound-effect flags. The fade starts 15 % of the
    // span before the end, at most 10 s: a 40 s span fades from 34 s, and a 100 s span from 90 s.
    if ((type_ & TRACK_FADE_OUT) != 0) {
        FadeOutEnvelope(envelopeStart, end, end - std::min(0.15f * (end - envelopeStart), 10.0f));
    } else if ((type_ & (TRACK_MUSIC | TRACK_SOUND_FX)) != 0) {
        PointEnvelope(envelopeStart, end);
    } else {
        AutoRampEnvelope(envelopeStart, end);
    }
    envelope_->Commit();
    return S_OK;
}

void Track::FadeOutEnvelope(float envelopeStart, float end, float fadeStart) {
    ParamProperties& keys = *envelope_;
    keys.Begin(L"Vol", volume_);
    // A silent track keeps only the constant level given to Begin, with no fade keys.
    if (volume_ == 0.0) {
        return;
    }
    // The level is held at volume until the fade start, ramped to 0 at the end, then followed by a
    // 0 key one second later.
    keys.AddValue(SecondsToRefTime(fadeStart - envelopeStart), volume_, false);
    keys.AddValue(SecondsToRefTime(end - envelopeStart), 0.0f, true);
    keys.AddValue(SecondsToRefTime(end - envelopeStart + 1.0f), 0.0f, false);
}

void Track::AutoRampEnvelope(float envelopeStart, float end) {
    ParamProperties& keys = *envelope_;
    keys.Begin(L"Vol", 0.0);
    float previousEnd = 0.0f;
    for (const SrcClip& clip : clips_) {
        float s = clip.GetStart() - envelopeStart;
        const float e = clip.GetStop() - envelopeStart;
        if (e < previousEnd) {
            continue; // wholly under its predecessor: its keys would go back in time
        }
        // A clip that starts under its predecessor is trimmed to start at that predecessor's end.
        if (s < previousEnd) {
            s = previousEnd;
        }
        const float d = e - s;
        // Ramps are 10 % of the clip, at most 5 s, and no shorter than 0.15 s unless the clip
        // itself is shorter. So d = 1 gives 0.15, d = 10 gives 1, d = 100 gives 5 and d = 0.1
        // gives 0.1. The negated test also sends NaN to the fallback.
        float rampIn = std::min(0.1f * d, 5.0f);
        if (!(rampIn > 0.15f)) {
            rampIn = std::min(0.15f, d);
        }
        // The ramp-out also scales with the clip rate: d = 10 at rate 2 gives 2 s.
        float rampOut = std::min(0.1f * UsableRate(clip) * d, 5.0f);
        if (!(rampOut > 0.15f)) {
            rampOut = std::min(0.15f, d);
        }
        float a = s + rampIn;
        float b = e - rampOut;
        // Overlapping ramps meet in the middle. For d = 0.2, a = s + 0.15 and b = s + 0.05, so
        // both become s + 0.1.
        if (b < a) {
            a = b = s + d / 2;
        }
        const double level = ClipLevel(clip);
        // A leading 0 key is added only after a gap; otherwise the predecessor's 0 key at its end
        // already starts this ramp.
        if (s > previousEnd) {
            keys.AddValue(SecondsToRefTime(s), 0.0, false);
        }
        keys.AddValue(SecondsToRefTime(a), level, true);
        if (std::fabs(a - b) > 0.0001f) {
            keys.AddValue(SecondsToRefTime(b), level, false);
        }
        keys.AddValue(SecondsToRefTime(e), 0.0, true);
        previousEnd = e;
    }
    if (!clips_.empty()) {
        keys.AddValue(SecondsToRefTime(end - envelopeStart + 1.0f), 0.0, false);
    }
}

void Track::PointEnvelope(float envelopeStart, float end) {
    ParamProperties& keys = *envelope_;
    float previousEnd = 0.0f;
    bool first = true;
    for (const SrcClip& clip : clips_) {
        float s = clip.GetStart() - envelopeStart;
        float e = clip.GetStop() - envelopeStart;
        // An overlap of more than 1 ms starts the clip at the previous clip's end.
        if (previousEnd - s > 0.001f) {
            s = previousEnd;
        }
        float p1 = s + clip.GetFadeInStart();
        float p2 = s + clip.GetFadeInEnd();
        float p3 = s + clip.GetFadeOutStart();
        float p4 = s + clip.GetFadeOutEnd();
        // The fade offsets are clamped into the order s ≤ p1 ≤ p2 ≤ p3 ≤ p4 ≤ e. A clip that ends
        // before its start collapses to one point and is inaudible.
        if (e < s) {
            e = p1 = p2 = p3 = p4 = s;
        } else {
            p1 = std::max(std::min(p1, e), s);
            p2 = std::max(std::min(p2, e), p1);
            p4 = std::max(std::min(p4, e), p2);
            p3 = std::max(std::min(p3, p4), p2);
        }
        const double level = ClipLevel(clip) * clip.GetGain();
        const bool gap = p1 - previousEnd > 0.001f;
        const bool rampIn = p2 - p1 > 0.001f;
        const bool hold = p3 - p2 > 0.001f;
        const bool rampOut = p4 - p3 > 0.001f;
        const bool audible = level > 0.0 && (rampIn || hold || rampOut);
        if (first) {
            // Only the first clip sets the initial value. It is the clip's full level when the
            // clip is heard from its first point with no gap or ramp-in, and 0 otherwise.
            keys.Begin(L"Vol", audible && !gap && !rampIn ? level : 0.0);
        }
        if (audible) {
            if (gap && rampIn) {
                keys.AddValue(SecondsToRefTime(p1), 0.0, false);
            }
            // For a first clip that already starts at its level, Begin covers p2, so no key is
            // added there.
            if (!first || gap || rampIn) {
                keys.AddValue(SecondsToRefTime(p2), level, rampIn);
            }
            if (hold && rampOut) {
                keys.AddValue(SecondsToRefTime(p3), level, false);
            }
            keys.AddValue(SecondsToRefTime(p4), 0.0, rampOut);
        }
        previousEnd = e;
        first = false;
    }
    if (!clips_.empty()) {
        keys.AddValue(SecondsToRefTime(end - envelopeStart + 1.0f), 0.0, false);
    }
}

} // namespace destl
