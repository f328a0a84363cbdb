/*
 * Creates the three objects a media data object hands out, all from the same project, and passes
 * them to callers as integers. Each integer is an interface pointer of the object, cast to
 * uintptr_t, and carries a new reference.
 */
#include "host/media_data.h"

#include "platform/com/object_root.h"

namespace host {

ComPtr<MediaData> MediaData::Create(std::shared_ptr<const Project> project) {
    ComPtr<MediaData> p;
    p.Attach(new MediaData(std::move(project)));
    return p;
}

MediaData::MediaData(std::shared_ptr<const Project> project)
    : video_(HostRef<VideoData>::Adopt(VideoData::Create(project))),
      music_(HostRef<MusicData>::Adopt(MusicData::Create(project))),
      factory_(HostRef<ObjectFactory>::Adopt(ObjectFactory::Create(project))) {}

HRESULT MediaData::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf(this, InterfaceList<IZTMediaData>{}, riid, ppv);
}

HRESULT MediaData::GetVideoDPHandle(uintptr_t* pHandle) {
    if (pHandle == nullptr) {
        return E_POINTER;
    }
    *pHandle = reinterpret_cast<uintptr_t>(static_cast<IVideoData*>(video_.NewReference()));
    return S_OK;
}

HRESULT MediaData::GetMusicDPHandle(uintptr_t* pHandle) {
    if (pHandle == nullptr) {
        return E_POINTER;
    }
    *pHandle = reinterpret_cast<uintptr_t>(static_cast<IMusicData*>(music_.NewReference()));
    return S_OK;
}

HRESULT MediaData::GetInterfaceObjectFactory(uintptr_t* pHandle) {
    if (pHandle == nullptr) {
        return E_POINTER;
    }
    *pHandle = reinterpret_cast<uintptr_t>(static_cast<IZTInterfaceObjectFactory*>(factory_.NewReference()));
    return S_OK;
}

} // namespace host
