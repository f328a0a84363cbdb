// One production in memory: a video part and an audio part, each a group format plus an ordered list
// of compositions; renders itself into a new editing-services timeline object.
#pragma once

#include <vector>

#include "api/zt_formats.h"
#include "timeline/composition.h"
#include "timeline/group.h"

namespace destl {

class TimeLine {
public:
    TimeLine();
    TimeLine(const TimeLine&) = delete;
    TimeLine& operator=(const TimeLine&) = delete;
    virtual ~TimeLine();

    bool AddVideoComposition(const Composition& composition);
    bool AddAudioComposition(const Composition& composition);
    // Copies the i-th composition (from 1) into dest; false (dest untouched) outside 1..count.
    bool GetVideoComposition(Composition& dest, unsigned i) const;
    bool GetAudioComposition(Composition& dest, unsigned i) const;
    size_t VideoCompositionCount() const { return videoCompositions_.size(); }
    size_t AudioCompositionCount() const { return audioCompositions_.size(); }
    bool IsVideoEmpty() const;
    bool IsAudioEmpty() const;

    // The host's output formats.
    void SetFormat(ZT_VIDEO_FORMAT video, ZT_AUDIO_FORMAT audio);
    // Splits overlaps and decides transition inputs, once, when the model is complete.
    int Finalize();
    // Creates a new timeline object into *timeline (whatever it held is overwritten, not released)
    // and renders the model into it.
    HRESULT Render(IAMTimeline** timeline, bool preview);
    HRESULT CreateVideoGroup(IAMTimeline* timeline, IAMTimelineComp** group);
    HRESULT CreateAudioGroup(IAMTimeline* timeline, IAMTimelineComp** group);

    const VideoGroup& GetVideoGroup() const { return videoGroup_; }
    const AudioGroup& GetAudioGroup() const { return audioGroup_; }
    bool GetPreview() const { return preview_; }
    int32_t GetKeyFrame() const { return keyFrame_; }

private:
    VideoGroup videoGroup_;
    std::vector<Composition> videoCompositions_;
    AudioGroup audioGroup_;
    std::vector<Composition> audioCompositions_;
    bool preview_ = true;
    int32_t keyFrame_ = -1;
};

} // namespace destl
