// The interfaces of a style's text object (title and closing credits): IZTText and IZTText2, with the
// duration record, the parameter-type bits, the animation bits and the background kinds.
#pragma once

#include "api/zt_formats.h"
#include "platform/com/unknown.h"

struct IAMTimeline;

// Timing of a title or credits, in seconds.
#pragma pack(push, 4)
struct _ZT_TEXT_DURATION {
    // The nine floats are packed at 4-byte alignment with no padding, so the record is 36 bytes
    // and travels whole by value through SetTextDurations.
    float ctIntroStart;
    float ctIntroDuration;
    float ctIntroLogoDuration;
    float ctLogoFadeIn;
    float ctIntroDissolveDuration;
    float ctClosingDuration;
    float ctLogoFadeOut;
    float ctClosingLogoDuration;
    float ctClosingDissolveDuration;
};
#pragma pack(pop)

// Parameter-type bits (dwType) of SetParamType/GetParamType.
inline constexpr ULONG ZT_TEXT_PARAM_USER_STRING = 0x1;
// Each parameter-type bit sits in its own hex digit or bit position, so several can be ORed into
// one dwType.
inline constexpr ULONG ZT_TEXT_PARAM_USER_FONT = 0x10;
inline constexpr ULONG ZT_TEXT_PARAM_USER_COLOR = 0x100;
inline constexpr ULONG ZT_TEXT_PARAM_USER_BKCOLOR = 0x1000;
inline constexpr ULONG ZT_TEXT_PARAM_USER_IMAGE = 0x2000;
inline constexpr ULONG ZT_TEXT_PARAM_USER_VIDEO = 0x4000;
inline constexpr ULONG ZT_TEXT_PARAM_TITLE = 0x10000;
inline constexpr ULONG ZT_TEXT_PARAM_CREDITS = 0x20000;
inline constexpr ULONG ZT_TEXT_PARAM_USER_DURATIONS = 0x100000;
// This is the OR of all nine bits above: 0x1 | 0x10 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0x10000 |
// 0x20000 | 0x100000 = 0x137111.
inline constexpr ULONG ZT_TEXT_PARAM_ALL = 0x00137111;

// Animation bits.
inline constexpr ULONG ZT_TEXT_ANIM_FADEIN = 0x1;
// The six animation bits are the powers of two 0x1 to 0x20, so any combination fits in the low six
// bits (at most 0x3F).
inline constexpr ULONG ZT_TEXT_ANIM_FADEOUT = 0x2;
inline constexpr ULONG ZT_TEXT_ANIM_ZOOMIN = 0x4;
inline constexpr ULONG ZT_TEXT_ANIM_ZOOMOUT = 0x8;
inline constexpr ULONG ZT_TEXT_ANIM_TYPEWRITER = 0x10;
inline constexpr ULONG ZT_TEXT_ANIM_COLORREVERSE = 0x20;

// Background kinds.
inline constexpr LONG ZT_TEXT_BG_COLOR = 100;
// Background kinds step by 100 and are not powers of two, so they are distinct values rather than
// a combinable mask.
inline constexpr LONG ZT_TEXT_BG_IMAGE = 200;
inline constexpr LONG ZT_TEXT_BG_VIDEO = 300;
inline constexpr LONG ZT_TEXT_BG_ZIM = 400;
inline constexpr LONG ZT_TEXT_BG_FX = 500;

// The second component category, under which the text classes register.
inline constexpr CATID CATID_ZeltoTextObjects = MakeGuid("{FD8ABB6D-B549-4a66-94A9-3C360CD70490}");

// IUnknown takes slots 0 to 2, so the methods run from slot 3 to slot 20 with no gap, and every
// slot is declared without Reserved placeholders.
struct IZTText : IUnknown {
    // The durations arrive as a copy of the 36-byte record, not a pointer.
    virtual HRESULT SetTextDurations(_ZT_TEXT_DURATION durations) = 0;                      // slot 3
    virtual HRESULT GetInfo(BSTR* pInternalName, BSTR* pLocalName, BSTR* pDescription) = 0; // slot 4
    virtual HRESULT SetString(BSTR textString) = 0;                                         // slot 5
    virtual HRESULT GetString(BSTR* pTextString) = 0;                                       // slot 6
    virtual HRESULT SetFont(BSTR textFont) = 0;                                             // slot 7
    virtual HRESULT GetFont(BSTR* pTextFont) = 0;                                           // slot 8
    virtual HRESULT SetColor(ULONG color) = 0;                                              // slot 9
    virtual HRESULT GetColor(ULONG* pColor) = 0;                                            // slot 10
    virtual HRESULT SetBkColor(ULONG bkColor) = 0;                                          // slot 11
    virtual HRESULT GetBkColor(ULONG* pBkColor) = 0;                                        // slot 12
    virtual HRESULT SetImage(BSTR imageFileName) = 0;                                       // slot 13
    virtual HRESULT SetVideo(BSTR videoFileName) = 0;                                       // slot 14
    // dwType is an OR of the ZT_TEXT_PARAM_ bits.
    virtual HRESULT SetParamType(ULONG dwType) = 0;                                         // slot 15
    virtual HRESULT GetParamType(ULONG* pdwType) = 0;                                       // slot 16
    virtual HRESULT GetDuration(float* pTextDur) = 0;                                       // slot 17
    virtual HRESULT ConstructText() = 0;                                                    // slot 18
    // Slot 19; it has the same signature as IZTStyle's SetTimelineFormat.
    virtual HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT videoFormat, ZT_AUDIO_FORMAT audioFormat) = 0; // 19
    // Slot 20; the timeline comes back through a pointer to pointer, and bPreview is passed as a
    // LONG.
    virtual HRESULT RenderText(IAMTimeline** ppTimeline, LONG bPreview) = 0; // slot 20
};
ZT_DEFINE_IID(IZTText, "{F7B7F728-B92A-4196-91B8-BE3A2FA42CA5}");

// This interface extends IZTText's table, so its locale methods follow at slots 21 to 23. Their
// signatures match IZTStyle's slots 10 to 12.
struct IZTText2 : IZTText {
    virtual HRESULT SetLocale(ULONG locale) = 0;                      // slot 21
    virtual HRESULT GetLocale(ULONG* pLocale) = 0;                    // slot 22
    virtual HRESULT GetLocaleList(ULONG* pLocales, UINT* pCount) = 0; // slot 23
};
ZT_DEFINE_IID(IZTText2, "{45CA8DC3-5317-4A86-8555-378819B2F1E7}");
