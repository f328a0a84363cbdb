/*
 * Holds one clip's name, times and settings, and builds that clip's source node and effects on an
 * editing-services track. Render uses the clip's name and kind to pick one of four paths: the
 * colour source, a still, a sound or music piece, or a video piece. For a video piece, the media
 * stop and a slow-motion effect depend on the group format GetFirstGroupMediaType reports.
 * RenderEffects is a separate pass, so a track can lay all its sources before any effect.
 * AddSlowMotionEffect is static and takes seconds with a unit factor, so it needs no clip
 * instance.
 */
#include "timeline/src_clip.h"

#include <cwchar>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/win32/code_page.h"
#include "support/ref_time.h"
#include "timeline/effect_param.h"
#include "timeline/one_based.h"

namespace destl {

namespace {

// Converts a narrow name read in the process ANSI code page. A null pointer gives a null BStr; a
// failed length query gives an empty but non-null one.
BStr WidenAnsi(const char* name) {
    if (name == nullptr) {
        return BStr();
    }
    // With length -1 the count includes the terminating null, so "abc" gives 4.
    int chars = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (chars <= 0) {
        return BStr(std::wstring_view());
    }
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), chars);
    // Drops that terminator again, from 4 back to 3 characters, so the BStr length excludes it.
    wide.resize(static_cast<size_t>(chars) - 1);
    return BStr(std::wstring_view(wide));
}

// The colour source is chosen by this exact, case-sensitive five-character name; "color" or
// "Colors" go through as media file names.
bool IsColorName(const BStr& name) {
    return !name.IsNull() && name.Length() == 5 && std::wmemcmp(name.Get(), L"Color", 5) == 0;
}

// One property with one value at time 0, as a jump.
void AddSingleProperty(IPropertySetter* setter, const wchar_t* name, const VARIANT& value) {
    DEXTER_VALUE v{};
    v.v = value;
    v.rt = 0;
    v.dwInterp = DEXTERF_JUMP;
    // A parameter with one value; the allocated name copy lives only for the AddProp call.
    DEXTER_PARAM param{SysAllocString(name), 0, 1};
    setter->AddProp(param, &v);
    SysFreeString(param.Name);
}

// Gives an empty pointer when the setter cannot be created, and the creation result is dropped.
// Callers test the pointer and skip the properties instead of failing.
ComPtr<IPropertySetter> NewPropertySetter() {
    ComPtr<IPropertySetter> setter;
    CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                     setter.ReleaseAndGetVoidAddress());
    return setter;
}

} // namespace

SrcClip::SrcClip() = default;
SrcClip::SrcClip(const wchar_t* name) : name_(name) {}
SrcClip::SrcClip(const char* name) : name_(WidenAnsi(name)) {}

SrcClip::SrcClip(const wchar_t* name, float mediaStart, float mediaStop, float start, float stop)
    : name_(name), mediaStart_(mediaStart), mediaStop_(mediaStop), start_(start), stop_(stop) {}

SrcClip::SrcClip(const char* name, float mediaStart, float mediaStop, float start, float stop)
    : name_(WidenAnsi(name)), mediaStart_(mediaStart), mediaStop_(mediaStop), start_(start), stop_(stop) {}

SrcClip::~SrcClip() = default;

// Clips with an equal sort key, including the default -1, fall back to start time. Key 2 at 3.0 s
// precedes key 2 at 5.0 s and follows key 1 at any start.
bool SrcClip::operator<(const SrcClip& o) const {
    return sortKey_ < o.sortKey_ || (sortKey_ == o.sortKey_ && start_ < o.start_);
}

void SrcClip::SetMediaTimes(float mediaStart, float mediaStop) {
    mediaStart_ = mediaStart;
    mediaStop_ = mediaStop;
}

void SrcClip::SetTimes(float start, float stop) {
    start_ = start;
    stop_ = stop;
}

void SrcClip::SetAllTimes(float mediaStart, float mediaStop, float start, float stop) {
    SetMediaTimes(mediaStart, mediaStop);
    SetTimes(start, stop);
}

void SrcClip::SetMediaName(BSTR name) {
    if (name == name_.Get()) {
        return; // our own string: freeing it would leave the clip without a name
    }
    BStr taken;
    taken.Attach(name);
    name_ = taken;
}

bool SrcClip::AddEffect(const VideoEffect& effect) {
    effects_.push_back(effect);
    return true;
}

bool SrcClip::GetEffect(VideoEffect& dest, unsigned i) const {
    return CopyOneBased(effects_, i, dest);
}

