/*
 * Answers a source's getters by reading the project entry at index_: from items for a visual
 * source, from music for a music one. Names come back as newly allocated BSTRs converted from
 * UTF-8. Analysis rectangles are chosen by motion mode. A music source reports no sync, zero
 * rotation and no rectangles.
 */
#include "host/media_source.h"

#include <filesystem>

#include "platform/com/bstr.h"
#include "platform/win32/code_page.h"

namespace host {
namespace {

// A new BSTR holding UTF-8 text; null when it cannot be made.
BSTR WideCopy(const std::string& text) {
    // Empty text is handled on its own because MultiByteToWideChar returns 0 for zero input, which
    // would otherwise read as a failure.
    if (text.empty()) {
        return SysAllocString(L"");
    }
    // The first call only measures the UTF-16 length; the second writes into a BSTR of exactly
    // that length.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        return nullptr;
    }
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b != nullptr) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), b, n);
    }
    return b;
}

} // namespace

ComPtr<MediaSource> MediaSource::Create(std::shared_ptr<const Project> project, size_t index, bool music) {
    ComPtr<MediaSource> p;
    p.Attach(new MediaSource(std::move(project), index, music));
    return p;
}

HRESULT MediaSource::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // All three identities give the same IZTMediaSourceRotation pointer. IZTPictureAnalysis is
    // given only for a visual item that has analysis, so music and unanalysed items get
    // E_NOINTERFACE.
    if (riid == IID_IUnknown || riid == IID_IZTMediaSource || riid == IID_IZTMediaSourceRotation) {
        *ppv = static_cast<IZTMediaSourceRotation*>(this);
    } else if (riid == IID_IZTPictureAnalysis && Visual() != nullptr && Visual()->analysis) {
        *ppv = static_cast<IZTPictureAnalysis*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT MediaSource::GetType(_ZT_SOURCE_TYPE* pType) {
    if (pType == nullptr) {
        return E_POINTER;
    }
    *pType = music_                ? ZT_SOURCE_TYPE_MUSIC
             : Visual()->IsVideo() ? ZT_SOURCE_TYPE_VIDEO
                                   : ZT_SOURCE_TYPE_IMAGE;
    return S_OK;
}

HRESULT MediaSource::GetName(BSTR* pName, BSTR* pDescriptorName) {
    // Both names come from one path, once whole and once as its last component; for example,
    // "clips/a.mp4" gives "clips/a.mp4" and "a.mp4".
    const std::string& path = music_ ? project_->music[index_].path : Visual()->path;
    BStr name, descriptor;
    if (pName != nullptr) {
        name.Attach(WideCopy(path));
        if (name.IsNull()) {
            return E_OUTOFMEMORY;
        }
    }
    if (pDescriptorName != nullptr) {
        descriptor.Attach(WideCopy(std::filesystem::path(path).filename().string()));
        if (descriptor.IsNull()) {
            return E_OUTOFMEMORY;
        }
    }
    // Both strings are made before either is handed out. On E_OUTOFMEMORY nothing has been written
    // to the caller, and the BStr holders free what was made. With both pointers null the call
    // still succeeds.
    if (pName != nullptr) {
        *pName = name.Detach();
    }
    if (pDescriptorName != nullptr) {
        *pDescriptorName = descriptor.Detach();
    }
    return S_OK;
}

HRESULT MediaSource::GetCountExclusions(LONG* pCount) {
    if (pCount == nullptr) {
        return E_POINTER;
    }
    const auto& exclusions = music_ ? project_->music[index_].exclusions : Visual()->exclusions;
    *pCount = static_cast<LONG>(exclusions.size());
    return S_OK;
}

// A music source and a still picture always report FALSE, whatever hasSync holds.
HRESULT MediaSource::GetHasSync(BOOL* pHasSync) {
    if (pHasSync == nullptr) {
        return E_POINTER;
    }
    *pHasSync = (!music_ && Visual()->IsVideo() && Visual()->hasSync) ? TRUE : FALSE;
    return S_OK;
}

// Music has no rotation, so it reports 0.
HRESULT MediaSource::GetRotation(double* pDegrees) {
    if (pDegrees == nullptr) {
        return E_POINTER;
    }
    *pDegrees = music_ ? 0.0 : Visual()->rotation;
    return S_OK;
}

const std::vector<PictureRect>* MediaSource::RectsOf(LONG mode) const {
    const VisualItem* item = Visual();
    if (item == nullptr || !item->analysis) {
        return nullptr;
    }
    // Any other mode gives null, which GetRectCount turns into a count of 0 and GetRect into
    // E_INVALIDARG.
    if (mode == ZT_MOTION_MODE_KEYFRAMES) {
        return &item->analysis->keyframeRects;
    }
    if (mode == ZT_MOTION_MODE_REGION) {
        return &item->analysis->regionRects;
    }
    return nullptr;
}

HRESULT MediaSource::GetRectCount(LONG* pCount, LONG mode) {
    if (pCount == nullptr) {
        return E_POINTER;
    }
    const std::vector<PictureRect>* rects = RectsOf(mode);
    *pCount = rects ? static_cast<LONG>(rects->size()) : 0;
    return S_OK;
}

HRESULT MediaSource::GetRect(LONG index, float* pLeft, float* pTop, float* pRight, float* pBottom,
                             LONGLONG* pTime, LONG mode) {
    if (pLeft == nullptr || pTop == nullptr || pRight == nullptr || pBottom == nullptr) {
        return E_POINTER;
    }
    const std::vector<PictureRect>* rects = RectsOf(mode);
    if (rects == nullptr || index < 0 || static_cast<size_t>(index) >= rects->size()) {
        return E_INVALIDARG;
    }
    const PictureRect& r = (*rects)[index];
    *pLeft = r.left;
    *pTop = r.top;
    *pRight = r.right;
    *pBottom = r.bottom;
    // pTime is optional and always set to 0, since a rectangle here carries no time.
    if (pTime != nullptr) {
        *pTime = 0;
    }
    return S_OK;
}

HRESULT MediaSource::GetMotionMode(LONG* pMode) {
    if (pMode == nullptr) {
        return E_POINTER;
    }
    const VisualItem* item = Visual();
    // Unlike GetRectCount, a source without analysis fails here instead of reporting a default.
    if (item == nullptr || !item->analysis) {
        return E_FAIL;
    }
    *pMode = item->analysis->motionMode;
    return S_OK;
}

} // namespace host
