/*
 * Gives every cut whose source request is a still photo a picture effect that moves over the
 * photo. ProbePictures first measures each visual source: its orientation, rotation and shown
 * size, kept in widths_ and heights_ by media index. The loop then asks the host's picture
 * analysis for a motion mode and windows. Keyframe mode turns two or more windows into a motion
 * table. Region mode plans a motion around the first window. Otherwise a preset pair of motion
 * codes is drawn at random for portrait or landscape. TransitionFractions and
 * RetimeOverTransitions stretch host motion so that it keeps moving under the neighbouring
 * transitions.
 */
#include "effects/image_comp.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "effects/effect_clsids.h"
#include "effects/region_motion.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/imaging/picture.h"
#include "platform/win32/crt.h"
#include "support/string_util.h"
#include "support/xml_document.h"

namespace effects {

namespace {

// Both kinds are asked for together, so a source index counts videos and images alike;
// ProbePictures measures only the images.
constexpr _ZT_SOURCE_TYPE kVisualSources = ZT_SOURCE_TYPE_VIDEO | ZT_SOURCE_TYPE_IMAGE;
// Counts beyond these are taken as garbage from the host rather than used.
constexpr LONG kMaxSources = 1'000'000;
constexpr LONG kMaxHostRects = 10'000;
// Edges closer than this are the same; a window narrower or lower than this is none.
constexpr float kSameEdge = 0.001f;
constexpr float kSmallestSide = 0.001f;
// The zooms of the preset motions.
constexpr float kZoomNear = 0.1f + 1.0f;
// 1.1 × 1.25 gives 1.375.
constexpr float kZoomFar = kZoomNear * 1.25f;
// Each step between two windows becomes this many interpolated rows; three windows give 40 rows
// after the first.
constexpr int kRowsPerStep = 20;

// Rejects NaN or infinity in any edge.
bool IsFinite(const PictureRect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// A window the picture effect can show: numbers, and wide and high enough for finite scales.
bool IsUsable(const PictureRect& r) {
    return IsFinite(r) && r.Width() >= kSmallestSide && r.Height() >= kSmallestSide;
}

// The low two bits of a motion code pick the zoom: 0 gives 1.1, 1 gives 1.375, and 2 or 3 give no
// zoom.
float Zoom(MotionCode code) {
    switch (code & 3) {
    case 0:
        return kZoomNear;
    case 1:
        return kZoomFar;
    default:
        return 1.0f;
    }
}

// Both axes use the same zoom, so the picture keeps its aspect; the start value is a jump at 0 and
// the end value is eased in by 1.
KeyframeTable ScaleTable(float zoomStart, float zoomEnd) {
    KeyframeTable scale('f', {"ScaleX", "ScaleY"});
    scale.AddRow(0.0f, zoomStart, zoomStart);
    scale.AddInterpolatedRow(1.0f, zoomEnd, zoomEnd);
    return scale;
}

// A position key at the start (a jump at 0) and at the end (reached at 1), where the codes ask for one.
KeyframeTable PositionTable(const char* column, std::optional<float> atStart, std::optional<float> atEnd) {
    KeyframeTable position('f', {column});
    if (atStart) {
        position.AddRow(0.0f, *atStart);
    }
    if (atEnd) {
        position.AddInterpolatedRow(1.0f, *atEnd);
    }
    return position;
}

// Settings shared by both presets, with the picture anchored at its centre; the two tables then
// animate position and zoom.
void FinishPreset(KLEffectParam& effect, const KeyframeTable& position, const KeyframeTable& scale) {
    effect.SetLong("Quality", 1);
    effect.SetString("FlushCoordinates", "none");
    effect.SetString("ResizeMode", "zoomfill");
    effect.SetFloat("AnchorX", 0.5f);
    effect.SetFloat("AnchorY", 0.5f);
    effect.AddKeyframeTable(position);
    effect.AddKeyframeTable(scale);
}

// Width and height of the picture in a file, from its header; 0 x 0 when it cannot be read (the picture
// reader looks only at regular files, so a FIFO or a device cannot stall the construction).
void ReadPictureSize(const std::wstring& name, int32_t& width, int32_t& height) {
    // Zeroed first, so every early return reports 0 x 0.
    width = 0;
    height = 0;
    const std::string path = NarrowString(name);
    // An empty narrowed path is never handed to the reader.
    if (path.empty()) {
        return;
    }
    int w = 0;
    int h = 0;
    // Only positive sizes are kept; a failed read or a zero side leaves 0 x 0.
    if (imaging::ReadPictureSize(path, &w, &h) && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

} // namespace

void ImageComp::Compose(IZTAppInfo* appInfo, const SegmentList& cuts, const SegmentList& sourceRequests,
                        EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) {
    VideoDataRef videoData = GetVideoData(appInfo);
    ComPtr<IZTSourceCollection> sources;
    // A failed query resets the pointer; with no appInfo it stays empty, and ProbePictures then
    // finds no pictures.
    if (appInfo != nullptr &&
        FAILED(appInfo->QueryInterface(IidOf<IZTSourceCollection>(), sources.ReleaseAndGetVoidAddress()))) {
        sources.Reset();
    }
    // This call also refills widths_ and heights_, which the loop reads by media index, so it has
    // to come before the loop.
    const Pictures pictures = ProbePictures(sources.Get());
    // A negative item count from the video data counts as none.
    const int32_t items = std::max(videoData.GetItemCount(), 0);
    const uint32_t seed = GetRandomSeed(appInfo);

    // A failing mode call keeps the mode of the previous photo of this call.
    LONG mode = ZT_MOTION_MODE_REGION;
    for (size_t i = 0; i < cuts.size(); ++i) {
        // Every cut starts the generator anew, so a cut's motion depends only on the seed, the cut's
        // index and its photo.
        CrtSrand(seed + static_cast<uint32_t>(i));
        // The first number after seeding is drawn and dropped, and the preset choice uses the next
        // one. Seeding before the skip below keeps each cut's draw independent of the earlier
        // cuts.
        CrtRand();
        // Cuts with no matching request, or a request for moving video, get nothing from this
        // compositor.
        if (i >= sourceRequests.size() || !sourceRequests[i].isStill) {
            continue;
        }
        const float start = cuts[i].start;
        const float end = cuts[i].end;
        Still still;
        still.media = sourceRequests[i].mediaIndex;
        const float length = end - start;
        // A zero, negative or non-finite span becomes 0, which the portrait preset reads as no
        // room to move.
        still.length = std::isfinite(length) && length > 0.0f ? length : 0.0f;
        const size_t m = static_cast<size_t>(still.media);
        // Only media indices inside the probed list get orientation, rotation and size; all others
        // keep Still's defaults.
        still.probed = still.media >= 0 && m < pictures.Count();
        if (still.probed) {
            still.portrait = pictures.portrait[m];
            still.rotation = pictures.rotation[m];
            still.width = widths_[m];
            still.height = heights_[m];
        }
        // A photo the host does not know has no file to show.
        if (still.media >= 0 && still.media < items) {
            videoData.SelectItem(still.media);
            still.fileName = videoData.GetFileName();
        }

        std::shared_ptr<KLEffectParam> effect;
        ComPtr<IZTMediaSource> source;
        ComPtr<IZTPictureAnalysis> analysis;
        // Every link of this chain must succeed; any failure leaves effect empty, and the cut
        // falls back to a preset.
        if (still.probed && sources &&
            SUCCEEDED(sources->GetSource(kVisualSources, still.media, source.ReleaseAndGetAddressOf())) &&
            source &&
            SUCCEEDED(
                source->QueryInterface(IidOf<IZTPictureAnalysis>(), analysis.ReleaseAndGetVoidAddress())) &&
            analysis) {
            LONG reported = 0;
            if (SUCCEEDED(analysis->GetMotionMode(&reported))) {
                mode = reported;
            }
            // The fractions depend only on the cut list, so every analysed still gets them
            // whichever mode applies.
            const auto [a, b] = TransitionFractions(cuts, i);
            const std::vector<PictureRect> rects = ReadHostRects(analysis.Get(), mode);
            // Keyframe mode needs a start and an end window. Region mode uses the first window
            // unless it matches a default-constructed rectangle.
            if (mode == ZT_MOTION_MODE_KEYFRAMES && rects.size() >= 2) {
                effect = MotionEffect(still, rects, a, b);
            } else if (mode == ZT_MOTION_MODE_REGION && !rects.empty() &&
                       !IsSameWindow(rects[0], PictureRect{})) {
                effect = RegionMotion(still, rects[0], a, b);
            }
        }
        // Without geometry from the host that can be used: a preset motion.
        if (!effect) {
            effect = MakeDefaultEffect(still);
            if (still.portrait) {
                // The width-to-height ratio of the picture as shown, after any quarter-turn swap.
                // A height of 0 gives 0, which keeps the portrait preset's tall defaults.
                const float aspect = still.height > 0
                                         ? static_cast<float>(still.width) / static_cast<float>(still.height)
                                         : 0.0f;
                // portraitPairs_ and landscapePairs_ must not be empty, or the modulo divides by
                // zero.
                const PresetPair& pair =
                    portraitPairs_[static_cast<size_t>(CrtRand()) % portraitPairs_.size()];
                ApplyPortraitPreset(*effect, pair.first, pair.second, still.length, aspect);
            } else {
                const PresetPair& pair =
                    landscapePairs_[static_cast<size_t>(CrtRand()) % landscapePairs_.size()];
                ApplyLandscapePreset(*effect, pair.first, pair.second);
            }
        }
        // Every still cut gets exactly one entry, tagged with its cut index.
        Append(std::move(effect), start, end, static_cast<int>(i), effects, effectRanges, effectCuts);
    }
}

ImageComp::Pictures ImageComp::ProbePictures(IZTSourceCollection* sources) {
    Pictures pictures;
    LONG count = 0;
    // A failed, negative or implausibly large count is treated as no sources.
    if (sources == nullptr || FAILED(sources->GetSourceCount(kVisualSources, &count)) || count < 0 ||
        count > kMaxSources) {
        count = 0;
    }
    const size_t n = static_cast<size_t>(count);
    // All four arrays are sized to the count, so every index below it is valid. Skipped sources
    // stay landscape and unrotated, with size -1.
    pictures.portrait.assign(n, false);
    pictures.rotation.assign(n, 0.0);
    widths_.assign(n, -1);
    heights_.assign(n, -1);
    for (size_t s = 0; s < n; ++s) {
        ComPtr<IZTMediaSource> source;
        _ZT_SOURCE_TYPE type{};
        // Only sources reporting exactly the image type are measured; videos keep the defaults.
        if (FAILED(
                sources->GetSource(kVisualSources, static_cast<LONG>(s), source.ReleaseAndGetAddressOf())) ||
            !source || FAILED(source->GetType(&type)) || type != ZT_SOURCE_TYPE_IMAGE) {
            continue;
        }
        ComPtr<IZTMediaSourceRotation> rotation;
        if (SUCCEEDED(source->QueryInterface(IidOf<IZTMediaSourceRotation>(),
                                             rotation.ReleaseAndGetVoidAddress())) &&
            rotation) {
            double degrees = 0.0;
            // A rotation that is no number turns nothing.
            if (SUCCEEDED(rotation->GetRotation(&degrees)) && std::isfinite(degrees)) {
                pictures.rotation[s] = degrees;
            }
        }
        BStr name;
        int32_t width = 0;
        int32_t height = 0;
        // Without a name the size stays 0 x 0, which counts as landscape because 0 > 0 is false.
        if (SUCCEEDED(source->GetName(name.Out(), nullptr)) && !name.IsNull()) {
            ReadPictureSize(name.Str(), width, height);
        }
        pictures.portrait[s] = height > width;
        widths_[s] = width;
        heights_[s] = height;
        // The nearest quarter turn, rounded toward zero; an odd one turns the picture on its side.
        const double quarterTurns = std::trunc((pictures.rotation[s] + 45.0) / 90.0);
        // For example, 90° gives trunc(135 / 90) = 1, which is odd, so the picture flips. 135°
        // gives trunc(180 / 90) = 2, which is even, so it does not.
        if (std::fmod(quarterTurns, 2.0) != 0.0) {
            pictures.portrait[s] = !pictures.portrait[s];
            // After the swap, the size describes the picture as it is shown.
            std::swap(widths_[s], heights_[s]);
        }
    }
    return pictures;
}

std::vector<PictureRect> ImageComp::ReadHostRects(IZTPictureAnalysis* analysis, LONG mode) {
    std::vector<PictureRect> rects;
    LONG count = 0;
    // The count and each window belong to the mode the caller passes in, which is the mode the
    // host last reported.
    if (FAILED(analysis->GetRectCount(&count, mode)) || count <= 0 || count > kMaxHostRects) {
        return rects;
    }
    for (LONG i = 0; i < count; ++i) {
        PictureRect r{};
        LONGLONG time = 0;
        // Failed or non-finite windows are skipped, so the result can hold fewer windows than
        // count; each window's time is read but never used.
        if (FAILED(analysis->GetRect(i, &r.left, &r.top, &r.right, &r.bottom, &time, mode)) || !IsFinite(r)) {
            continue;
        }
        // A window outside the picture shows nothing of it.
        r.left = std::clamp(r.left, 0.0f, 1.0f);
        r.top = std::clamp(r.top, 0.0f, 1.0f);
        r.right = std::clamp(r.right, 0.0f, 1.0f);
        r.bottom = std::clamp(r.bottom, 0.0f, 1.0f);
        // Clamping can squeeze a window flat: left 1.2 and right 1.5 both become 1, and the window
        // is dropped.
        if (IsUsable(r)) {
            rects.push_back(r);
        }
    }
    return rects;
}

std::shared_ptr<KLEffectParam> ImageComp::MakeDefaultEffect(const Still& still) {
    // Carries only the picture file and any rotation; the preset functions add position and scale.
    auto effect = std::make_shared<KLEffectParam>(CLSID_PictureEffect, 0, false, false);
    effect->SetPictureFile(StringUtil().ToWide(still.fileName).c_str());
    // Rotation is set only when the picture is turned.
    if (still.rotation != 0.0) {
        effect->SetDouble("RotationDegrees", still.rotation);
    }
    return effect;
}

// The windows come by value because retiming rewrites the first two.
std::shared_ptr<KLEffectParam> ImageComp::MotionEffect(const Still& still, std::vector<PictureRect> rects,
                                                       float a, float b) {
    RetimeOverTransitions(rects, a, b);
    // Every window must be usable, because the motion table divides by each window's width and
    // height.
    if (rects.size() < 2 || !std::all_of(rects.begin(), rects.end(), IsUsable)) {
        return nullptr;
    }
    auto effect = std::make_shared<KLEffectParam>(CLSID_PictureEffect, 0, false, false);
    // The motion table moves the anchor to each window's centre and scales by the window's inverse
    // size, with the picture positioned at the frame's centre.
    effect->SetString("ResizeMode", "stretchfit");
    effect->SetString("FlushCoordinates", "none");
    effect->SetFloat("PosX", 0.5f);
    effect->SetFloat("PosY", 0.5f);
    effect->AddKeyframeTable(MakeMotionTable(rects));
    effect->SetDouble("RotationDegrees", still.rotation);
    effect->SetString("PictureFile", still.fileName.c_str());
    return effect;
}

std::shared_ptr<KLEffectParam> ImageComp::RegionMotion(const Still& still, const PictureRect& region, float a,
                                                       float b) {
    // Without the picture's size there is no shape to plan for.
    if (!still.probed || still.width <= 0 || still.height <= 0) {
        return nullptr;
    }
    PictureRect prepared = region;
    // The region is first extended, then fitted to the picture's pixel size. The planned windows
    // then get the same retiming and checks as host keyframes.
    ExtendRegionUp(prepared);
    FitRegion(prepared, still.width, still.height);
    // A picture too long and thin for a 4:3 window leaves no region.
    if (!IsUsable(prepared)) {
        return nullptr;
    }
    return MotionEffect(
        still, PlanRegionMotion(prepared, still.width, still.height, still.portrait, still.length), a, b);
}

// Gives the parts of the cut, as fractions of its length, that overlap the previous and next cuts.
// The first cut assumes a lead-in of up to 1 s, and the last cut a lead-out of up to 1 s. For cuts
// [0,5], [4,10] and [9,12], cut 1 gets a = (5-4)/6 and b = (10-9)/6, cut 0 gets a = 1/5 and b =
// 1/5, and cut 2 gets a = 1/3 and b = (12-11)/3.
std::pair<float, float> ImageComp::TransitionFractions(const SegmentList& cuts, size_t i) {
    const float start = cuts[i].start;
    const float end = cuts[i].end;
    const float length = end - start;
    // The negated comparison also catches a NaN length.
    if (!std::isfinite(length) || !(length > 0.0f)) {
        return {0.0f, 0.0f};
    }
    float e = 0.0f;
    if (i == 0) {
        e = std::min(start + 1.0f, end);
        if (cuts.size() > 1) {
            e = std::min(e, cuts[1].start);
        }
    } else {
        e = cuts[i - 1].end;
    }
    float a = (e - start) / length;
    if (i + 1 == cuts.size()) {
        e = std::max(end - 1.0f, start);
        if (cuts.size() > 1) {
            e = std::max(e, cuts[i - 1].end);
        }
    } else {
        e = cuts[i + 1].start;
    }
    float b = (end - e) / length;
    // A non-finite fraction counts as no overlap.
    return {std::isfinite(a) ? a : 0.0f, std::isfinite(b) ? b : 0.0f};
}

void ImageComp::RetimeOverTransitions(std::vector<PictureRect>& rects, float a, float b) {
    if (rects.size() < 2) {
        return;
    }
    const float ha = a / 2.0f;
    const float hb = b / 2.0f;
    const float d = 1.0f - ha - hb;
    // Transitions that cover the clip whole leave no time for the motion between them.
    if (!(d > kSameEdge)) {
        return;
    }
    const PictureRect r0 = LerpRectClamped(rects[0], rects[1], -ha / d);
    const PictureRect r1 = LerpRectClamped(rects[0], rects[1], 1.0f + hb / d);
    // Running on past a strong zoom can turn a window inside out: keep the motion as given then.
    if (!IsUsable(r0) || !IsUsable(r1)) {
        return;
    }
    rects[0] = r0;
    rects[1] = r1;
}

// Moves all four edges with one shared t. When an edge would leave [0, 1] although both its ends
// lie inside, t is pulled back to where that edge meets the border. Later edges are checked
// against the reduced t, so the window keeps its shape instead of being clipped edge by edge. For
// example, a left edge going from 0.1 to 0.0 at t = 1.5 would reach -0.05, so t becomes 1.0.
PictureRect ImageComp::LerpRectClamped(const PictureRect& p, const PictureRect& q, float t) {
    static constexpr float PictureRect::*kEdges[] = {&PictureRect::left, &PictureRect::right,
                                                     &PictureRect::top, &PictureRect::bottom};
    for (float PictureRect::*edge : kEdges) {
        const float from = p.*edge;
        const float to = q.*edge;
        const float v = (1.0f - t) * from + t * to;
        // Edges that barely move are left out, so the division never meets a near-zero step.
        if (std::fabs(to - from) > kSameEdge) {
            if (v < 0.0f && from > -kSameEdge && to > -kSameEdge) {
                t = (0.0f - from) / (to - from);
            } else if (v > 1.0f && from < 1.0f + kSameEdge && to < 1.0f + kSameEdge) {
                t = (1.0f - from) / (to - from);
            }
        }
    }
    PictureRect r;
    for (float PictureRect::*edge : kEdges) {
        r.*edge = (1.0f - t) * (p.*edge) + t * (q.*edge);
    }
    return r;
}

// Each row holds the window's centre as the anchor and the window's inverse size as the scale.
// Rows are spaced evenly in [0, 1] by window index, whatever times the host gave; two windows give
// rows at 0, 0.05, 0.1 and so on up to 1.
KeyframeTable ImageComp::MakeMotionTable(const std::vector<PictureRect>& rects) {
    KeyframeTable table('f', {"AnchorX", "AnchorY", "ScaleX", "ScaleY"});
    const auto addRow = [&table](float time, const PictureRect& r, bool interpolate) {
        const float anchorX = (r.left + r.right) / 2.0f;
        const float anchorY = (r.top + r.bottom) / 2.0f;
        // A window from 0.25 to 0.75 gives anchor 0.5 and scale 2; MotionEffect has already
        // checked that no side is near zero.
        const float scaleX = 1.0f / (r.right - r.left);
        const float scaleY = 1.0f / (r.bottom - r.top);
        if (interpolate) {
            table.AddInterpolatedRow(time, anchorX, anchorY, scaleX, scaleY);
        } else {
            table.AddRow(time, anchorX, anchorY, scaleX, scaleY);
        }
    };
    if (rects.empty()) {
        return table;
    }
    addRow(0.0f, rects[0], false);
    // With a single window this is 0, but the loop below then never runs, so nothing divides by
    // it.
    const float steps = static_cast<float>(rects.size() - 1);
    for (size_t k = 1; k < rects.size(); ++k) {
        const PictureRect& from = rects[k - 1];
        const PictureRect& to = rects[k];
        for (int j = 1; j <= kRowsPerStep; ++j) {
            const float fj = static_cast<float>(j);
            const auto between = [&](float PictureRect::*edge) {
                return from.*edge + (to.*edge - from.*edge) * fj / static_cast<float>(kRowsPerStep);
            };
            const PictureRect c{between(&PictureRect::left), between(&PictureRect::top),
                                between(&PictureRect::right), between(&PictureRect::bottom)};
            const float time = (static_cast<float>(k - 1) + fj / static_cast<float>(kRowsPerStep)) / steps;
            addRow(time, c, true);
        }
    }
    return table;
}

void ImageComp::ApplyPortraitPreset(KLEffectParam& effect, MotionCode startCode, MotionCode endCode,
                                    float length, float aspect) {
    // Pictures close to square have less room to move up and down.
    float base = 0.8f;
    float high = 0.97f;
    float low = 0.03f;
    // Only near-square portraits, with aspect in (0.75, 1], take the narrower range; an unknown
    // aspect of 0 keeps the defaults.
    if (aspect > 0.75f && aspect <= 1.0f) {
        base = 0.66f;
        high = 0.75f;
        low = 0.25f;
    }
    // The position moves away from base by (high - base) per unit of h, where h is half the clip
    // length. A 4 s clip gives upper = min(1.14, 0.97) = 0.97 and lower = max(0.46, 0.03) = 0.46.
    float h = length / 2.0f;
    if (!std::isfinite(h)) {
        h = 0.0f;
    }
    // The lower position steps by (high - base) too.
    const float upper = std::min(base + (high - base) * h, high);
    const float lower = std::max(base - (high - base) * h, low);
    const auto position = [&](MotionCode code) -> std::optional<float> {
        // Bits 4-5 pick the vertical position: 0 is the centre, 1 the lower position, 2 the upper
        // position, and 3 leaves that end without a key.
        switch ((code >> 4) & 3) {
        case 0:
            return 0.5f;
        case 1:
            return lower;
        case 2:
            return upper;
        default:
            return std::nullopt;
        }
    };
    FinishPreset(effect, PositionTable("PosY", position(startCode), position(endCode)),
                 ScaleTable(Zoom(startCode), Zoom(endCode)));
}

void ImageComp::ApplyLandscapePreset(KLEffectParam& effect, MotionCode startCode, MotionCode endCode) {
    // Off centre by as much as the zoom leaves room for, less a margin.
    const auto position = [](MotionCode code) -> std::optional<float> {
        const float z = Zoom(code);
        // Bits 2-3 pick the horizontal position. At zoom 1.1, code 1 gives 0.5445 and code 2 gives
        // 0.4555; at zoom 1.375 they give about 0.681 and 0.319. Code 3 sets no key.
        switch ((code >> 2) & 3) {
        case 0:
            return 0.5f;
        case 1:
            return 0.5f + (0.99f * z - 1.0f) / 2.0f;
        case 2:
            return 0.5f - (0.99f * z - 1.0f) / 2.0f;
        default:
            return std::nullopt;
        }
    };
    FinishPreset(effect, PositionTable("PosX", position(startCode), position(endCode)),
                 ScaleTable(Zoom(startCode), Zoom(endCode)));
}

} // namespace effects
