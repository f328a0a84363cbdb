/*
 * Builds the parameters of a standard transition and writes them onto a timeline node. The
 * constructor looks the kind up in a table for its name and class identifier. SetProperties then
 * writes everything through one ParamProperties and a single Commit: first the style keys of the
 * styled kinds, then the numeric keys each kind uses with its default, and Progress last. For the
 * compositor, the four coordinate key lists are copied and rescaled to the output frame before
 * they are written.
 */
#include "timeline/trans_param.h"

namespace destl {

namespace {

// kKinds is indexed by the TransitionKind value, so its seventeen entries must stay in the enum's
// order 0..16.
struct KindInfo {
    const char* name;
    const wchar_t* clsid; // null: no transform
};

// Class identifiers in the letter case the transforms are known by.
constexpr KindInfo kKinds[] = {
    {"CUT", nullptr},
    {"TRANSITION", nullptr},
    {"BLINDS", L"{00C429C0-0BA9-11d2-A484-00C04F8EFB69}"},
    {"COMPOSITOR", L"{BB44391D-6ABD-422f-9E2E-385C9DFF51FC}"},
    {"FADE", L"{16B280C5-EE70-11D1-9066-00C04FD9189D}"},
    {"IRIS", L"{3F69F351-0379-11D2-A484-00C04F8EFB69}"},
    {"KEY", L"{C5B19592-145E-11D3-9F04-006008039E37}"},
    {"PIXELATE", L"{4CCEA634-FBE0-11d1-906A-00C04FD9189D}"},
    {"RADIAL_WIPE", L"{424B71AF-0695-11D2-A484-00C04F8EFB69}"},
    {"SLIDE", L"{810E402F-056B-11D2-A484-00C04F8EFB69}"},
    {"SPIRAL", L"{ACA97E00-0C7D-11D2-A484-00C04F8EFB69}"},
    {"STRETCH", L"{7658F2A2-0A83-11d2-A484-00C04F8EFB69}"},
    {"WHEEL", L"{5AE1DAE0-1461-11D2-A484-00C04F8EFB69}"},
    {"WIPE", L"{DE75D012-7A65-11D2-8CEA-00A0C9441E20}"},
    {"ZIGZAG", L"{E6E73D20-0C8A-11D2-A484-00C04F8EFB69}"},
    {"BARN", L"{C3BDF740-0B58-11d2-A484-00C04F8EFB69}"},
    {"INSET", L"{93073C40-0BA5-11D2-A484-00C04F8EFB69}"},
};

// value x size / reference, the product in 64 bits, truncated toward zero.
std::vector<Keyframe> Scaled(const std::vector<Keyframe>& keys, LONG size, LONG reference) {
    std::vector<Keyframe> out = keys;
    for (Keyframe& k : out) {
        // The 64-bit product keeps large values from overflowing before the division. A value of
        // 160 with size 720 and reference 320 gives 360, and -1 gives -2 after truncating -2.25.
        int64_t v = static_cast<int64_t>(k.AsLong()) * size / reference;
        // The result is stored back as the bit pattern of a signed LONG.
        k.value = static_cast<uint32_t>(static_cast<LONG>(v));
    }
    return out;
}

} // namespace

TransParam::TransParam(TransitionKind kind) : kind_(kind) {
    mode = 1;
    // The range check guards the table index; outside it, name and clsid keep their member
    // defaults.
    if (kind >= TRANS_CUT && kind <= TRANS_INSET) {
        const KindInfo& info = kKinds[kind];
        name = info.name;
        // CUT and TRANSITION have no class identifier, so clsid is left unset for them.
        if (info.clsid != nullptr) {
            clsid = BStr(info.clsid);
        }
    }
}

TransParam::~TransParam() = default;

std::unique_ptr<EffectParam> TransParam::Clone() const {
    return std::make_unique<TransParam>(*this);
}

HRESULT TransParam::SetProperties(IAMTimeline* timeline, IAMTimelineObj* node, bool) {
    ParamProperties props(node);
    // Style keys are written first for the four styled kinds, each with its own default string.
    // SLIDE then also gets Bands in the second switch.
    switch (kind_) {
    case TRANS_IRIS:
        WriteStringKeyframes(props, L"irisStyle", styleKeys, L"PLUS");
        break;
    case TRANS_RADIAL_WIPE:
        WriteStringKeyframes(props, L"wipeStyle", styleKeys, L"CLOCK");
        break;
    case TRANS_SLIDE:
        WriteStringKeyframes(props, L"slideStyle", styleKeys, L"HIDE");
        break;
    case TRANS_STRETCH:
        WriteStringKeyframes(props, L"stretchStyle", styleKeys, L"SPIN");
        break;
    default:
        break;
    }
    switch (kind_) {
    case TRANS_BLINDS:
        WriteLongKeyframes(props, L"Bands", bandKeys, 10);
        break;
    case TRANS_COMPOSITOR:
        SetCompositorProperties(timeline, props);
        break;
    case TRANS_FADE:
        WriteFloatKeyframes(props, L"Overlap", overlapKeys, 1.0f);
        break;
    case TRANS_KEY:
        props.Begin(L"KeyType", static_cast<LONG>(keyType));
        // The key colour is written only for key type 0.
        if (keyType == 0) {
            props.Begin(L"RGB", static_cast<LONG>(keyColor));
        }
        props.Begin(L"Progress", 1.0f);
        break;
    case TRANS_PIXELATE:
        WriteLongKeyframes(props, L"MaxSquare", maxSquareKeys, 50);
        break;
    case TRANS_SLIDE:
        WriteLongKeyframes(props, L"Bands", bandKeys, 1);
        break;
    case TRANS_SPIRAL:
    case TRANS_ZIGZAG:
        WriteLongKeyframes(props, L"GridSizeX", gridSizeXKeys, 16);
        WriteLongKeyframes(props, L"GridSizeY", gridSizeYKeys, 16);
        break;
    case TRANS_WHEEL:
        WriteLongKeyframes(props, L"Spokes", spokeKeys, 4);
        break;
    default:
        break;
    }
    // Progress is written for every kind, after the kind's own properties, and one Commit follows.
    WriteFloatKeyframes(props, L"Progress", progressKeys, 0.0f);
    props.Commit();
    return S_OK;
}

void TransParam::SetCompositorProperties(IAMTimeline* timeline, ParamProperties& props) const {
    std::vector<Keyframe> height = heightKeys;
    std::vector<Keyframe> width = widthKeys;
    std::vector<Keyframe> offsetX = offsetXKeys;
    std::vector<Keyframe> offsetY = offsetYKeys;
    LONG w = 0;
    LONG h = 0;
    // When the output size is unavailable, the keys are written unchanged in 320 x 240 units.
    // Otherwise widths and X offsets scale by w/320, and heights and Y offsets by h/240: on a 720
    // x 480 output, an OffsetY of 120 becomes 240.
    if (SUCCEEDED(GetOutputFrameSize(timeline, &w, &h))) {
        height = Scaled(heightKeys, h, 240);
        width = Scaled(widthKeys, w, 320);
        offsetX = Scaled(offsetXKeys, w, 320);
        offsetY = Scaled(offsetYKeys, h, 240);
    }
    WriteLongKeyframes(props, L"Height", height, 0);
    WriteLongKeyframes(props, L"Width", width, 0);
    WriteLongKeyframes(props, L"OffsetX", offsetX, 0);
    WriteLongKeyframes(props, L"OffsetY", offsetY, 0);
}

} // namespace destl
