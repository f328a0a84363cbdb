// The style object every configuration shares: every IZTStyle method, the make statistics, and the
// pipeline of a construction as virtual stages. A configuration supplies only ApplyPreset.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "construction/cut_point_selector.h"
#include "construction/cut_segment.h"
#include "construction/media_selector.h"
#include "construction/music_track_info.h"
#include "construction/transition_selector.h"
#include "effects/decay_comp.h"
#include "effects/flat_comp.h"
#include "effects/global_comp.h"
#include "effects/image_comp.h"
#include "effects/one_off_comp.h"
#include "engine/style_base.h"
#include "platform/com/object_root.h"
#include "timeline/effect_param.h"
#include "timeline/trans_param.h"

namespace style {

// The working lists of one construction.
using SegmentList = std::vector<CutSegment>;
// A transition prototype per cut boundary (a fade or a host effect), null for a plain cut.
using TransitionList = std::vector<constr::TransitionPrototype>;
using EffectList = effects::EffectList;
using EffectRanges = effects::EffectRanges;
using EffectCuts = effects::EffectCuts;
using MusicSections = std::vector<MusicTrackInfo>;

// User-preference bits the style tests.
inline constexpr ULONG kPrefMusicOptions = 0x1;
inline constexpr ULONG kPrefRequestedLength = 0x2;
inline constexpr ULONG kPrefMusic10 = 0x10;
inline constexpr ULONG kPrefMusic20 = 0x20;
inline constexpr ULONG kPrefMusic100 = 0x100;
inline constexpr ULONG kPrefUnlimitedLength = 0x200;
inline constexpr ULONG kPrefShuffleLevel = 0x400;

// The photo sources that count for the available length: image sources without exclusions. 0 when
// the host answers no source collection.
int CountUsablePhotos(IZTAppInfo* appInfo);

// A COM class of a style derives from ComObjectRoot and a GenericStyle (through its pace) and answers
// these interfaces: ComObject<Class> then supplies IUnknown.
class GenericStyle : public StyleBase, public IZTMakeStat {
public:
    using Interfaces = InterfaceList<IZTStyle, IZTMakeStat>;

    // IZTStyle
    HRESULT Initialize() override;
    HRESULT UpdateStyleData(IZTAppInfo* pAppInfo) override;
    HRESULT GetDurations(float* pMinDur, float* pMaxDur, float* pDefaultDur) override;
    HRESULT ConstructZelto(IZTAppInfo* pAppInfo, IAMTimeline* pTimeline) override;
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) override;
    HRESULT ProcessZeltoTimeLine(IZTAppInfo* pAppInfo, IAMTimeline** ppTimeline, LONG* pPreview) override;
    HRESULT GetPostMakeStatus(_ZT_ZELTO_MAKE_STATUS* pZTStat) override;
    HRESULT SetLocale(ULONG locale) override;
    HRESULT GetLocale(ULONG* pLocale) override;
    HRESULT GetLocaleList(ULONG* pLocales, UINT* pCount) override;
    HRESULT GetStyleDetails(UINT* pStyleID, BSTR* pInternalName, BSTR* pLocName, BSTR* pLocDesc,
                            BSTR* pIconPath, BSTR* pSampleZeltoPath) override;
    HRESULT GetDefaultText(BSTR* pTitleIntName, BSTR* pCreditsIntName) override;
    HRESULT GetCapabilities(ULONG* pCapabilities) override;
    HRESULT GetCapabilityParam(_ZT_STYLE_CAPABILITY capability, double* pParam1, double* pParam2) override;
    HRESULT GetDataDllVersion(LONG* pVersion) override;
    HRESULT GetShuffle(double* pShuffle) override;
    HRESULT Advise(IZTStyleEvent* pSink, ULONG* pCookie) override;
    HRESULT UnAdvise(ULONG cookie) override;
    HRESULT CancelConstruction() override;

    ~GenericStyle() override;

    // IZTMakeStat
    HRESULT GetMakeStat(LONG type, double* pValue, LONG reserved) override;

protected:
    GenericStyle() = default;
    explicit GenericStyle(const std::string& modulePath) : StyleBase(modulePath) {}

    // The stages, in this order in every construction.
    virtual HRESULT PrepareMediaData(IZTAppInfo* appInfo);
    virtual void SetShuffle(float level);
    virtual void ComputeDurations(IZTAppInfo* appInfo, float* minLength, float* maxLength,
                                  float* defaultLength);
    virtual void RunConstruction(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                 ULONG userPrefFlags, LONG& makeStatus, destl::TimeLine& model);
    virtual void ApplyPreset() = 0;
    virtual void ConstructionPipeline(MusicDataRef& musicData, VideoDataRef& videoData, SegmentList& cuts,
                                      SegmentList& sourceRequests, LONG& makeStatus, ULONG userPrefFlags,
                                      IZTAppInfo* appInfo, EffectList& effects, EffectRanges& effectRanges,
                                      EffectCuts& effectCuts, TransitionList& transitions);
    virtual void SelectCutPoints(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                 SegmentList& cuts, SegmentList& sourceRequests);
    virtual void SelectMedia(SegmentList& cuts, SegmentList& sourceRequests, double videoWeight,
                             ULONG userPrefFlags);
    virtual void SelectTransitions(MusicDataRef& musicData, VideoDataRef& videoData, SegmentList& cuts,
                                   SegmentList& sourceRequests, TransitionList& transitions);
    virtual void ApplyCompositors(IZTAppInfo* appInfo, SegmentList& cuts, SegmentList& sourceRequests,
                                  TransitionList& transitions, EffectList& effects,
                                  EffectRanges& effectRanges, EffectCuts& effectCuts);
    virtual void BuildTimeline(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                               SegmentList& cuts, SegmentList& sourceRequests, TransitionList& transitions,
                               EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts,
                               MusicSections& musicSections, destl::TimeLine& model, ULONG userPrefFlags);

    void ComputeMakeStatus(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                           const SegmentList& sourceRequests, const EffectList& effects,
                           const TransitionList& transitions, LONG& makeStatus);
    HRESULT ReadUserPreferences();
    void ResetDurationLimits();
    // How often the media must be repeated to fill the music.
    int Repetitions() const;

    // The working objects the preset fills; they exist from Initialize on.
    constr::CutPointSelector& CutPoints() { return *cutPoints_; }
    constr::MediaSelector& Media() { return *mediaSelector_; }
    constr::TransitionSelector& Transitions() { return *transitions_; }

    float musicOptionLevel_ = 99.0f;
    float musicDuration_ = 0;
    float currentShuffle_ = 0;
    int transitionCount_ = 0;
    int effectCount_ = 0;
    float perPhotoDuration_ = 0;
    double videoWeight_ = 0.5;
    float availableLength_ = 0;
    std::unique_ptr<constr::CutPointSelector> cutPoints_;
    std::unique_ptr<constr::MediaSelector> mediaSelector_;
    std::unique_ptr<constr::TransitionSelector> transitions_;
    // The compositors, in the order they run.
    std::unique_ptr<effects::ImageComp> imageComp_;
    std::unique_ptr<effects::FlatComp> flatComp_;
    std::unique_ptr<effects::DecayComp> decayComp_;
    std::unique_ptr<effects::OneOffComp> oneOffComp_;
    std::unique_ptr<effects::GlobalComp> globalComp_;
    // Initialize has made the working objects; no construction runs before.
    bool initialized_ = false;
};

} // namespace style
