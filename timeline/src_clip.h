// One source item of the production: a piece of a media file or the generated colour source.
#pragma once

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/des/des.h"
#include "timeline/render_context.h"
#include "timeline/video_effect.h"

namespace destl {

// What a clip is; the renderer treats unknown values like CLIP_VIDEO.
enum ClipKind : int32_t {
    CLIP_UNSET = 0,
    CLIP_COLOR = 1,
    CLIP_VIDEO = 2,
    CLIP_MUSIC = 4,
    CLIP_STILL = 8,
    CLIP_SOUND = 16, // sync sound of a video clip, sound effects
};

class SrcClip {
public:
    SrcClip();
    explicit SrcClip(const wchar_t* name);
    // The narrow name is read in the process ANSI code page.
    explicit SrcClip(const char* name);
    SrcClip(const wchar_t* name, float mediaStart, float mediaStop, float start, float stop);
    SrcClip(const char* name, float mediaStart, float mediaStop, float start, float stop);
    SrcClip(const SrcClip&) = default;
    SrcClip& operator=(const SrcClip&) = default;
    virtual ~SrcClip();

    // By sort key, then by start.
    bool operator<(const SrcClip& o) const;

    BStr GetName() const { return name_; }
    // The clip's own string, not a copy.
    BSTR OwnName() const { return name_.Get(); }
    float GetMediaStart() const { return mediaStart_; }
    float GetMediaStop() const { return mediaStop_; }
    float GetStart() const { return start_; }
    float GetStop() const { return stop_; }
    int32_t GetSortKey() const { return sortKey_; }
    float GetRate() const { return rate_; }
    float GetFadeInStart() const { return fadeInStart_; }
    float GetFadeInEnd() const { return fadeInEnd_; }
    float GetFadeOutStart() const { return fadeOutStart_; }
    float GetFadeOutEnd() const { return fadeOutEnd_; }
    float GetGain() const { return gain_; }
    int32_t GetColor() const { return color_; }
    int32_t GetUserId() const { return userId_; }
    int32_t GetKind() const { return kind_; }

    void SetMediaStart(float s) { mediaStart_ = s; }
    void SetMediaStop(float s) { mediaStop_ = s; }
    void SetStart(float s) { start_ = s; }
    void SetStop(float s) { stop_ = s; }
    void SetColor(int32_t c) { color_ = c; }
    void SetSortKey(int32_t k) { sortKey_ = k; }
    void SetUserId(int32_t id) { userId_ = id; }
    void SetRate(float r) { rate_ = r; }
    void SetKind(int32_t k) { kind_ = k; }
    void SetFadeInStart(float s) { fadeInStart_ = s; }
    void SetFadeInEnd(float s) { fadeInEnd_ = s; }
    void SetFadeOutStart(float s) { fadeOutStart_ = s; }
    void SetFadeOutEnd(float s) { fadeOutEnd_ = s; }
    void SetGain(float g) { gain_ = g; }
    void SetMediaTimes(float mediaStart, float mediaStop);
    void SetTimes(float start, float stop);
    void SetAllTimes(float mediaStart, float mediaStop, float start, float stop);
    // Takes ownership of name: the clip keeps a copy and frees the argument. Passing the clip's own
    // name changes nothing.
    void SetMediaName(BSTR name);

    bool AddEffect(const VideoEffect& effect);
    // Copies the i-th effect (from 1) into dest; false outside 1..count.
    bool GetEffect(VideoEffect& dest, unsigned i) const;
    size_t EffectCount() const { return effects_.size(); }

    // Emits the source node onto track.
    HRESULT Render(IAMTimeline* timeline, IAMTimelineTrack* track, const RenderContext* context) const;
    // Emits the clip's own effects onto track.
    HRESULT RenderEffects(IAMTimeline* timeline, IAMTimelineTrack* track, const RenderContext* context) const;
    // The multi-effect's slow motion over the clip's span, when the clip plays slower than real time.
    static HRESULT AddSlowMotionEffect(double mediaStart, double mediaStop, double start, double stop,
                                       double unit, IAMTimeline* timeline, IAMTimelineTrack* track);

private:
    BStr name_;
    float mediaStart_ = 0.0f;
    float mediaStop_ = 0.0f;
    float start_ = 0.0f;
    float stop_ = 0.0f;
    int32_t color_ = 0;
    int32_t sortKey_ = -1;
    int32_t userId_ = -1;
    float rate_ = 1.0f;
    int32_t kind_ = CLIP_UNSET;
    std::vector<VideoEffect> effects_;
    float fadeInStart_ = 0.0f;
    float fadeInEnd_ = 0.0f;
    float fadeOutStart_ = 0.0f;
    float fadeOutEnd_ = 0.0f;
    float gain_ = 1.0f;
};

} // namespace destl
