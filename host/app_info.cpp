/*
 * Builds the host's application object from a shared, read-only project: one media data object,
 * then one media source per visual item followed by one per music track, each with its type kept
 * in a parallel array. The getters copy project values into caller pointers and return E_POINTER
 * for a null one. Source lookups filter the parallel arrays by a type mask, so the index of a
 * source depends on the mask the caller passes.
 */
#include "host/app_info.h"

#include "platform/com/object_root.h"

namespace host {

ComPtr<AppInfo> AppInfo::Create(std::shared_ptr<const Project> project) {
    ComPtr<AppInfo> p;
    // Attach takes the new pointer without adding a reference.
    p.Attach(new AppInfo(std::move(project)));
    return p;
}

AppInfo::AppInfo(std::shared_ptr<const Project> project)
    : project_(std::move(project)), media_(MediaData::Create(project_)) {
    // sources_ and types_ grow in step, so entry i of one describes entry i of the other; visual
    // items come first and music after, and Matching keeps that order.
    for (size_t i = 0; i < project_->items.size(); ++i) {
        sources_.push_back(MediaSource::Create(project_, i, false));
        types_.push_back(project_->items[i].IsVideo() ? ZT_SOURCE_TYPE_VIDEO : ZT_SOURCE_TYPE_IMAGE);
    }
    for (size_t i = 0; i < project_->music.size(); ++i) {
        sources_.push_back(MediaSource::Create(project_, i, true));
        types_.push_back(ZT_SOURCE_TYPE_MUSIC);
    }
}

HRESULT AppInfo::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf(this, InterfaceList<IZTAppInfo, IZTUserPrefs, IZTSourceCollection>{}, riid, ppv);
}

HRESULT AppInfo::GetRefMusicDuration(float* pSeconds) {
    if (pSeconds == nullptr) {
        return E_POINTER;
    }
    *pSeconds = project_->MusicDuration();
    return S_OK;
}

HRESULT AppInfo::GetRefVideoDuration(float* pSeconds) {
    if (pSeconds == nullptr) {
        return E_POINTER;
    }
    *pSeconds = project_->TotalVideoDuration();
    return S_OK;
}

HRESULT AppInfo::GetMediaData(IZTMediaData** ppMediaData) {
    if (ppMediaData == nullptr) {
        return E_POINTER;
    }
    // The caller gets its own reference and must release it.
    media_->AddRef();
    *ppMediaData = media_.Get();
    return S_OK;
}

HRESULT AppInfo::GetRequestedDuration(float* pSeconds) {
    if (pSeconds == nullptr) {
        return E_POINTER;
    }
    // A user who never asked for a length has none to give.
    if (!project_->preferences.requestedDuration) {
        return E_FAIL;
    }
    *pSeconds = *project_->preferences.requestedDuration;
    return S_OK;
}

HRESULT AppInfo::GetShuffleLevel(double* pLevel) {
    if (pLevel == nullptr) {
        return E_POINTER;
    }
    *pLevel = project_->preferences.shuffleLevel;
    return S_OK;
}

HRESULT AppInfo::GetRandomSeed(ULONG* pSeed) {
    if (pSeed == nullptr) {
        return E_POINTER;
    }
    *pSeed = project_->preferences.seed;
    return S_OK;
}

HRESULT AppInfo::GetUserPrefFlags(ULONG* pFlags) {
    if (pFlags == nullptr) {
        return E_POINTER;
    }
    *pFlags = project_->preferences.flags;
    return S_OK;
}

std::vector<MediaSource*> AppInfo::Matching(_ZT_SOURCE_TYPE mask) const {
    std::vector<MediaSource*> out;
    for (size_t i = 0; i < sources_.size(); ++i) {
        // A source matches when its type shares any bit with mask.
        if ((types_[i] & mask) != 0) {
            out.push_back(sources_[i].Get());
        }
    }
    return out;
}

HRESULT AppInfo::GetSourceCount(_ZT_SOURCE_TYPE mask, LONG* pCount) {
    if (pCount == nullptr) {
        return E_POINTER;
    }
    *pCount = static_cast<LONG>(Matching(mask).size());
    return S_OK;
}

HRESULT AppInfo::GetSource(_ZT_SOURCE_TYPE mask, LONG index, IZTMediaSource** ppSource) {
    if (ppSource == nullptr) {
        return E_POINTER;
    }
    *ppSource = nullptr;
    std::vector<MediaSource*> matching = Matching(mask);
    // Matching is rebuilt on each call, so the index is checked against the count for this mask;
    // for example, with 3 videos and 2 music tracks, MUSIC with index 1 picks the fifth source.
    if (index < 0 || static_cast<size_t>(index) >= matching.size()) {
        return E_INVALIDARG;
    }
    matching[index]->AddRef();
    *ppSource = static_cast<IZTMediaSourceRotation*>(matching[index]);
    return S_OK;
}

} // namespace host
