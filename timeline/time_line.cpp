/*
 * Holds the production's video and audio compositions with their group formats and turns them into
 * a new editing-services timeline. SetFormat fills both group formats from the host's settings,
 * and Finalize lets each composition settle its overlaps. Render creates the timeline, adds a
 * group for each part with content and renders every non-empty composition into it. The group
 * builders read the preview flag Render stores, so calling them directly uses the last Render's
 * flag, true before any.
 */
#include "timeline/time_line.h"

#include <algorithm>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "timeline/one_based.h"

namespace destl {

namespace {

// Preview groups use this fixed rate and buffering in place of the host's format.
constexpr double kPreviewFps = 12.0;
constexpr int kPreviewBuffering = 300;

// A part with no compositions counts as empty too, since all_of is true on an empty range.
bool AllEmpty(const std::vector<Composition>& part) {
    return std::all_of(part.begin(), part.end(), [](const Composition& c) { return c.IsEmpty(); });
}

// A group node with its settings; the composite comes back only when the timeline took the group.
HRESULT AddGroupNode(IAMTimeline* timeline, const AM_MEDIA_TYPE& mediaType, bool preview, double fps,
                     bool setsDefaultFps, IAMTimelineComp** out) {
    *out = nullptr;
    ComPtr<IAMTimelineObj> node;
    HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_GROUP);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IAMTimelineGroup> group;
    node.As(&group);
    // Settings are applied only when the node exposes the group interface; otherwise the node is
    // added with none.
    if (group) {
        if (preview) {
            group->SetPreviewMode(TRUE);
            group->SetOutputBuffering(kPreviewBuffering);
            group->SetOutputFPS(kPreviewFps);
        } else {
            group->SetPreviewMode(FALSE);
            group->SetOutputFPS(fps);
        }
    }
    // Only the video group sets the timeline's default rate, so the audio group cannot change it.
    if (setsDefaultFps) {
        timeline->SetDefaultFPS(preview ? kPreviewFps : fps);
    }
    if (group) {
        // The group receives a fresh copy, which is freed here whether or not SetMediaType
        // succeeded.
        AM_MEDIA_TYPE copy{};
        if (SUCCEEDED(CopyMediaType(&copy, &mediaType))) {
            group->SetMediaType(&copy);
        }
        FreeMediaType(copy);
    }
    ComPtr<IAMTimelineComp> comp;
    node.As(&comp);
    hr = timeline->AddGroup(node.Get());
    // *out stays null if AddGroup fails, and is null too when the node had no composite interface.
    if (SUCCEEDED(hr)) {
        *out = comp.Detach();
    }
    return hr;
}

} // namespace

TimeLine::TimeLine() = default;
TimeLine::~TimeLine() = default;

bool TimeLine::AddVideoComposition(const Composition& composition) {
    videoCompositions_.push_back(composition);
    return true;
}

bool TimeLine::AddAudioComposition(const Composition& composition) {
    audioCompositions_.push_back(composition);
    return true;
}

bool TimeLine::GetVideoComposition(Composition& dest, unsigned i) const {
    return CopyOneBased(videoCompositions_, i, dest);
}

bool TimeLine::GetAudioComposition(Composition& dest, unsigned i) const {
    return CopyOneBased(audioCompositions_, i, dest);
}

bool TimeLine::IsVideoEmpty() const {
    return AllEmpty(videoCompositions_);
}
bool TimeLine::IsAudioEmpty() const {
    return AllEmpty(audioCompositions_);
}

void TimeLine::SetFormat(ZT_VIDEO_FORMAT video, ZT_AUDIO_FORMAT audio) {
    // The key-frame setting is kept only for compression 8 with profile 3 to 5; every other output
    // stores -1.
    const bool asf = video.compression == 8 && video.asfProfile >= 3 && video.asfProfile <= 5;
    keyFrame_ = asf ? video.keyFrame : -1;
    videoGroup_.SetFps(video.frameRate);
    videoGroup_.ResetMediaType();
    audioGroup_.ResetMediaType();
    // Width and height keep only their low 16 bits: 720 stays 720, and 70000 becomes 4464.
    videoGroup_.SetWidth(static_cast<int16_t>(video.width & 0xFFFF));
    videoGroup_.SetHeight(static_cast<int16_t>(video.height & 0xFFFF));
    videoGroup_.SetBitDepth(24);
    videoGroup_.BuildMediaType();
    // With compression 22 the audio media type stays reset from above and is not rebuilt.
    if (video.compression == 22) {
        return; // no sound in this output
    }
    audioGroup_.SetSampleRate(static_cast<int32_t>(audio.sampleRate));
    audioGroup_.SetChannels(2);
    audioGroup_.SetBitsPerSample(16);
    audioGroup_.BuildMediaType();
}

// Parts whose compositions are all empty are skipped; the result is always 0.
int TimeLine::Finalize() {
    if (!IsVideoEmpty()) {
        for (Composition& c : videoCompositions_) {
            c.Finalize();
        }
    }
    if (!IsAudioEmpty()) {
        for (Composition& c : audioCompositions_) {
            c.Finalize();
        }
    }
    return 0;
}

HRESULT TimeLine::Render(IAMTimeline** timeline, bool preview) {
    if (timeline == nullptr) {
        return E_POINTER;
    }
    // A failure here returns before preview_ changes.
    HRESULT hr = CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                                  reinterpret_cast<void**>(timeline));
    if (FAILED(hr)) {
        return hr;
    }
    // Stored before the groups are built, since CreateVideoGroup and CreateAudioGroup read it.
    preview_ = preview;
    const RenderContext context{preview ? 1 : 0, preview ? -1 : keyFrame_};
    if (!IsVideoEmpty()) {
        ComPtr<IAMTimelineComp> group;
        // When a group cannot be made, that part's compositions are skipped; results of
        // composition renders are not checked.
        hr = CreateVideoGroup(*timeline, group.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            for (const Composition& c : videoCompositions_) {
                if (!c.IsEmpty()) {
                    c.Render(*timeline, group.Get(), &context);
                }
            }
        }
    }
    if (!IsAudioEmpty()) {
        ComPtr<IAMTimelineComp> group;
        hr = CreateAudioGroup(*timeline, group.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            for (const Composition& c : audioCompositions_) {
                if (!c.IsEmpty()) {
                    c.Render(*timeline, group.Get(), &context);
                }
            }
        }
    }
    // hr is from the last group attempted: the audio group's when audio has content, else the
    // video group's, else CoCreateInstance's.
    return hr;
}

HRESULT TimeLine::CreateVideoGroup(IAMTimeline* timeline, IAMTimelineComp** group) {
    if (timeline == nullptr || group == nullptr) {
        return E_POINTER;
    }
    if (preview_) {
        // The model keeps the preview rate until the host sets a format again.
        videoGroup_.ResetMediaType();
        videoGroup_.SetFps(kPreviewFps);
        videoGroup_.BuildMediaType();
    }
    return AddGroupNode(timeline, videoGroup_.GetMediaType(), preview_, videoGroup_.GetFps(), true, group);
}

HRESULT TimeLine::CreateAudioGroup(IAMTimeline* timeline, IAMTimelineComp** group) {
    if (timeline == nullptr || group == nullptr) {
        return E_POINTER;
    }
    // The audio group takes its output rate from the video group and does not set the default
    // rate.
    return AddGroupNode(timeline, audioGroup_.GetMediaType(), preview_, videoGroup_.GetFps(), false, group);
}

} // namespace destl
