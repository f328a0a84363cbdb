#include "effects/compositor.h"

#include "platform/com/com_ptr.h"

namespace effects {

Compositor::~Compositor() = default;

void Compositor::Append(std::shared_ptr<destl::EffectParam> effect, float start, float stop, int cut,
                        EffectList& effects, EffectRanges& effectRanges, EffectCuts& effectCuts) {
    effects.push_back(std::move(effect));
    effectRanges.emplace_back(start, stop);
    effectCuts.push_back(cut);
}

namespace {

// One of the analysis objects the media data hands out, adopted with its reference.
template <class Ref, class Raw>
Ref AnalysisObject(IZTAppInfo* appInfo, HRESULT (IZTMediaData::*get)(uintptr_t*)) {
    Ref result;
    ComPtr<IZTMediaData> media;
    if (appInfo == nullptr || FAILED(appInfo->GetMediaData(media.ReleaseAndGetAddressOf())) || !media) {
        return result;
    }
    uintptr_t handle = 0;
    const HRESULT hr = (media.Get()->*get)(&handle);
    // A handle carries a reference even when the call reports a failure; it is given back then.
    Ref held(reinterpret_cast<Raw*>(handle));
    if (SUCCEEDED(hr)) {
        result = held;
    }
    return result;
}

} // namespace

VideoDataRef GetVideoData(IZTAppInfo* appInfo) {
    return AnalysisObject<VideoDataRef, IVideoData>(appInfo, &IZTMediaData::GetVideoDPHandle);
}

MusicDataRef GetMusicData(IZTAppInfo* appInfo) {
    return AnalysisObject<MusicDataRef, IMusicData>(appInfo, &IZTMediaData::GetMusicDPHandle);
}

uint32_t GetRandomSeed(IZTAppInfo* appInfo) {
    if (appInfo == nullptr) {
        return 0;
    }
    ComPtr<IZTUserPrefs> prefs;
    if (FAILED(appInfo->QueryInterface(IidOf<IZTUserPrefs>(), prefs.ReleaseAndGetVoidAddress())) || !prefs) {
        return 0;
    }
    ULONG seed = 0;
    prefs->GetRandomSeed(&seed);
    return seed;
}

} // namespace effects
