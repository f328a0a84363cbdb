// Photo motion: every clip of a production that shows a photo gets one picture effect that shows the
// photo and moves a window over it (a pan, a zoom or both). The motion follows the host's picture
// analysis when it offers keyframe rectangles or a region of interest for the photo; otherwise it is
// one of seven preset motions (five for landscape pictures, two for portrait ones), chosen from the C
// runtime generator seeded per cut with the host's seed plus the cut's index, so the same seed gives the
// same motions. Motions from rectangles are stretched to start and end in the middle of the transitions
// into and out of the clip.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/compositor.h"
#include "effects/picture_rect.h"
#include "timeline/keyframe_table.h"
#include "timeline/kl_effect_param.h"

namespace effects {

// One end of a preset motion: bits 0-1 the zoom (1.1, 1.375, 1.0, 1.0); bits 2-3 the horizontal
// position of landscape presets and bits 4-5 the vertical position of portrait presets (centre, one way,
// the other way, or no position key at that end).
using MotionCode = int32_t;
using PresetPair = std::pair<MotionCode, MotionCode>;

class ImageComp : public Compositor {
public:
    ImageComp() = default;

    // Appends one picture effect for every cut whose assignment is a photo, spanning the cut, with the
    // cut's index. Reseeds the C runtime generator at every cut, photo or not.
    void Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) override;

    // The pictures' sizes in pixels as the last Compose found them, one entry per visual source of the
    // host (turned by a quarter turn where the host says the picture is); -1 for sources that are not
    // pictures, 0 for pictures whose file cannot be read.
    const std::vector<int32_t>& PictureWidths() const { return widths_; }
    const std::vector<int32_t>& PictureHeights() const { return heights_; }

    // The parts of cut i that the transitions into and out of it cover, as fractions of its length. At
    // the first and the last cut of the production they are one second, bounded by the cut and its
    // neighbour. Both 0 for a cut without length.
    static std::pair<float, float> TransitionFractions(const SegmentList& cuts, size_t i);
    // Moves the first two rectangles so that the motion between them runs from the middle of the
    // transition in (a) to the middle of the transition out (b), at the same speed into the
    // transitions, stopping at the picture's edge. Nothing changes when the transitions leave the clip
    // no time of its own.
    static void RetimeOverTransitions(std::vector<PictureRect>& rects, float a, float b);
    // The rectangle at t of the way from p to q; t is cut short where an edge would leave the picture
    // while both its ends are inside.
    static PictureRect LerpRectClamped(const PictureRect& p, const PictureRect& q, float t);
    // Anchor and scale keyframes ("AnchorX", "AnchorY", "ScaleX", "ScaleY") for the rectangles spread
    // evenly over the effect's span, 20 interpolated rows between neighbours.
    static KeyframeTable MakeMotionTable(const std::vector<PictureRect>& rects);
    // The preset motions: a zoom keyframed in "ScaleX" and "ScaleY" and a position keyframed in "PosY"
    // (portrait, placed by the clip's length and the picture's aspect) or "PosX" (landscape).
    static void ApplyPortraitPreset(KLEffectParam& effect, MotionCode startCode, MotionCode endCode,
                                    float length, float aspect);
    static void ApplyLandscapePreset(KLEffectParam& effect, MotionCode startCode, MotionCode endCode);

private:
    // What the probe found out about each visual source of the host during one Compose.
    struct Pictures {
        std::vector<bool> portrait;
        std::vector<double> rotation;
        size_t Count() const { return portrait.size(); }
    };
    // The photo of one still cut as the effect needs it.
    struct Still {
        int32_t media = -1;
        bool probed = false; // a source the probe saw, with its facts below
        bool portrait = false;
        double rotation = 0.0;
        int32_t width = 0;
        int32_t height = 0;
        std::string fileName;
        float length = 0.0f;
    };

    // sources: the host's source collection, or null when it offers none.
    Pictures ProbePictures(IZTSourceCollection* sources);
    // The usable rectangles the host's analysis gives for mode, in order; rectangles that are not
    // numbers or have no area inside the picture are left out, the others kept inside it.
    static std::vector<PictureRect> ReadHostRects(IZTPictureAnalysis* analysis, LONG mode);
    static std::shared_ptr<KLEffectParam> MakeDefaultEffect(const Still& still);
    // The motion through the windows (the host's keyframe rectangles or a planned region motion),
    // re-timed over the transitions; empty unless it keeps two or more usable windows.
    static std::shared_ptr<KLEffectParam> MotionEffect(const Still& still, std::vector<PictureRect> rects,
                                                       float a, float b);
    static std::shared_ptr<KLEffectParam> RegionMotion(const Still& still, const PictureRect& region, float a,
                                                       float b);

    std::array<PresetPair, 5> landscapePairs_{{{9, 5}, {5, 8}, {8, 1}, {0, 1}, {4, 9}}};
    std::array<PresetPair, 2> portraitPairs_{{{32, 16}, {16, 32}}};
    std::vector<int32_t> widths_;
    std::vector<int32_t> heights_;
};

} // namespace effects
