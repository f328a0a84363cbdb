// The host's media data: hands out its one video data object, its one music data object and its
// object factory, each handle with a new reference that the receiver gives back through slot 1.
#pragma once

#include <memory>

#include "api/host_interfaces.h"
#include "host/music_data.h"
#include "host/object_factory.h"
#include "host/ref_count.h"
#include "host/video_data.h"
#include "platform/com/com_ptr.h"

namespace host {

class MediaData final : public IZTMediaData, public RefCount<MediaData> {
public:
    static ComPtr<MediaData> Create(std::shared_ptr<const Project> project);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return AddRefObject(); }
    ULONG Release() override { return ReleaseObject(); }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetVideoDPHandle(uintptr_t* pHandle) override;
    HRESULT GetMusicDPHandle(uintptr_t* pHandle) override;
    HRESULT GetInterfaceObjectFactory(uintptr_t* pHandle) override;

    // The shared objects, for a host that wants to look at what a style did with them.
    VideoData* Video() const { return video_.Get(); }
    MusicData* Music() const { return music_.Get(); }

private:
    friend class RefCount<MediaData>;
    explicit MediaData(std::shared_ptr<const Project> project);
    ~MediaData() = default;

    HostRef<VideoData> video_;
    HostRef<MusicData> music_;
    HostRef<ObjectFactory> factory_;
};

} // namespace host
