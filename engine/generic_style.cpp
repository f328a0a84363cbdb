/*
 * GenericStyle answers the host's style interface: set-up and queries, progress and cancellation,
 * and the construction and rendering of a production. Initialize builds the selectors and
 * compositors and sets the flag that ConstructZelto checks. UpdateStyleData reads the user
 * preferences and the duration limits. ConstructZelto then fits the host's music to a length and
 * runs the pipeline into model_: cut points, media, transitions, compositors and make status.
 * ProcessZeltoTimeLine and SetTimelineFormat work only on the model that ConstructZelto left.
 * During a construction or a rendering a ProgressTimer fires periodic events, and the call ends
 * with a final event of 100 on success or 0 otherwise.
 */
#include "engine/generic_style.h"

#include <cwchar>
#include <stdexcept>
#include <string>

#include "construction/construction_progress.h"
#include "construction/insufficient_disk_space_error.h"
#include "construction/music_section_composer.h"
#include "construction/repetitions.h"
#include "construction/video_virtual_src.h"
#include "engine/timeline_assembly.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/hresult.h"
#include "platform/des/des.h"
#include "platform/win32/crt.h"
#include "platform/win32/mm_timer.h"
#include "support/string_util.h"

namespace style {

namespace {

// The periodic progress timer of one construction or rendering; killed (waiting for a running
// callback) when it goes, so no timer event follows the caller's final one.
class ProgressTimer {
public:
    // The first event comes after 1000 ms, then one repeats periodically at 500 ms resolution,
    // with the style as the callback's data. When timeSetEvent fails, id_ is 0 and the destructor
    // kills nothing.
    explicit ProgressTimer(StyleBase* style)
        : id_(timeSetEvent(1000, 500, &StyleBase::ProgressTimerProc, reinterpret_cast<uintptr_t>(style),
                           TIME_PERIODIC | TIME_KILL_SYNCHRONOUS)) {}
    // Copying is forbidden, so no two timers ever kill the same event id.
    ProgressTimer(const ProgressTimer&) = delete;
    ProgressTimer& operator=(const ProgressTimer&) = delete;
    ~ProgressTimer() {
        if (id_ != 0) {
            timeKillEvent(id_);
        }
    }

private:
    UINT id_;
};

// The style id is read from this many leading characters of the internal name: the letter and the
// digits after it.
constexpr UINT kStyleIdDigits = 6;

// A name from the host for a message: control characters by their code, since a terminal would obey them.
std::wstring Shown(const std::wstring& name) {
    std::wstring out;
    for (const wchar_t c : name) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            wchar_t code[12];
            std::swprintf(code, sizeof code / sizeof code[0], L"<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Why the construction found nothing to show, in words, when the host's media tell it: videos that are
// all too short, and no photo. Empty when they do not (no items at all, or photos that were not chosen).
// Changes the host's current item.
std::wstring NothingToShowReason(VideoDataRef& video) {
    const int items = video.GetItemCount();
    // A single photo is enough to make the short videos no reason at all, so no text is given.
    if (items <= 0 || video.GetPhotoCount() != 0) {
        return {};
    }
    std::wstring what;
    if (items == 1) {
        // GetFileName reads the current item, so the one video has to be selected first.
        video.SelectItem(0);
        what = L"the video " + Shown(StringUtil().ToWide(video.GetFileName())) + L" is too short";
    } else {
        what = L"the " + std::to_wstring(items) + L" videos are too short";
    }
    wchar_t need[160];
    std::swprintf(need, sizeof need / sizeof need[0],
                  L"a production needs a usable stretch of video longer than %g s that keeps %g s from shot "
                  L"boundaries",
                  static_cast<double>(constr::kMinPieceLength),
                  static_cast<double>(constr::kShotBoundaryMargin));
    return what + L" for the style, and there is no photo: " + need + L"; add a longer video or a photo";
}

} // namespace

// Counts the image sources and subtracts those with any exclusion; for example, 5 images with 2
// excluded give 3. A source that cannot be fetched still counts, and a failed query or a negative
// count gives 0.
int CountUsablePhotos(IZTAppInfo* appInfo) {
    if (appInfo == nullptr) {
        return 0;
    }
    ComPtr<IZTSourceCollection> sources;
    if (FAILED(appInfo->QueryInterface(IidOf<IZTSourceCollection>(), sources.ReleaseAndGetVoidAddress()))) {
        return 0;
    }
    LONG count = 0;
    if (FAILED(sources->GetSourceCount(ZT_SOURCE_TYPE_IMAGE, &count)) || count < 0) {
        return 0;
    }
    int photos = count;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IZTMediaSource> source;
        if (FAILED(sources->GetSource(ZT_SOURCE_TYPE_IMAGE, i, source.ReleaseAndGetAddressOf())) || !source) {
            continue;
        }
        LONG exclusions = 0;
        if (SUCCEEDED(source->GetCountExclusions(&exclusions)) && exclusions != 0) {
            --photos;
        }
    }
    return photos;
}

GenericStyle::~GenericStyle() = default;

// --- IZTStyle: set-up and queries ---

HRESULT GenericStyle::Initialize() {
    // Initialize resets these values to their defaults each time it is called.
    return GuardedCall([&] {
        videoWeight_ = 0.5;
        musicOptionLevel_ = 99.0f;
        musicDuration_ = 0;
        currentShuffle_ = 0;
        // The preset adds to empty selectors, so a second initialisation holds one copy of it. The old
        // working objects go first, in member order, then the new ones are made in the same order.
        cutPoints_.reset();
        mediaSelector_.reset();
        transitions_.reset();
        imageComp_.reset();
        flatComp_.reset();
        decayComp_.reset();
        oneOffComp_.reset();
        globalComp_.reset();
        cutPoints_ = std::make_unique<constr::CutPointSelector>();
        mediaSelector_ = std::make_unique<constr::MediaSelector>();
        transitions_ = std::make_unique<constr::TransitionSelector>();
        imageComp_ = std::make_unique<effects::ImageComp>();
        flatComp_ = std::make_unique<effects::FlatComp>();
        decayComp_ = std::make_unique<effects::DecayComp>();
        oneOffComp_ = std::make_unique<effects::OneOffComp>();
        globalComp_ = std::make_unique<effects::GlobalComp>();
        // The media selector already exists here, so the default shuffle reaches it as well as
        // currentShuffle_.
        SetShuffle(static_cast<float>(defaultShuffle_));
        ApplyPreset();
        initialized_ = true;
        return S_OK;
    });
}

// The result of ReadUserPreferences is not passed on: any non-null pointer gives S_OK, and on
// failure the earlier preferences and limits stay.
HRESULT GenericStyle::UpdateStyleData(IZTAppInfo* pAppInfo) {
    return GuardedCall([&] {
        if (pAppInfo == nullptr) {
            return E_POINTER;
        }
        appInfo_ = pAppInfo;
        ReadUserPreferences();
        ResetDurationLimits();
        return S_OK;
    });
}

// A null pointer skips that value. The values are the limits last set by ResetDurationLimits.
HRESULT GenericStyle::GetDurations(float* pMinDur, float* pMaxDur, float* pDefaultDur) {
    if (pMinDur != nullptr) {
        *pMinDur = minLength_;
    }
    if (pMaxDur != nullptr) {
        *pMaxDur = maxLength_;
    }
    if (pDefaultDur != nullptr) {
        *pDefaultDur = defaultLength_;
    }
    return S_OK;
}

// The status is the bit set that ComputeMakeStatus wrote in the last construction.
HRESULT GenericStyle::GetPostMakeStatus(_ZT_ZELTO_MAKE_STATUS* pZTStat) {
    if (pZTStat == nullptr) {
        return E_POINTER;
    }
    *pZTStat = static_cast<_ZT_ZELTO_MAKE_STATUS>(makeStatus_);
    return S_OK;
}

HRESULT GenericStyle::SetLocale(ULONG locale) {
    SetCurrentLocale(locale);
    return S_OK;
}

HRESULT GenericStyle::GetLocale(ULONG* pLocale) {
    if (pLocale == nullptr) {
        return E_POINTER;
    }
    *pLocale = GetCurrentLocale();
    return S_OK;
}

HRESULT GenericStyle::GetLocaleList(ULONG*, UINT*) {
    return E_NOTIMPL;
}

// The file paths are built from the module folder: a name N gives <moduleDir>N/N.bmp and
// <moduleDir>N/N.wmv.
HRESULT GenericStyle::GetStyleDetails(UINT* pStyleID, BSTR* pInternalName, BSTR* pLocName, BSTR* pLocDesc,
                                      BSTR* pIconPath, BSTR* pSampleZeltoPath) {
    return GuardedCall([&] {
        const StringUtil text;
        const std::wstring name = internalName_.Str();
        if (pStyleID != nullptr) {
            // "K73003_Orvo3_MSlow" is style 73003: the digits after the first letter.
            const std::string head = text.ToNarrow(name.substr(0, kStyleIdDigits));
            *pStyleID = static_cast<UINT>(head.size() > 1 ? CrtAtoi(head.c_str() + 1) : 0);
        }
        if (pInternalName != nullptr) {
            *pInternalName = internalName_.Copy();
        }
        if (pLocName != nullptr) {
            localizedName_.CopyTo(pLocName);
        }
        if (pLocDesc != nullptr) {
            localizedDescription_.CopyTo(pLocDesc);
        }
        const std::wstring folder = text.ToWide(moduleDir_) + name + L"/" + name;
        if (pIconPath != nullptr) {
            *pIconPath = BStr(std::wstring_view(folder + L".bmp")).Detach();
        }
        if (pSampleZeltoPath != nullptr) {
            *pSampleZeltoPath = BStr(std::wstring_view(folder + L".wmv")).Detach();
        }
        return S_OK;
    });
}

HRESULT GenericStyle::GetDefaultText(BSTR* pTitleIntName, BSTR* pCreditsIntName) {
    return GuardedCall([&] {
        if (pTitleIntName != nullptr) {
            *pTitleIntName = titleTextName_.Copy();
            if (*pTitleIntName == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        if (pCreditsIntName != nullptr) {
            *pCreditsIntName = creditsTextName_.Copy();
            if (*pCreditsIntName == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    });
}

HRESULT GenericStyle::GetCapabilities(ULONG* pCapabilities) {
    if (pCapabilities == nullptr) {
        return E_POINTER;
    }
    *pCapabilities = capabilities_;
    return S_OK;
}

// Any capability gives S_FALSE and the outputs are left as they are.
HRESULT GenericStyle::GetCapabilityParam(_ZT_STYLE_CAPABILITY, double*, double*) {
    return S_FALSE;
}

HRESULT GenericStyle::GetDataDllVersion(LONG* pVersion) {
    if (pVersion == nullptr) {
        return E_POINTER;
    }
    *pVersion = dataVersion_;
    return S_OK;
}

// The value given is defaultShuffle_, not the level that the preferences may have set.
HRESULT GenericStyle::GetShuffle(double* pShuffle) {
    if (pShuffle == nullptr) {
        return E_POINTER;
    }
    *pShuffle = defaultShuffle_;
    return S_OK;
}

// --- IZTStyle: progress and cancellation ---

HRESULT GenericStyle::Advise(IZTStyleEvent* pSink, ULONG* pCookie) {
    return GuardedCall([&] {
        if (pCookie == nullptr) {
            return E_POINTER;
        }
        ReplaceSink(pSink);
        *pCookie = 1;
        return S_OK;
    });
}

HRESULT GenericStyle::UnAdvise(ULONG cookie) {
    return GuardedCall([&] {
        // Any other cookie changes nothing and still gives S_OK.
        if (cookie == 1) {
            ReplaceSink(nullptr);
        }
        return S_OK;
    });
}

// Runs outside GuardedCall. It only sets the flag under the progress lock, and a construction that
// stops because of it ends in a CancelException, which ConstructZelto turns into S_FALSE.
HRESULT GenericStyle::CancelConstruction() {
    ProgressLock lock;
    lock->cancelRequested = true;
    return S_OK;
}

// --- IZTStyle: construction and rendering ---

HRESULT GenericStyle::ConstructZelto(IZTAppInfo* pAppInfo, IAMTimeline*) {
    return GuardedCall([&] {
        if (pAppInfo == nullptr) {
            return E_POINTER;
        }
        if (!initialized_) {
            return E_UNEXPECTED;
        }
        // The old model goes first, so if preparing the media fails there is no model left for
        // ProcessZeltoTimeLine or SetTimelineFormat, and they return E_POINTER.
        model_.reset();
        UpdateStyleData(pAppInfo);
        HRESULT hr = PrepareMediaData(pAppInfo);
        if (FAILED(hr)) {
            return hr;
        }
        model_ = std::make_unique<destl::TimeLine>();
        {
            // The timer is destroyed when this block ends, before the final FireEvent, so no timer
            // event comes after the final event.
            ProgressTimer timer(this);
            try {
                RunConstruction(pAppInfo, musicData_, videoData_, userPrefFlags_, makeStatus_, *model_);
                hr = S_OK;
            } catch (const CancelException&) {
                hr = S_FALSE;
            } catch (const InsufficientDiskSpaceError& e) {
                // Only the style knows the folder and the space needed: the host shows the message.
                hr = ReportError(e.Result(), StringUtil().ToWide(e.what()));
            } catch (int) {
                // The virtual source's one integer exception: no piece of video or photo to show. Only the
                // style knows its rules for a piece, so it says why, when it can; the result stays.
                hr = E_UNEXPECTED;
                // Building the reason calls the host and formats text; if that throws, the
                // exception is dropped so hr stays E_UNEXPECTED.
                try {
                    const std::wstring reason = NothingToShowReason(videoData_);
                    if (!reason.empty()) {
                        ReportError(hr, reason);
                    }
                } catch (...) {
                }
            } catch (...) {
                hr = E_UNEXPECTED;
            }
        }
        if (hr == S_OK) {
            FireEvent(100, 100);
        } else {
            FireEvent(0, 0);
        }
        return hr;
    });
}

HRESULT GenericStyle::ProcessZeltoTimeLine(IZTAppInfo* pAppInfo, IAMTimeline** ppTimeline, LONG* pPreview) {
    return GuardedCall([&] {
        if (ppTimeline == nullptr) {
            return E_POINTER;
        }
        // Whatever timeline the caller passed in is released before any check, so even an
        // E_POINTER return leaves *ppTimeline null.
        if (*ppTimeline != nullptr) {
            (*ppTimeline)->Release();
            *ppTimeline = nullptr;
        }
        if (pAppInfo == nullptr || pPreview == nullptr || !model_) {
            return E_POINTER;
        }
        UpdateStyleData(pAppInfo);
        HRESULT hr;
        {
            ProgressTimer timer(this);
            try {
                model_->Render(ppTimeline, *pPreview != 0);
                // A render that returns without a timeline counts as E_FAIL.
                hr = *ppTimeline != nullptr ? S_OK : E_FAIL;
            } catch (...) {
                // A half-built timeline is not handed out with a failure.
                if (*ppTimeline != nullptr) {
                    (*ppTimeline)->Release();
                    *ppTimeline = nullptr;
                }
                hr = E_UNEXPECTED;
            }
        }
        if (hr == S_OK) {
            FireEvent(100, 100);
        } else {
            FireEvent(0, 0);
        }
        return hr;
    });
}

HRESULT GenericStyle::SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) {
    return GuardedCall([&] {
        if (!model_) {
            return E_POINTER;
        }
        model_->SetFormat(videoFormat, audioFormat);
        return S_OK;
    });
}

HRESULT GenericStyle::GetMakeStat(LONG type, double* pValue, LONG reserved) {
    // A null pointer is rejected only when reserved is 0. Every other path, including one that
    // wrote the value, returns E_FAIL, and an unknown type leaves *pValue unchanged.
    if (pValue == nullptr && reserved == 0) {
        return E_INVALIDARG;
    }
    if (pValue != nullptr) {
        if (type == ZT_MAKESTAT_EFFECT_COUNT) {
            *pValue = effectCount_;
        } else if (type == ZT_MAKESTAT_TRANSITION_COUNT) {
            *pValue = transitionCount_;
        }
    }
    return E_FAIL;
}

// --- settings and durations ---

HRESULT GenericStyle::ReadUserPreferences() {
    // A null appInfo_ (before UpdateStyleData or PrepareMediaData) gives E_POINTER, and
    // userPrefFlags_ stays as it was.
    ComPtr<IZTUserPrefs> prefs;
    HRESULT hr = appInfo_ != nullptr
                     ? appInfo_->QueryInterface(IidOf<IZTUserPrefs>(), prefs.ReleaseAndGetVoidAddress())
                     : E_POINTER;
    if (FAILED(hr)) {
        return hr;
    }
    hr = prefs->GetUserPrefFlags(&userPrefFlags_);
    if (FAILED(hr)) {
        return hr;
    }
    if (userPrefFlags_ & kPrefShuffleLevel) {
        // A host that writes nothing leaves -11, which clamps to 0.
        double level = -11.0;
        hr = prefs->GetShuffleLevel(&level);
        if (FAILED(hr)) {
            return hr;
        }
        // A level of -1.0 leaves the shuffle as it is. Any other level is clamped to 0..1, so 1.7
        // becomes 1.0.
        if (level != -1.0) {
            SetShuffle(static_cast<float>(level < 0.0 ? 0.0 : level > 1.0 ? 1.0 : level));
        }
    }
    return S_OK;
}

void GenericStyle::ResetDurationLimits() {
    // These wide limits only last when there is no appInfo_; otherwise ComputeDurations narrows
    // them. With no appInfo_, defaultLength_ keeps its old value.
    minLength_ = 5.0f;
    maxLength_ = 59999.0f;
    ComputeDurations(appInfo_, &minLength_, &maxLength_, &defaultLength_);
}

void GenericStyle::SetShuffle(float level) {
    if (level < 0.0f) {
        level = 0.0f;
    } else if (level > 1.0f) {
        level = 1.0f;
    }
    // Before Initialize there is no selector, so only currentShuffle_ records the level.
    if (mediaSelector_) {
        mediaSelector_->SetShuffle(level);
    }
    currentShuffle_ = level;
}

// Also stores perPhotoDuration_ and availableLength_, which SelectCutPoints, SelectMedia and
// Repetitions read later. For example, with 4 photos, a mean cut of 3 s and 20 s of video at
// weight 0.5, the material is 4*3 + 20*0.5 = 22 s.
void GenericStyle::ComputeDurations(IZTAppInfo* appInfo, float* minLength, float* maxLength,
                                    float* defaultLength) {
    if (appInfo == nullptr) {
        return;
    }
    // A failing host call counts as no material.
    float videoDuration = 0;
    float musicDuration = 0;
    appInfo->GetRefVideoDuration(&videoDuration);
    appInfo->GetRefMusicDuration(&musicDuration);
    ULONG flags = 0;
    ComPtr<IZTUserPrefs> prefs;
    if (SUCCEEDED(appInfo->QueryInterface(IidOf<IZTUserPrefs>(), prefs.ReleaseAndGetVoidAddress()))) {
        if (FAILED(prefs->GetUserPrefFlags(&flags))) {
            flags = 0;
        }
    }
    const int photos = CountUsablePhotos(appInfo);
    // A photo lasts as long as an average cut; before Initialize there is no selector to ask.
    perPhotoDuration_ = cutPoints_ ? cutPoints_->MeanCutLength() : 0.0f;
    availableLength_ = static_cast<float>(photos * perPhotoDuration_ + videoDuration * videoWeight_);

    // In the example above, the maximum drops from 59999 to 22 unless the user chose unlimited
    // length.
    if (!(flags & kPrefUnlimitedLength) && *maxLength > availableLength_) {
        *maxLength = availableLength_;
    }
    // Music of 30 s would cap a longer maximum at 30, unless the user asked for the whole music
    // (kPrefMusic100).
    if (musicDuration > 0.0f && !(flags & kPrefMusic100) && *maxLength > musicDuration) {
        *maxLength = musicDuration;
    }
    // The minimum wins over short material: 3 s of material still allows up to 5 s.
    if (*maxLength < *minLength) {
        *maxLength = *minLength;
    }
    // With a requested or unlimited length and music of 30 s, the default is 30; in the example
    // above the next clamps bring it down to 22.
    const bool followMusic =
        (flags & (kPrefRequestedLength | kPrefUnlimitedLength)) != 0 && musicDuration > 0.0f;
    *defaultLength = followMusic ? musicDuration : availableLength_;
    if (*defaultLength < *minLength) {
        *defaultLength = *minLength;
    }
    if (*defaultLength > *maxLength) {
        *defaultLength = *maxLength;
    }
}

HRESULT GenericStyle::PrepareMediaData(IZTAppInfo* appInfo) {
    appInfo_ = appInfo;
    ComPtr<IZTMediaData> media;
    HRESULT hr = appInfo->GetMediaData(media.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    if (!media) {
        // Going on would construct from the previous construction's host data.
        return E_FAIL;
    }
    // Each handle is fetched only if the previous fetch succeeded; a handle that was never fetched
    // stays 0.
    uintptr_t music = 0, video = 0, factory = 0;
    hr = media->GetMusicDPHandle(&music);
    if (SUCCEEDED(hr)) {
        hr = media->GetVideoDPHandle(&video);
    }
    if (SUCCEEDED(hr)) {
        hr = media->GetInterfaceObjectFactory(&factory);
    }
    if (FAILED(hr)) {
        // Every handle obtained carries a reference, given back even when the preparation stops.
        MusicDataRef(reinterpret_cast<IMusicData*>(music));
        VideoDataRef(reinterpret_cast<IVideoData*>(video));
        return hr;
    }
    // The stores adopt the references carried by the handles rather than adding one.
    musicData_.Attach(reinterpret_cast<IMusicData*>(music));
    videoData_.Attach(reinterpret_cast<IVideoData*>(video));
    SetObjectFactory(reinterpret_cast<IZTInterfaceObjectFactory*>(factory));

    ComPtr<IZTUserPrefs> prefs;
    hr = appInfo->QueryInterface(IidOf<IZTUserPrefs>(), prefs.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        return hr;
    }
    hr = prefs->GetRandomSeed(&seed_);
    if (FAILED(hr)) {
        return hr;
    }
    // The seed is reduced to 0..999 before it reaches the C runtime generator. For example, 1234
    // becomes 234, and 234000000 % 65535 seeds srand with 40050.
    seed_ %= 1000;
    CrtSrand((seed_ * 1000000u) % 65535u);

    float minLength = 0, maxLength = 0, defaultLength = 0;
    // These are the limits computed by UpdateStyleData in ConstructZelto just before this call.
    GetDurations(&minLength, &maxLength, &defaultLength);
    float requested = 0;
    hr = prefs->GetRequestedDuration(&requested);
    float length = defaultLength;
    // userPrefFlags_ comes from that same UpdateStyleData. A request of 40 s with limits of 5..22
    // gives 22; a failed GetRequestedDuration keeps the default.
    if ((userPrefFlags_ & kPrefRequestedLength) && SUCCEEDED(hr)) {
        length = requested < minLength ? minLength : requested > maxLength ? maxLength : requested;
    }
    // With no music tracks the length is still handed to the music data, through
    // SetLengthWithoutMusic.
    if (IMusicData* musicData = musicData_.Get()) {
        if (musicData_.GetTrackCount() >= 1) {
            musicData->FitToLength(length);
        } else {
            musicData->SetLengthWithoutMusic(length);
        }
    }
    ReadUserPreferences();
    return S_OK;
}

// Depends on musicDuration_, which SelectCutPoints sets, and on availableLength_ from
// ComputeDurations, so it is only meaningful after both have run.
int GenericStyle::Repetitions() const {
    return constr::Repetitions(musicDuration_, availableLength_);
}

// --- the construction ---

void GenericStyle::RunConstruction(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                   ULONG userPrefFlags, LONG& makeStatus, destl::TimeLine& model) {
    videoData.PrepareForConstruction();
    // With music options every chosen option is applied, in the order 100, 20, 10. Without them a
    // single default is applied at musicOptionLevel_, which Initialize sets to 99.
    if (userPrefFlags & kPrefMusicOptions) {
        if (userPrefFlags & kPrefMusic100) {
            musicData.ApplyPref100();
        }
        if (userPrefFlags & kPrefMusic20) {
            musicData.ApplyPref20();
        }
        if (userPrefFlags & kPrefMusic10) {
            musicData.ApplyPref10();
        }
    } else {
        musicData.ApplyPrefDefault(musicOptionLevel_);
    }

    SegmentList cuts;
    SegmentList sourceRequests;
    EffectList effects;
    EffectRanges effectRanges;
    EffectCuts effectCuts;
    TransitionList transitions;
    ConstructionPipeline(musicData, videoData, cuts, sourceRequests, makeStatus, userPrefFlags, appInfo,
                         effects, effectRanges, effectCuts, transitions);

    MusicSections musicSections;
    if (userPrefFlags & kPrefMusicOptions) {
        constr::MusicSectionComposer().Compose(musicSections, userPrefFlags, musicData);
    }
    // Progress goes 5, 10, 70 in the pipeline, then 75 and 80 here; ConstructZelto sends the
    // closing 100.
    ReportProgress(75, 100);
    BuildTimeline(appInfo, musicData, videoData, cuts, sourceRequests, transitions, effects, effectRanges,
                  effectCuts, musicSections, model, userPrefFlags);
    ReportProgress(80, 100);
}

void GenericStyle::ConstructionPipeline(MusicDataRef& musicData, VideoDataRef& videoData, SegmentList& cuts,
                                        SegmentList& sourceRequests, LONG& makeStatus, ULONG userPrefFlags,
                                        IZTAppInfo* appInfo, EffectList& effects, EffectRanges& effectRanges,
                                        EffectCuts& effectCuts, TransitionList& transitions) {
    // The order matters: media are assigned to the cuts, transitions and compositors need the
    // assigned requests, and the make status checks the final requests.
    ReportProgress(5, 100);
    SelectCutPoints(appInfo, musicData, videoData, cuts, sourceRequests);
    ReportProgress(10, 100);
    SelectMedia(cuts, sourceRequests, videoWeight_, userPrefFlags);
    ReportProgress(70, 100);
    SelectTransitions(musicData, videoData, cuts, sourceRequests, transitions);
    ApplyCompositors(appInfo, cuts, sourceRequests, transitions, effects, effectRanges, effectCuts);
    ComputeMakeStatus(appInfo, musicData, videoData, sourceRequests, effects, transitions, makeStatus);
}

void GenericStyle::SelectCutPoints(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                   SegmentList& cuts, SegmentList& sourceRequests) {
    cutPoints_->Bind(musicData, videoData);
    // musicDuration_ has to be set before Repetitions reads it on the next line.
    musicDuration_ = musicData.GetDuration();
    const int repetitions = Repetitions();
    mediaSelector_->Bind(appInfo, musicData, videoData);
    // Every photo appearance needs a cut of its own.
    const int photoSlots =
        mediaSelector_->PhotoSlotCount(musicDuration_, 0.5f, repetitions, videoWeight_, perPhotoDuration_);
    cutPoints_->PlaceCuts(cuts, static_cast<unsigned>(photoSlots));
    if (cuts.empty()) {
        // Music of no length leaves nothing to cut to: no production can be made.
        throw std::runtime_error("no music to cut");
    }
    std::vector<float> speeds;
    cutPoints_->SpeedFactors(cuts, speeds);
    for (size_t i = 0; i < cuts.size(); ++i) {
        // Each request starts at 0 and covers the cut length times its speed, so a cut from 2 s to
        // 5 s at speed 1.5 asks for 4.5 s. The media index -1 means no media yet; SelectMedia
        // assigns it.
        sourceRequests.emplace_back(0.0f, (cuts[i].end - cuts[i].start) * speeds[i], -1);
    }
}

void GenericStyle::SelectMedia(SegmentList& cuts, SegmentList& sourceRequests, double videoWeight,
                               ULONG userPrefFlags) {
    mediaSelector_->AssignMedia(cuts, sourceRequests, videoWeight, availableLength_, perPhotoDuration_,
                                userPrefFlags);
}

void GenericStyle::SelectTransitions(MusicDataRef& musicData, VideoDataRef& videoData, SegmentList& cuts,
                                     SegmentList& sourceRequests, TransitionList& transitions) {
    transitions_->Prepare(musicData, videoData);
    transitions_->AssignTransitions(cuts, sourceRequests, transitions);
}

void GenericStyle::ApplyCompositors(IZTAppInfo* appInfo, SegmentList& cuts, SegmentList& sourceRequests,
                                    TransitionList&, EffectList& effects, EffectRanges& effectRanges,
                                    EffectCuts& effectCuts) {
    // Photo motion first: it reseeds the C runtime generator per cut, and the music-event compositors
    // draw from where it leaves it.
    effects::Compositor* const compositors[] = {imageComp_.get(), flatComp_.get(), decayComp_.get(),
                                                oneOffComp_.get(), globalComp_.get()};
    // The compositors run in the order of the array. Any that Initialize has not created is
    // skipped, and the transitions play no part here.
    for (effects::Compositor* compositor : compositors) {
        if (compositor != nullptr) {
            compositor->Compose(appInfo, cuts, sourceRequests, effects, effectRanges, effectCuts);
        }
    }
}

void GenericStyle::BuildTimeline(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                 SegmentList& cuts, SegmentList& sourceRequests, TransitionList& transitions,
                                 EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts,
                                 MusicSections& musicSections, destl::TimeLine& model, ULONG) {
    AssembleTimeline(
        appInfo, musicData, videoData,
        AssemblyInput{cuts, sourceRequests, transitions, effects, effectRanges, effectCuts, musicSections},
        model);
}

void GenericStyle::ComputeMakeStatus(IZTAppInfo* appInfo, MusicDataRef& musicData, VideoDataRef& videoData,
                                     const SegmentList& sourceRequests, const EffectList& effects,
                                     const TransitionList& transitions, LONG& makeStatus) {
    makeStatus = 0;
    // Selecting each item changes the host's current item, which is left on the last one.
    const int items = videoData.GetItemCount();
    const int photos = videoData.GetPhotoCount();
    int highlights = 0;
    int covered = 0;
    int photosUsed = 0;
    for (int i = 0; i < items; ++i) {
        videoData.SelectItem(i);
        if (videoData.IsVideo(i)) {
            // A highlight counts once, and only when a piece of its own video covers it.
            for (const FloatPair& h : videoData.GetHighlights()) {
                ++highlights;
                for (const CutSegment& r : sourceRequests) {
                    // The 0.0001 s tolerance lets a highlight from 10.0 s to 12.0 s count as
                    // covered by a piece from 10.00005 s to 11.99995 s.
                    if (r.mediaIndex == i && !r.isStill && h.first >= r.start - 0.0001 &&
                        h.second <= r.end + 0.0001) {
                        ++covered;
                        break;
                    }
                }
            }
        } else {
            for (const CutSegment& r : sourceRequests) {
                if (r.mediaIndex == i) {
                    ++photosUsed;
                    break;
                }
            }
        }
    }
    if (covered != highlights) {
        makeStatus |= ZT_MAKE_NOT_ALL_HL;
    }
    if (photosUsed != photos) {
        makeStatus |= ZT_MAKE_NOT_ALL_IMAGES;
    }
    // More than one repetition of the material marks the production as repeated.
    if (Repetitions() > 1) {
        makeStatus |= ZT_MAKE_HAD2REPEAT;
    }
    LONG musicSources = 0;
    ComPtr<IZTSourceCollection> sources;
    if (appInfo == nullptr ||
        FAILED(appInfo->QueryInterface(IidOf<IZTSourceCollection>(), sources.ReleaseAndGetVoidAddress())) ||
        FAILED(sources->GetSourceCount(ZT_SOURCE_TYPE_MUSIC, &musicSources))) {
        musicSources = 0;
    }
    // More music tracks than music sources means some music was repeated. When the source count
    // cannot be read it counts as 0 and this bit is never set.
    if (musicSources != 0 && musicData.GetTrackCount() > musicSources) {
        makeStatus |= ZT_MAKE_HAD2REPEATMUSIC;
    }
    // These counts are what GetMakeStat reports.
    effectCount_ = static_cast<int>(effects.size());
    transitionCount_ = static_cast<int>(transitions.size());
}

} // namespace style
