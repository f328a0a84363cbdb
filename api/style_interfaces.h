// The interfaces a style plug-in implements for the host: IZTStyle and IZTMakeStat, with their records
// and the component category under which styles register.
#pragma once

#include "api/host_interfaces.h"
#include "api/zt_formats.h"

// The DirectShow Editing Services timeline; declared by the platform's DES layer.
struct IAMTimeline;

// Make status bits reported after a construction.
enum _ZT_ZELTO_MAKE_STATUS : int32_t {
    ZT_MAKE_ALL_OK = 1,
    ZT_MAKE_NOT_ALL_IMAGES = 2,
    ZT_MAKE_NOT_ALL_HL = 4,
    ZT_MAKE_HAD2REPEAT = 8,
    ZT_MAKE_HAD2REPEATMUSIC = 16,
};

// A style capability; the individual bits carry no names.
enum _ZT_STYLE_CAPABILITY : int32_t {};
// Every capability a style offers.
inline constexpr ULONG ZT_STYLE_CAPABILITIES_ALL = 1629;

// IZTMakeStat::GetMakeStat types.
inline constexpr LONG ZT_MAKESTAT_EFFECT_COUNT = 1;
inline constexpr LONG ZT_MAKESTAT_TRANSITION_COUNT = 2;

// The component category "Zelto Styles" under which every style class registers.
inline constexpr CATID CATID_ZeltoStyles = MakeGuid("{390F9E99-171D-4A3B-A185-A0E495BA86D0}");

struct IZTStyle : IUnknown {
    virtual HRESULT Initialize() = 0;                                                                // slot 3
    virtual HRESULT UpdateStyleData(IZTAppInfo* pAppInfo) = 0;                                       // slot 4
    virtual HRESULT GetDurations(float* pMinDur, float* pMaxDur, float* pDefaultDur) = 0;            // slot 5
    virtual HRESULT ConstructZelto(IZTAppInfo* pAppInfo, IAMTimeline* pTimeline) = 0;                // slot 6
    virtual HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) = 0; // 7
    virtual HRESULT ProcessZeltoTimeLine(IZTAppInfo* pAppInfo, IAMTimeline** ppTimeline,
                                         LONG* pPreview) = 0;              // 8
    virtual HRESULT GetPostMakeStatus(_ZT_ZELTO_MAKE_STATUS* pZTStat) = 0; // slot 9
    virtual HRESULT SetLocale(ULONG locale) = 0;                           // slot 10
    virtual HRESULT GetLocale(ULONG* pLocale) = 0;                         // slot 11
    virtual HRESULT GetLocaleList(ULONG* pLocales, UINT* pCount) = 0;      // slot 12
    virtual HRESULT GetStyleDetails(UINT* pStyleID, BSTR* pInternalName, BSTR* pLocName, BSTR* pLocDesc,
                                    BSTR* pIconPath, BSTR* pSampleZeltoPath) = 0;   // slot 13
    virtual HRESULT GetDefaultText(BSTR* pTitleIntName, BSTR* pCreditsIntName) = 0; // slot 14
    virtual HRESULT GetCapabilities(ULONG* pCapabilities) = 0;                      // slot 15
    virtual HRESULT GetCapabilityParam(_ZT_STYLE_CAPABILITY capability, double* pParam1,
                                       double* pParam2) = 0;          // 16
    virtual HRESULT GetDataDllVersion(LONG* pVersion) = 0;            // slot 17
    virtual HRESULT GetShuffle(double* pShuffle) = 0;                 // slot 18
    virtual HRESULT Advise(IZTStyleEvent* pSink, ULONG* pCookie) = 0; // slot 19
    virtual HRESULT UnAdvise(ULONG cookie) = 0;                       // slot 20
    virtual HRESULT CancelConstruction() = 0;                         // slot 21
};
ZT_DEFINE_IID(IZTStyle, "{28122E12-6C9A-46DF-BE10-940E21A12237}");

struct IZTMakeStat : IUnknown {
    virtual HRESULT GetMakeStat(LONG type, double* pValue, LONG reserved) = 0; // slot 3
};
ZT_DEFINE_IID(IZTMakeStat, "{F19E331C-8097-4049-94D1-6F973A89DA4B}");
