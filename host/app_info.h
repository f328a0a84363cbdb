// The host application as a style sees it: one COM object answering IZTAppInfo, IZTUserPrefs and
// IZTSourceCollection from a loaded project. The source collection holds the visual items in the
// project's order (so that under VIDEO | IMAGE its numbering is the video data's), then the music.
#pragma once

#include <memory>
#include <vector>

#include "api/host_interfaces.h"
#include "host/media_data.h"
#include "host/media_source.h"
#include "host/project.h"
#include "host/ref_count.h"
#include "platform/com/com_ptr.h"

namespace host {

class AppInfo final : public IZTAppInfo,
                      public IZTUserPrefs,
                      public IZTSourceCollection,
                      public RefCount<AppInfo> {
public:
    static ComPtr<AppInfo> Create(std::shared_ptr<const Project> project);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return AddRefObject(); }
    ULONG Release() override { return ReleaseObject(); }

    // IZTAppInfo and IZTUserPrefs share their placeholder slots 3 to 5.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetRefMusicDuration(float* pSeconds) override;
    HRESULT GetRefVideoDuration(float* pSeconds) override;
    HRESULT GetMediaData(IZTMediaData** ppMediaData) override;

    HRESULT GetRequestedDuration(float* pSeconds) override;
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetShuffleLevel(double* pLevel) override;
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT GetRandomSeed(ULONG* pSeed) override;
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT GetUserPrefFlags(ULONG* pFlags) override;

    HRESULT GetSourceCount(_ZT_SOURCE_TYPE mask, LONG* pCount) override;
    HRESULT GetSource(_ZT_SOURCE_TYPE mask, LONG index, IZTMediaSource** ppSource) override;

    MediaData* Media() const { return media_.Get(); }

private:
    friend class RefCount<AppInfo>;
    explicit AppInfo(std::shared_ptr<const Project> project);
    ~AppInfo() = default;
    // The sources matching a mask, in collection order.
    std::vector<MediaSource*> Matching(_ZT_SOURCE_TYPE mask) const;

    std::shared_ptr<const Project> project_;
    ComPtr<MediaData> media_;
    std::vector<ComPtr<MediaSource>> sources_;
    std::vector<_ZT_SOURCE_TYPE> types_;
};

} // namespace host
