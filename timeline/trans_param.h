// Parameters of a transition carried out by one of the standard transforms.
#pragma once

#include <vector>

#include "timeline/effect_param.h"
#include "timeline/keyframe.h"

namespace destl {

enum TransitionKind : int32_t {
    TRANS_CUT = 0,
    TRANS_TRANSITION = 1,
    TRANS_BLINDS = 2,
    TRANS_COMPOSITOR = 3,
    TRANS_FADE = 4,
    TRANS_IRIS = 5,
    TRANS_KEY = 6,
    TRANS_PIXELATE = 7,
    TRANS_RADIAL_WIPE = 8,
    TRANS_SLIDE = 9,
    TRANS_SPIRAL = 10,
    TRANS_STRETCH = 11,
    TRANS_WHEEL = 12,
    TRANS_WIPE = 13,
    TRANS_ZIGZAG = 14,
    TRANS_BARN = 15,
    TRANS_INSET = 16,
};

class TransParam : public EffectParam {
public:
    // A kind outside 0..16 keeps the name "NONE" and names no transform.
    explicit TransParam(TransitionKind kind);
    TransParam(const TransParam&) = default;
    ~TransParam() override;

    std::unique_ptr<EffectParam> Clone() const override;
    HRESULT SetProperties(IAMTimeline* timeline, IAMTimelineObj* node, bool preview) override;
    using EffectParam::Apply;

    // The compositor's four coordinates, scaled from a 320 x 240 frame to the output frame.
    void SetCompositorProperties(IAMTimeline* timeline, ParamProperties& props) const;

    TransitionKind GetKind() const { return kind_; }
    void SetKeyType(int32_t type) { keyType = type; }
    void SetKeyColor(int32_t color) { keyColor = color; }

    // Key lists, filled with AddKeyframe (numeric) or directly (styles). Coordinates are in a 320 x 240
    // frame.
    std::vector<Keyframe> heightKeys;
    std::vector<Keyframe> widthKeys;
    std::vector<Keyframe> offsetXKeys;
    std::vector<Keyframe> offsetYKeys;
    int32_t keyType = 0;
    int32_t keyColor = 0xFFFFFF;
    std::vector<StringKeyframe> styleKeys;
    std::vector<Keyframe> bandKeys;
    std::vector<Keyframe> overlapKeys;
    std::vector<Keyframe> maxSquareKeys;
    std::vector<Keyframe> spokeKeys;
    std::vector<Keyframe> gridSizeXKeys;
    std::vector<Keyframe> gridSizeYKeys;
    std::vector<Keyframe> progressKeys;

private:
    TransitionKind kind_;
};

} // namespace destl
