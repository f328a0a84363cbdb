// One of the user's sources (a video, a photo or a music track) as a COM object. Every source answers
// IZTMediaSource and IZTMediaSourceRotation; a photo whose analysis the project gives also answers
// IZTPictureAnalysis.
#pragma once

#include <memory>

#include "api/host_interfaces.h"
#include "host/project.h"
#include "host/ref_count.h"
#include "platform/com/com_ptr.h"

namespace host {

// One class serves videos, photos and music. music_ decides whether index_ points into the
// project's items or into its music, and each getter branches on it. QueryInterface hands the
// object out as IZTMediaSourceRotation, and as IZTPictureAnalysis only when analysis exists.
class MediaSource final : public IZTPictureAnalysis, public RefCount<MediaSource> {
public:
    // The visual item at index, or with music set the music track at index.
    static ComPtr<MediaSource> Create(std::shared_ptr<const Project> project, size_t index, bool music);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return AddRefObject(); }
    ULONG Release() override { return ReleaseObject(); }

    // The ReservedN placeholders hold each real method in its numbered vtable slot (GetType in
    // slot 4, GetMotionMode in 42). Removing or reordering one would shift every later method, so
    // they stay in place and return E_NOTIMPL.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetType(_ZT_SOURCE_TYPE* pType) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* pName, BSTR* pDescriptorName) override;
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT GetCountExclusions(LONG* pCount) override;
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT Reserved20() override { return E_NOTIMPL; }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }
    HRESULT Reserved25() override { return E_NOTIMPL; }
    HRESULT GetHasSync(BOOL* pHasSync) override;
    HRESULT Reserved27() override { return E_NOTIMPL; }
    HRESULT Reserved28() override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    HRESULT Reserved30() override { return E_NOTIMPL; }
    HRESULT Reserved31() override { return E_NOTIMPL; }
    HRESULT Reserved32() override { return E_NOTIMPL; }
    HRESULT GetRotation(double* pDegrees) override;
    HRESULT Reserved34() override { return E_NOTIMPL; }
    HRESULT Reserved35() override { return E_NOTIMPL; }
    HRESULT Reserved36() override { return E_NOTIMPL; }
    HRESULT Reserved37() override { return E_NOTIMPL; }
    HRESULT GetRectCount(LONG* pCount, LONG mode) override;
    HRESULT GetRect(LONG index, float* pLeft, float* pTop, float* pRight, float* pBottom, LONGLONG* pTime,
                    LONG mode) override;
    HRESULT Reserved40() override { return E_NOTIMPL; }
    HRESULT Reserved41() override { return E_NOTIMPL; }
    HRESULT GetMotionMode(LONG* pMode) override;

private:
    friend class RefCount<MediaSource>;
    // index must lie within the project's items, or within its music when music is set; nothing
    // here checks it.
    MediaSource(std::shared_ptr<const Project> project, size_t index, bool music)
        : project_(std::move(project)), index_(index), music_(music) {}
    ~MediaSource() = default;
    // Null for music, which is how the analysis paths turn music sources away. GetType, GetName
    // and the other getters dereference it only after testing music_.
    const VisualItem* Visual() const { return music_ ? nullptr : &project_->items[index_]; }
    const std::vector<PictureRect>* RectsOf(LONG mode) const;

    // A shared pointer to a const project: sources only read it, and each source keeps it alive.
    std::shared_ptr<const Project> project_;
    size_t index_;
    // Fixed at construction; it decides which project list index_ refers to.
    bool music_;
};

} // namespace host
