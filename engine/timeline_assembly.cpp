/*
 * Turns one construction's decisions into the timeline model. Cuts with a valid source request
 * become video or still clips carrying their per-cut effects, and clips of sources with sync sound
 * also go, fitted by FitClipToSource, onto a sync-sound track. Transitions between neighbouring
 * cuts form a second video track, and effects with a negative cut index sit on the video
 * composition itself. Music sections become music clips. When the registry flag allows, effect and
 * transition sounds are collected, sorted and laid out as a third audio composition before the
 * model is finalized.
 */
#include "engine/timeline_assembly.h"

#include <algorithm>
#include <cmath>

#include "platform/com/com_ptr.h"
#include "support/registry_settings.h"
#include "timeline/composition.h"
#include "timeline/kl_effect_param.h"
#include "timeline/track.h"
#include "timeline/video_effect.h"

namespace style {

namespace {

// A sound stretched further than this is no longer worth hearing.
constexpr float kLongestStretch = 50.0f;
// Seconds PadClip adds at each end of a clip.
constexpr float kPadding = 0.1f;
// Spans closer than this play at the same speed.
constexpr float kSameSpan = 0.001f;

bool SoundEffectsEnabled() {
    RegistrySettings settings;
    const bool disabled = settings.IsFlagSet("SoundEffectsDisable");
    // The settings are closed before returning; only a set flag disables the sounds.
    settings.Close();
    return !disabled;
}

// Whether each host item's source has a sync sound track; photos and items the host answers nothing
// for have none.
std::vector<bool> SyncTable(IZTAppInfo* appInfo, VideoDataRef& videoData) {
    // A negative item count is treated as no items.
    const int items = std::max(videoData.GetItemCount(), 0);
    std::vector<bool> sync(static_cast<size_t>(items), false);
    ComPtr<IZTSourceCollection> sources;
    // Any failure to reach the source collection leaves every entry false.
    if (appInfo == nullptr ||
        FAILED(appInfo->QueryInterface(IidOf<IZTSourceCollection>(), sources.ReleaseAndGetVoidAddress())) ||
        !sources) {
        return sync;
    }
    for (int i = 0; i < items; ++i) {
        if (!videoData.IsVideo(i)) {
            continue;
        }
        ComPtr<IZTMediaSource> source;
        if (FAILED(sources->GetSource(ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE, i,
                                      source.ReleaseAndGetAddressOf())) ||
            !source) {
            continue;
        }
        BOOL hasSync = FALSE;
        // A failed GetHasSync leaves the item at false.
        if (SUCCEEDED(source->GetHasSync(&hasSync))) {
            sync[static_cast<size_t>(i)] = hasSync != 0;
        }
    }
    return sync;
}

// The clip covers range1.second to range6.second, and its length is stop minus start.
destl::SrcClip MusicClip(const MusicTrackInfo& section, const std::string& fileName) {
    const float start = section.range1.second;
    const float stop = section.range6.second;
    destl::SrcClip clip(fileName.c_str(), 0.0f, stop - start, start, stop);
    clip.SetKind(destl::CLIP_MUSIC);
    // The fade points count from the start of the track's first range.
    const float origin = section.range1.first;
    clip.SetFadeInStart(section.range2.first - origin);
    clip.SetFadeInEnd(section.range3.first - origin);
    clip.SetFadeOutStart(section.range4.first - origin);
    clip.SetFadeOutEnd(section.range5.first - origin);
    clip.SetGain(section.gain);
    clip.SetSortKey(section.trackIndex);
    clip.SetUserId(section.trackValue);
    return clip;
}

destl::VideoEffect EffectItem(const destl::EffectParam& param, float start, float stop) {
    destl::VideoEffect effect;
    effect.SetStart(start);
    effect.SetStop(stop);
    effect.SetParam(param);
    return effect;
}

// The sounds of an effect placed from start to stop, when its parameters carry any.
void ScheduleSound(const destl::EffectParam* param, std::vector<destl::SrcClip>& sounds, float start,
                   float stop, float limit) {
    if (const auto* host = dynamic_cast<const KLEffectParam*>(param)) {
        host->ScheduleSound(sounds, start, stop, limit);
    }
}

} // namespace

// The start is widened only when both starts exceed 0.1 s. A clip at media start 0.05 keeps its
// start and gains 0.1 s only at its end.
void PadClip(destl::SrcClip& clip) {
    if (clip.GetMediaStart() > kPadding && clip.GetStart() > kPadding) {
        clip.SetMediaStart(clip.GetMediaStart() - kPadding);
        clip.SetStart(clip.GetStart() - kPadding);
    }
    clip.SetMediaStop(clip.GetMediaStop() + kPadding);
    clip.SetStop(clip.GetStop() + kPadding);
}

bool FitClipToSource(destl::SrcClip& clip) {
    const float mediaSpan = clip.GetMediaStop() - clip.GetMediaStart();
    const float span = clip.GetStop() - clip.GetStart();
    // Spans within 0.001 s count as equal, so rounding does not give the sound a rate.
    if (std::fabs(span - mediaSpan) < kSameSpan) {
        PadClip(clip);
        return true;
    }
    // A faster or equal picture is trimmed. A span of 2 over 3 s of media sets the media stop to
    // the media start plus 2.
    if (span <= mediaSpan) {
        clip.SetMediaStop(clip.GetMediaStart() + span);
        PadClip(clip);
        return true;
    }
    // The picture was slowed down; a clip without source has nothing to stretch.
    if (!(mediaSpan > 0.0f)) {
        return false;
    }
    // For example, a span of 4 over 2 s of media gives a rate of 2 and a media stop 4 s after the
    // media start. The clip is changed even when false is then returned.
    const float ratio = span / mediaSpan;
    clip.SetMediaStop(clip.GetMediaStart() + span);
    PadClip(clip);
    // A span of 60 over 1 s of media gives a ratio of 60, which exceeds 50, so false is returned.
    if (ratio > kLongestStretch) {
        return false;
    }
    clip.SetRate(ratio);
    return true;
}

void AssembleTimeline(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                      const AssemblyInput& in, destl::TimeLine& model) {
    const bool soundEffects = SoundEffectsEnabled();
    const std::vector<bool> sync = SyncTable(appInfo, videoData);

    destl::Track clipTrack;
    destl::Track musicTrack;
    musicTrack.SetType(destl::TRACK_MUSIC);
    destl::Track syncTrack;
    syncTrack.SetType(destl::TRACK_SYNC_SOUND);
    destl::Composition video;
    destl::Composition syncSound;
    syncSound.SetUserId(kSyncSoundCompositionId);
    destl::Composition music;
    music.SetUserId(kMusicCompositionId);
    destl::Composition soundEffectsPart;
    soundEffectsPart.SetUserId(kSoundEffectsCompositionId);
    std::vector<destl::SrcClip> sounds;

    for (size_t j = 0; j < in.musicSections.size(); ++j) {
        // Section j is paired with the music's track file j.
        musicTrack.AddClip(MusicClip(in.musicSections[j], musicData.GetTrackFileName(static_cast<int>(j))));
    }
    musicTrack.SetVolume(1.0);
    music.AddTrack(musicTrack);

    // Effects beyond the shortest of the three parallel lists are ignored.
    const size_t effectCount = std::min({in.effects.size(), in.effectRanges.size(), in.effectCuts.size()});
    const size_t cutCount = std::min(in.cuts.size(), in.sourceRequests.size());
    for (size_t i = 0; i < cutCount; ++i) {
        const CutSegment& cut = in.cuts[i];
        const CutSegment& request = in.sourceRequests[i];
        // A request that names no host item has no source to show.
        if (request.mediaIndex < 0 || static_cast<size_t>(request.mediaIndex) >= sync.size()) {
            continue;
        }
        // The item is selected first because GetFileName reads the selected item.
        videoData.SelectItem(request.mediaIndex);
        destl::SrcClip clip(videoData.GetFileName().c_str());
        if (request.isStill) {
            // The photo itself is drawn by the picture effect placed on this cut.
            clip = destl::SrcClip(L"Color", 0.0f, cut.end - cut.start, cut.start, cut.end);
            clip.SetKind(destl::CLIP_COLOR);
            clip.SetColor(0);
        } else {
            clip.SetAllTimes(request.start, request.end, cut.start, cut.end);
            clip.SetKind(destl::CLIP_VIDEO);
        }
        // Only effects whose cut index equals this cut, and that are not null, attach to its clip.
        for (size_t k = 0; k < effectCount; ++k) {
            if (in.effectCuts[k] == static_cast<int>(i) && in.effects[k]) {
                clip.AddEffect(
                    EffectItem(*in.effects[k], in.effectRanges[k].first, in.effectRanges[k].second));
            }
        }
        // The sort key is the cut's index, so skipped cuts leave gaps in the keys.
        clip.SetSortKey(static_cast<int32_t>(i));
        clip.SetUserId(request.itemKind);
        clipTrack.AddClip(clip);
        // The video clip is added to the track before FitClipToSource changes the local clip into
        // its sound form.
        if (sync[static_cast<size_t>(request.mediaIndex)] && FitClipToSource(clip)) {
            clip.SetKind(destl::CLIP_SOUND);
            syncTrack.AddClip(clip);
        }
    }

    // Sounds end with the production; without cuts there is none to accompany.
    const bool anyCut = !in.cuts.empty();
    // Sounds are limited to the end of the last cut.
    const float productionEnd = anyCut ? in.cuts.back().end : 0.0f;

    bool clipsMoved = false;
    // Transition j lies between cut j and cut j+1; a surplus on either list is ignored.
    for (size_t j = 0; j + 1 < in.cuts.size() && j < in.transitions.size(); ++j) {
        if (!in.transitions[j]) {
            continue;
        }
        // The overlap the transition selection made between the two cuts.
        const float start = in.cuts[j + 1].start;
        const float stop = in.cuts[j].end;
        destl::VideoEffect transition = EffectItem(*in.transitions[j], start, stop);
        transition.SetSwapInputs(false);
        // Without any non-null transition, the single track added below holds the clips.
        if (!clipsMoved) {
            // From the first transition on, the clip track holds only transitions.
            video.AddTrack(clipTrack);
            clipTrack.Clear();
            clipsMoved = true;
        }
        clipTrack.AddEffect(transition);
        if (soundEffects) {
            ScheduleSound(in.transitions[j].get(), sounds, start, stop, productionEnd);
        }
    }

    for (size_t k = 0; k < effectCount; ++k) {
        // A negative cut index places the effect on the whole video composition.
        if (in.effectCuts[k] < 0 && in.effects[k]) {
            video.AddEffect(EffectItem(*in.effects[k], in.effectRanges[k].first, in.effectRanges[k].second));
        }
    }
    video.AddTrack(clipTrack);
    model.AddVideoComposition(video);

    syncTrack.SetVolume(1.0);
    syncSound.AddTrack(syncTrack);
    // When no clip had sync sound, the empty sync track is removed here.
    syncSound.RemoveEmptyTracks();

    // Effect sounds, like transition sounds, need a cut to accompany.
    if (soundEffects && anyCut) {
        for (size_t k = 0; k < effectCount; ++k) {
            ScheduleSound(in.effects[k].get(), sounds, in.effectRanges[k].first, in.effectRanges[k].second,
                          productionEnd);
        }
    }
    model.AddAudioComposition(syncSound);
    model.AddAudioComposition(music);
    if (soundEffects) {
        // A stable sort keeps equal sounds in scheduling order, transitions before effects.
        std::stable_sort(sounds.begin(), sounds.end());
        soundEffectsPart.LayoutClips(sounds, destl::TRACK_SOUND_FX);
        model.AddAudioComposition(soundEffectsPart);
    }
    // Finalize runs only after every composition is added.
    model.Finalize();
}

} // namespace style
