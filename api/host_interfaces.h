// The host application's COM interfaces: application info, user preferences, the source collection,
// the media sources and their picture analysis, the media data that hands out the analysis objects,
// and the progress event sink. Methods stand in slot order; slots that no style calls are held by
// Reserved<slot> placeholders so the slot numbers stay true.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IZTMediaData;
struct IZTMediaSource;

// Kinds of user sources; the collection takes a mask of them.
enum _ZT_SOURCE_TYPE : int32_t {
    ZT_SOURCE_TYPE_VIDEO = 0x1,
    ZT_SOURCE_TYPE_IMAGE = 0x2,
    ZT_SOURCE_TYPE_MUSIC = 0x4,
};
constexpr _ZT_SOURCE_TYPE operator|(_ZT_SOURCE_TYPE a, _ZT_SOURCE_TYPE b) {
    return static_cast<_ZT_SOURCE_TYPE>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

// Picture motion modes reported by IZTPictureAnalysis::GetMotionMode.
inline constexpr LONG ZT_MOTION_MODE_REGION = 0;
inline constexpr LONG ZT_MOTION_MODE_KEYFRAMES = 3;

struct IZTAppInfo : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetRefMusicDuration(float* pSeconds) = 0;     // slot 6
    virtual HRESULT GetRefVideoDuration(float* pSeconds) = 0;     // slot 7
    virtual HRESULT GetMediaData(IZTMediaData** ppMediaData) = 0; // slot 8
};
ZT_DEFINE_IID(IZTAppInfo, "{0A849838-8CB2-43E2-89F7-482FEE1A87AA}");

struct IZTUserPrefs : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetRequestedDuration(float* pSeconds) = 0; // slot 6
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT GetShuffleLevel(double* pLevel) = 0; // slot 10
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT GetRandomSeed(ULONG* pSeed) = 0; // slot 12
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT GetUserPrefFlags(ULONG* pFlags) = 0; // slot 17
};
ZT_DEFINE_IID(IZTUserPrefs, "{0BB6A045-6B58-41F1-BAD2-9D73FB74E506}");

// The user's sources. Indices count only the sources that match the mask, in the collection's order;
// under mask VIDEO | IMAGE that numbering is the video data's item numbering.
struct IZTSourceCollection : IUnknown {
    virtual HRESULT GetSourceCount(_ZT_SOURCE_TYPE mask, LONG* pCount) = 0;                     // slot 3
    virtual HRESULT GetSource(_ZT_SOURCE_TYPE mask, LONG index, IZTMediaSource** ppSource) = 0; // slot 4
};
ZT_DEFINE_IID(IZTSourceCollection, "{B0440532-A8C6-48B3-89AF-CC808A68150A}");

struct IZTMediaSource : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetType(_ZT_SOURCE_TYPE* pType) = 0; // slot 4
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    // Either pointer may be null; each non-null one receives a new BSTR owned by the caller.
    virtual HRESULT GetName(BSTR* pName, BSTR* pDescriptorName) = 0; // slot 8
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT GetCountExclusions(LONG* pCount) = 0; // slot 18
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    virtual HRESULT Reserved24() = 0;
    virtual HRESULT Reserved25() = 0;
    virtual HRESULT GetHasSync(BOOL* pHasSync) = 0; // slot 26
    virtual HRESULT Reserved27() = 0;
    virtual HRESULT Reserved28() = 0;
    virtual HRESULT Reserved29() = 0;
    virtual HRESULT Reserved30() = 0;
    virtual HRESULT Reserved31() = 0;
    virtual HRESULT Reserved32() = 0;
};
ZT_DEFINE_IID(IZTMediaSource, "{EE83A5C6-EAE2-4D64-8D3F-A14943B06777}");

// Extends a source's table by its rotation.
struct IZTMediaSourceRotation : IZTMediaSource {
    virtual HRESULT GetRotation(double* pDegrees) = 0; // slot 33
};
ZT_DEFINE_IID(IZTMediaSourceRotation, "{EE83A5C7-EAE2-4D64-8D3F-A14943B06777}");

// Extends a picture source's table by its motion analysis: keyframe rectangles or a region of
// interest, each rectangle in fractions of the picture (0, 0, 1, 1 being the whole picture).
struct IZTPictureAnalysis : IZTMediaSourceRotation {
    virtual HRESULT Reserved34() = 0;
    virtual HRESULT Reserved35() = 0;
    virtual HRESULT Reserved36() = 0;
    virtual HRESULT Reserved37() = 0;
    virtual HRESULT GetRectCount(LONG* pCount, LONG mode) = 0; // slot 38
    // pTime receives the rectangle's time stamp in 100-ns units (0 when it has none).
    virtual HRESULT GetRect(LONG index, float* pLeft, float* pTop, float* pRight, float* pBottom,
                            LONGLONG* pTime,
                            LONG mode) = 0; // slot 39
    virtual HRESULT Reserved40() = 0;
    virtual HRESULT Reserved41() = 0;
    virtual HRESULT GetMotionMode(LONG* pMode) = 0; // slot 42
};
ZT_DEFINE_IID(IZTPictureAnalysis, "{82706419-1F40-41DB-8C01-34B6352CCB99}");

// Hands out the non-COM analysis objects as pointer-sized handles. Each handle carries one reference,
// which the receiver gives back through the object's slot 1.
struct IZTMediaData : IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT GetVideoDPHandle(uintptr_t* pHandle) = 0;          // slot 10: IVideoData*
    virtual HRESULT GetMusicDPHandle(uintptr_t* pHandle) = 0;          // slot 11: IMusicData*
    virtual HRESULT GetInterfaceObjectFactory(uintptr_t* pHandle) = 0; // slot 12: IZTInterfaceObjectFactory*
};
ZT_DEFINE_IID(IZTMediaData, "{4FA19B92-4649-4F45-B9DA-911270795356}");

// Progress sink: the first argument carries the progress, the second the total.
struct IZTStyleEvent : IUnknown {
    virtual HRESULT Fire(LONG eventID, LONG progress) = 0; // slot 3
};
ZT_DEFINE_IID(IZTStyleEvent, "{BD15D0EC-941D-4F3F-B283-EDDAE02E8983}");