// Every failure before SrcAdd returns at once, so nothing is added to the track. After SrcAdd, its
// result is returned, not the slow-motion effect's.
HRESULT SrcClip::Render(IAMTimeline* timeline, IAMTimelineTrack* track, const RenderContext* context) const {
    if (timeline == nullptr || track == nullptr) {
        return E_POINTER;
    }
    ComPtr<IAMTimelineObj> node;
    HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_SOURCE);
    if (FAILED(hr)) {
        return hr;
    }
    hr = node->SetStartStop(SecondsToRefTime(start_), SecondsToRefTime(stop_));
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IAMTimelineSrc> src;
    hr = node.As(&src);
    if (FAILED(hr)) {
        return hr;
    }
    // Sound clips and ids of 0 or below keep the node's own user id.
    if (userId_ > 0 && kind_ != CLIP_SOUND) {
        hr = node->SetUserID(userId_);
        if (FAILED(hr)) {
            return hr;
        }
    }

    bool videoClip = false;
    bool fullHeight = false;
    float mediaStopUsed = mediaStop_;
    // The kind is not consulted here: any clip with this name becomes a colour source with color_
    // as its single property. Its media name and media times are never set.
    if (IsColorName(name_)) {
        node->SetSubObjectGUID(CLSID_ColorSource);
        if (ComPtr<IPropertySetter> setter = NewPropertySetter()) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = color_;
            AddSingleProperty(setter.Get(), L"Color", v);
            node->SetPropertySetter(setter.Get());
        }
    } else {
        hr = src->SetMediaName(name_.Get());
        if (FAILED(hr)) {
            return hr;
        }
        // A still gets no media times, only aspect-preserving stretching.
        if (kind_ == CLIP_STILL) {
            src->SetStretchMode(RESIZEF_PRESERVEASPECTRATIO);
        } else if (kind_ == CLIP_MUSIC || kind_ == CLIP_SOUND) {
            hr = src->SetMediaTimes(SecondsToRefTime(mediaStart_), SecondsToRefTime(mediaStop_));
            if (FAILED(hr)) {
                return hr;
            }
        } else {
            // Video, unset and unknown kinds land here and read a group and its media type. Once
            // filled, mt is freed on every path out.
            ComPtr<IAMTimelineGroup> group;
            AM_MEDIA_TYPE mt{};
            hr = GetFirstGroupMediaType(timeline, &group, &mt);
            if (FAILED(hr)) {
                return hr;
            }
            if (mt.majortype == MEDIATYPE_Video) {
                videoClip = true;
                double rate = 0.0;
                hr = group->GetOutputFPS(&rate);
                if (FAILED(hr)) {
                    FreeMediaType(mt);
                    return hr;
                }
                // Less than one output frame of media: play a millisecond of it instead. A rate of 0
                // says nothing about frames.
                if (rate > 0.0 && !(mediaStop_ - mediaStart_ >= 1.0 / rate)) {
                    mediaStopUsed = mediaStart_ + 0.001f;
                }
                if (const VIDEOINFOHEADER* vih = VideoInfoOf(mt)) {
                    // Only a frame height of 576 or 480 enables the slow-motion pass below.
                    fullHeight = vih->bmiHeader.biHeight == 576 || vih->bmiHeader.biHeight == 480;
                }
            }
            FreeMediaType(mt);
            hr = src->SetMediaTimes(SecondsToRefTime(mediaStart_), SecondsToRefTime(mediaStopUsed));
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    hr = track->SrcAdd(node.Get());
    // Runs only for a final render with a context, since a null context skips it. It uses the
    // possibly shortened media stop.
    if (videoClip && fullHeight && context != nullptr && context->preview == 0) {
        AddSlowMotionEffect(mediaStart_, mediaStopUsed, start_, stop_, 10000000.0, timeline, track);
    }
    return hr;
}

HRESULT SrcClip::RenderEffects(IAMTimeline* timeline, IAMTimelineTrack* track,
                               const RenderContext* context) const {
    if (timeline == nullptr || track == nullptr) {
        return E_POINTER;
    }
    // Music and sound clips never emit their effects, even when some were added.
    if (kind_ == CLIP_MUSIC || kind_ == CLIP_SOUND) {
        return S_OK;
    }
    for (const VideoEffect& effect : effects_) {
        effect.Render(timeline, track, context);
    }
    return S_OK;
}

// Times are multiplied by unit; Render passes 10000000 per second, which turns seconds into
// reference time. A factor example: 2 s of media shown over 4 s gives SloMoFactor 2.
HRESULT SrcClip::AddSlowMotionEffect(double mediaStart, double mediaStop, double start, double stop,
                                     double unit, IAMTimeline* timeline, IAMTimelineTrack* track) {
    const double mediaSpan = mediaStop - mediaStart;
    const double span = stop - start;
    // A media span that is not positive would give a meaningless factor.
    if (mediaSpan >= 0.99999 * span || mediaSpan <= 0.0) {
        return S_OK;
    }
    // Checked after the span test, so a clip needing no effect returns S_OK even with null
    // pointers.
    if (timeline == nullptr || track == nullptr) {
        return E_POINTER;
    }
    ComPtr<IAMTimelineObj> node;
    HRESULT hr = timeline->CreateEmptyNode(node.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_EFFECT);
    if (FAILED(hr)) {
        return hr;
    }
    BStr multiEffect(L"{AA478751-468A-41ab-9D97-263B6580FE8C}");
    node->SetSubObjectGUIDB(multiEffect.Get());
    hr = node->SetStartStop(static_cast<REFERENCE_TIME>(start * unit),
                            static_cast<REFERENCE_TIME>(stop * unit));
    if (FAILED(hr)) {
        return hr;
    }
    // Without a setter the effect node is still inserted, just with no properties.
    if (ComPtr<IPropertySetter> setter = NewPropertySetter()) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 17; // the multi-effect's slow motion
        AddSingleProperty(setter.Get(), L"EffectType", v);
        v.vt = VT_R8;
        v.dblVal = span / mediaSpan;
        AddSingleProperty(setter.Get(), L"SloMoFactor", v);
        node->SetPropertySetter(setter.Get());
    }
    ComPtr<IAMTimelineEffectable> effectable;
    // A track without the effectable interface fails here with the QueryInterface result, after
    // the node was made.
    hr = track->QueryInterface(IID_IAMTimelineEffectable, effectable.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        return hr;
    }
    return effectable->EffectInsBefore(node.Get(), 10000);
}

} // namespace destl
