// DirectShow Editing Services: the timeline interfaces, in the platform's slot order, with the
// property-setter records and the class identifiers of the editing-services classes.
#pragma once

#include "platform/com/variant.h"
#include "platform/des/media_type.h"

using LONG_PTR = intptr_t;

// Node kinds for CreateEmptyNode and the type queries. Each value is a distinct bit, with 64
// unused, so kinds are told apart by a single bit test.
enum TIMELINE_MAJOR_TYPE : int32_t {
    TIMELINE_MAJOR_TYPE_COMPOSITE = 1,
    TIMELINE_MAJOR_TYPE_TRACK = 2,
    TIMELINE_MAJOR_TYPE_SOURCE = 4,
    TIMELINE_MAJOR_TYPE_TRANSITION = 8,
    TIMELINE_MAJOR_TYPE_EFFECT = 16,
    TIMELINE_MAJOR_TYPE_LOCATION = 32,
    TIMELINE_MAJOR_TYPE_GROUP = 128,
};

// Stretch modes of a source.
inline constexpr int RESIZEF_STRETCH = 0;
// Values for IAMTimelineSrc's SetStretchMode and GetStretchMode, which take an int.
inline constexpr int RESIZEF_CROP = 1;
inline constexpr int RESIZEF_PRESERVEASPECTRATIO = 2;
inline constexpr int RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX = 3;

// Interpolation of a property value from the previous one.
inline constexpr DWORD DEXTERF_JUMP = 0;
// The dwInterp of a DEXTER_VALUE takes one of these two values.
inline constexpr DWORD DEXTERF_INTERPOLATE = 1;

// Describes one property to AddProp: its name, its dispatch id, and how many DEXTER_VALUE entries
// follow in the values array.
struct DEXTER_PARAM {
    BSTR Name;
    DISPID dispID;
    LONG nValues;
};

struct DEXTER_VALUE {
    // A VARIANT, so a string or interface value is owned by the record and released with
    // VariantClear.
    VARIANT v;
    // The value's time in 100 ns units.
    REFERENCE_TIME rt;
    DWORD dwInterp;
};

struct IAMTimeline;
struct IAMTimelineObj;
struct IAMTimelineGroup;
struct IAMTimelineSrc;
struct IMediaLocator;

// Eleven methods after IUnknown take slots 3 to 13; PrintXMLW is last, after SetProps.
struct IPropertySetter : IUnknown {
    virtual HRESULT LoadXML(IUnknown* xml) = 0;
    virtual HRESULT PrintXML(char* xml, int cbXml, int* printed, int indent) = 0;
    virtual HRESULT CloneProps(IPropertySetter** setter, REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual HRESULT AddProp(DEXTER_PARAM param, DEXTER_VALUE* values) = 0;
    // Hands back arrays of count entries; FreeProps takes the same count and arrays to release
    // them.
    virtual HRESULT GetProps(LONG* count, DEXTER_PARAM** params, DEXTER_VALUE** values) = 0;
    virtual HRESULT FreeProps(LONG count, DEXTER_PARAM* params, DEXTER_VALUE* values) = 0;
    virtual HRESULT ClearProps() = 0;
    // SaveToBlob and LoadFromBlob pass the properties as a LONG size and a byte buffer.
    virtual HRESULT SaveToBlob(LONG* size, BYTE** blob) = 0;
    virtual HRESULT LoadFromBlob(LONG size, BYTE* blob) = 0;
    virtual HRESULT SetProps(IUnknown* target, REFERENCE_TIME now) = 0;
    // The wchar_t form of PrintXML; it sits at the end of the table, so adding it never moved an
    // earlier slot.
    virtual HRESULT PrintXMLW(wchar_t* xml, int cchXml, int* printed, int indent) = 0;
};
ZT_DEFINE_IID(IPropertySetter, "{AE9472BD-B0C3-11D2-8D24-00A0C9441E20}");

// Twenty-nine methods follow IUnknown, so CreateEmptyNode is slot 3 and GetDefaultEffectB is slot
// 31.
struct IAMTimeline : IUnknown {
    virtual HRESULT CreateEmptyNode(IAMTimelineObj** node, TIMELINE_MAJOR_TYPE type) = 0;
    virtual HRESULT AddGroup(IAMTimelineObj* group) = 0;
    virtual HRESULT RemGroupFromList(IAMTimelineObj* group) = 0;
    virtual HRESULT GetGroup(IAMTimelineObj** group, LONG which) = 0;
    virtual HRESULT GetGroupCount(LONG* count) = 0;
    virtual HRESULT ClearAllGroups() = 0;
    virtual HRESULT GetInsertMode(LONG* mode) = 0;
    virtual HRESULT SetInsertMode(LONG mode) = 0;
    virtual HRESULT EnableTransitions(BOOL enabled) = 0;
    virtual HRESULT TransitionsEnabled(BOOL* enabled) = 0;
    virtual HRESULT EnableEffects(BOOL enabled) = 0;
    virtual HRESULT EffectsEnabled(BOOL* enabled) = 0;
    virtual HRESULT SetInterestRange(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    // The same quantity in two units: GetDuration in 100 ns units, GetDuration2 in seconds as a
    // double, so 25000000 in the first equals 2.5 in the second.
    virtual HRESULT GetDuration(REFERENCE_TIME* duration) = 0;
    virtual HRESULT GetDuration2(double* duration) = 0;
    virtual HRESULT SetDefaultFPS(double fps) = 0;
    virtual HRESULT GetDefaultFPS(double* fps) = 0;
    virtual HRESULT IsDirty(BOOL* dirty) = 0;
    virtual HRESULT GetDirtyRange(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Takes a group index as well as a node kind; IAMTimelineComp has a form without the group.
    virtual HRESULT GetCountOfType(LONG group, LONG* count, LONG* countWithComps,
                                   TIMELINE_MAJOR_TYPE type) = 0;
    // notifyEvent is a LONG_PTR, an intptr_t, so it is as wide as a pointer on every platform.
    virtual HRESULT ValidateSourceNames(LONG flags, IMediaLocator* overrideLocator, LONG_PTR notifyEvent) = 0;
    // The default transition and effect are set and read here as a GUID pointer, and as a BSTR in
    // the B forms below.
    virtual HRESULT SetDefaultTransition(GUID* guid) = 0;
    virtual HRESULT GetDefaultTransition(GUID* guid) = 0;
    virtual HRESULT SetDefaultEffect(GUID* guid) = 0;
    virtual HRESULT GetDefaultEffect(GUID* guid) = 0;
    virtual HRESULT SetDefaultTransitionB(BSTR guid) = 0;
    virtual HRESULT GetDefaultTransitionB(BSTR* guid) = 0;
    virtual HRESULT SetDefaultEffectB(BSTR guid) = 0;
    virtual HRESULT GetDefaultEffectB(BSTR* guid) = 0;
};
ZT_DEFINE_IID(IAMTimeline, "{78530B74-61F9-11D2-8CAD-00A024580902}");

// Times come in pairs: the plain form in 100 ns REFERENCE_TIME, the 2 form in REFTIME seconds.
// SetStartStop2(1.0, 2.5) names the same span as SetStartStop(10000000, 25000000).
struct IAMTimelineObj : IUnknown {
    virtual HRESULT GetStartStop(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT GetStartStop2(REFTIME* start, REFTIME* stop) = 0;
    virtual HRESULT FixTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT FixTimes2(REFTIME* start, REFTIME* stop) = 0;
    virtual HRESULT SetStartStop(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual HRESULT SetStartStop2(REFTIME start, REFTIME stop) = 0;
    virtual HRESULT GetPropertySetter(IPropertySetter** setter) = 0;
    virtual HRESULT SetPropertySetter(IPropertySetter* setter) = 0;
    virtual HRESULT GetSubObject(IUnknown** sub) = 0;
    virtual HRESULT SetSubObject(IUnknown* sub) = 0;
    // The sub-object can be given as an object or by class id, the id either as a GUID or as a
    // BSTR.
    virtual HRESULT SetSubObjectGUID(GUID clsid) = 0;
    virtual HRESULT SetSubObjectGUIDB(BSTR clsid) = 0;
    virtual HRESULT GetSubObjectGUID(GUID* clsid) = 0;
    virtual HRESULT GetSubObjectGUIDB(BSTR* clsid) = 0;
    virtual HRESULT GetSubObjectLoaded(BOOL* loaded) = 0;
    virtual HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE* type) = 0;
    virtual HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE type) = 0;
    virtual HRESULT GetUserID(LONG* id) = 0;
    virtual HRESULT SetUserID(LONG id) = 0;
    virtual HRESULT GetGenID(LONG* id) = 0;
    virtual HRESULT GetUserName(BSTR* name) = 0;
    virtual HRESULT SetUserName(BSTR name) = 0;
    // GetUserData and SetUserData carry uninterpreted bytes with a LONG size.
    virtual HRESULT GetUserData(BYTE* data, LONG* size) = 0;
    virtual HRESULT SetUserData(BYTE* data, LONG size) = 0;
    virtual HRESULT GetMuted(BOOL* muted) = 0;
    virtual HRESULT SetMuted(BOOL muted) = 0;
    virtual HRESULT GetLocked(BOOL* locked) = 0;
    virtual HRESULT SetLocked(BOOL locked) = 0;
    virtual HRESULT GetDirtyRange(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT GetDirtyRange2(REFTIME* start, REFTIME* stop) = 0;
    virtual HRESULT SetDirtyRange(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual HRESULT SetDirtyRange2(REFTIME start, REFTIME stop) = 0;
    virtual HRESULT ClearDirty() = 0;
    virtual HRESULT Remove() = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT GetTimelineNoRef(IAMTimeline** timeline) = 0;
    virtual HRESULT GetGroupIBelongTo(IAMTimelineGroup** group) = 0;
    virtual HRESULT GetEmbedDepth(LONG* depth) = 0;
};
ZT_DEFINE_IID(IAMTimelineObj, "{78530B77-61F9-11D2-8CAD-00A024580902}");

// Twenty methods after IUnknown take slots 3 to 22.
struct IAMTimelineGroup : IUnknown {
    virtual HRESULT SetTimeline(IAMTimeline* timeline) = 0;
    virtual HRESULT GetTimeline(IAMTimeline** timeline) = 0;
    virtual HRESULT GetPriority(LONG* priority) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE* mt) = 0; // a copy the caller frees (FreeMediaType)
    // Takes the AM_MEDIA_TYPE by pointer, the counterpart of GetMediaType's caller-freed copy.
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT SetOutputFPS(double fps) = 0;
    virtual HRESULT GetOutputFPS(double* fps) = 0;
    virtual HRESULT SetGroupName(BSTR name) = 0;
    virtual HRESULT GetGroupName(BSTR* name) = 0;
    virtual HRESULT SetPreviewMode(BOOL preview) = 0;
    virtual HRESULT GetPreviewMode(BOOL* preview) = 0;
    virtual HRESULT SetMediaTypeForVB(LONG type) = 0;
    virtual HRESULT GetOutputBuffering(int* buffer) = 0;
    virtual HRESULT SetOutputBuffering(int buffer) = 0;
    virtual HRESULT SetSmartRecompressFormat(LONG* format) = 0;
    virtual HRESULT GetSmartRecompressFormat(LONG** format) = 0;
    virtual HRESULT IsSmartRecompressFormatSet(BOOL* set) = 0;
    virtual HRESULT IsRecompressFormatDirty(BOOL* dirty) = 0;
    virtual HRESULT ClearRecompressFormatDirty() = 0;
    virtual HRESULT SetRecompFormatFromSource(IAMTimelineSrc* source) = 0;
};
ZT_DEFINE_IID(IAMTimelineGroup, "{9EED4F00-B8A6-11D2-8023-00C0DF10D434}");

// Holds layers by priority: VTrackInsBefore places one, GetVTrack reads one by index and
// VTrackGetCount counts them.
struct IAMTimelineComp : IUnknown {
    // priority -1 (or past the last layer) appends the layer last.
    virtual HRESULT VTrackInsBefore(IAMTimelineObj* layer, LONG priority) = 0;
    virtual HRESULT VTrackSwapPriorities(LONG a, LONG b) = 0;
    virtual HRESULT VTrackGetCount(LONG* count) = 0;
    virtual HRESULT GetVTrack(IAMTimelineObj** layer, LONG which) = 0;
    virtual HRESULT GetCountOfType(LONG* count, LONG* countWithComps, TIMELINE_MAJOR_TYPE type) = 0;
    virtual HRESULT GetRecursiveLayerOfType(IAMTimelineObj** layer, LONG which, TIMELINE_MAJOR_TYPE type) = 0;
    virtual HRESULT GetRecursiveLayerOfTypeI(IAMTimelineObj** layer, LONG* which,
                                             TIMELINE_MAJOR_TYPE type) = 0;
    // From null gives the first direct layer; S_FALSE and null after the last.
    virtual HRESULT GetNextVTrack(IAMTimelineObj* layer, IAMTimelineObj** next) = 0;
};
ZT_DEFINE_IID(IAMTimelineComp, "{EAE58536-622E-11D2-8CAD-00A024580902}");

// The 2 forms here take REFTIME seconds in place of REFERENCE_TIME.
struct IAMTimelineTrack : IUnknown {
    virtual HRESULT SrcAdd(IAMTimelineObj* source) = 0;
    virtual HRESULT GetNextSrc(IAMTimelineObj** source, REFERENCE_TIME* inOut) = 0;
    virtual HRESULT GetNextSrc2(IAMTimelineObj** source, REFTIME* inOut) = 0;
    virtual HRESULT MoveEverythingBy(REFERENCE_TIME start, REFERENCE_TIME moveBy) = 0;
    virtual HRESULT MoveEverythingBy2(REFTIME start, REFTIME moveBy) = 0;
    virtual HRESULT GetSourcesCount(LONG* count) = 0;
    virtual HRESULT AreYouBlank(LONG* blank) = 0;
    virtual HRESULT GetSrcAtTime(IAMTimelineObj** source, REFERENCE_TIME time, LONG direction) = 0;
    virtual HRESULT GetSrcAtTime2(IAMTimelineObj** source, REFTIME time, LONG direction) = 0;
    virtual HRESULT InsertSpace(REFERENCE_TIME start, REFERENCE_TIME end) = 0;
    virtual HRESULT InsertSpace2(REFTIME start, REFTIME end) = 0;
    virtual HRESULT ZeroBetween(REFERENCE_TIME start, REFERENCE_TIME end) = 0;
    virtual HRESULT ZeroBetween2(REFTIME start, REFTIME end) = 0;
    // Steps from a given source object rather than from a time.
    virtual HRESULT GetNextSrcEx(IAMTimelineObj* last, IAMTimelineObj** next) = 0;
};
ZT_DEFINE_IID(IAMTimelineTrack, "{EAE58538-622E-11D2-8CAD-00A024580902}");

// Media times describe the source's own material, as a start and stop or as a length, each in both
// units.
struct IAMTimelineSrc : IUnknown {
    virtual HRESULT GetMediaTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT GetMediaTimes2(REFTIME* start, REFTIME* stop) = 0;
    virtual HRESULT ModifyStopTime(REFERENCE_TIME stop) = 0;
    virtual HRESULT ModifyStopTime2(REFTIME stop) = 0;
    virtual HRESULT FixMediaTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT FixMediaTimes2(REFTIME* start, REFTIME* stop) = 0;
    virtual HRESULT SetMediaTimes(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual HRESULT SetMediaTimes2(REFTIME start, REFTIME stop) = 0;
    virtual HRESULT SetMediaLength(REFERENCE_TIME length) = 0;
    virtual HRESULT SetMediaLength2(REFTIME length) = 0;
    virtual HRESULT GetMediaLength(REFERENCE_TIME* length) = 0;
    virtual HRESULT GetMediaLength2(REFTIME* length) = 0;
    virtual HRESULT GetMediaName(BSTR* name) = 0;
    virtual HRESULT SetMediaName(BSTR name) = 0;
    virtual HRESULT SpliceWithNext(IAMTimelineObj* next) = 0;
    virtual HRESULT GetStreamNumber(LONG* stream) = 0;
    virtual HRESULT SetStreamNumber(LONG stream) = 0;
    virtual HRESULT IsNormalRate(BOOL* normal) = 0;
    virtual HRESULT GetDefaultFPS(double* fps) = 0;
    virtual HRESULT SetDefaultFPS(double fps) = 0;
    // mode is one of the RESIZEF values declared above.
    virtual HRESULT GetStretchMode(int* mode) = 0;
    virtual HRESULT SetStretchMode(int mode) = 0;
};
ZT_DEFINE_IID(IAMTimelineSrc, "{78530B79-61F9-11D2-8CAD-00A024580902}");

// Effects are ordered by priority, like the layers of IAMTimelineComp.
struct IAMTimelineEffectable : IUnknown {
    // priority -1 (or past the last effect) appends the effect last.
    virtual HRESULT EffectInsBefore(IAMTimelineObj* effect, LONG priority) = 0;
    virtual HRESULT EffectSwapPriorities(LONG a, LONG b) = 0;
    virtual HRESULT EffectGetCount(LONG* count) = 0;
    virtual HRESULT GetEffect(IAMTimelineObj** effect, LONG which) = 0;
};
ZT_DEFINE_IID(IAMTimelineEffectable, "{EAE58537-622E-11D2-8CAD-00A024580902}");

// Exposes only the effect's place in that order.
struct IAMTimelineEffect : IUnknown {
    virtual HRESULT EffectGetPriority(LONG* priority) = 0;
};
ZT_DEFINE_IID(IAMTimelineEffect, "{BCE0C264-622D-11D2-8CAD-00A024580902}");

// Transitions are added with TransAdd and found again by time with GetNextTrans or GetTransAtTime.
struct IAMTimelineTransable : IUnknown {
    virtual HRESULT TransAdd(IAMTimelineObj* transition) = 0;
    virtual HRESULT TransGetCount(LONG* count) = 0;
    virtual HRESULT GetNextTrans(IAMTimelineObj** transition, REFERENCE_TIME* inOut) = 0;
    virtual HRESULT GetNextTrans2(IAMTimelineObj** transition, REFTIME* inOut) = 0;
    virtual HRESULT GetTransAtTime(IAMTimelineObj** transition, REFERENCE_TIME time, LONG direction) = 0;
    virtual HRESULT GetTransAtTime2(IAMTimelineObj** transition, REFTIME time, LONG direction) = 0;
};
ZT_DEFINE_IID(IAMTimelineTransable, "{378FA386-622E-11D2-8CAD-00A024580902}");

// The cut point is one time, in both units; the three flags are BOOLs.
struct IAMTimelineTrans : IUnknown {
    virtual HRESULT GetCutPoint(REFERENCE_TIME* time) = 0;
    virtual HRESULT GetCutPoint2(REFTIME* time) = 0;
    virtual HRESULT SetCutPoint(REFERENCE_TIME time) = 0;
    virtual HRESULT SetCutPoint2(REFTIME time) = 0;
    virtual HRESULT GetSwapInputs(BOOL* swap) = 0;
    virtual HRESULT SetSwapInputs(BOOL swap) = 0;
    virtual HRESULT GetCutsOnly(BOOL* cutsOnly) = 0;
    virtual HRESULT SetCutsOnly(BOOL cutsOnly) = 0;
};
ZT_DEFINE_IID(IAMTimelineTrans, "{BCE0C265-622D-11D2-8CAD-00A024580902}");

// Two methods after IUnknown: the layer's priority and setting it dirty.
struct IAMTimelineVirtualTrack : IUnknown {
    virtual HRESULT TrackGetPriority(LONG* priority) = 0;
    virtual HRESULT SetTrackDirty() = 0;
};
ZT_DEFINE_IID(IAMTimelineVirtualTrack, "{A8ED5F80-C2C7-11D2-8D39-00A0C9441E20}");

// The timeline class. Its identifier is one of ours: no other timeline implementation is served here.
inline constexpr CLSID CLSID_AMTimeline = MakeGuid("{5A3E1C70-8B2F-4D1E-9C61-2F7A0B4D8E11}");
// MakeGuid is usable in a constexpr initializer, so these identifiers are fixed at compile time.
inline constexpr CLSID CLSID_PropertySetter = MakeGuid("{ADF95821-DED7-11D2-ACBE-0080C75E246E}");
// Sub-objects named on nodes: the generated colour source and the audio mixer.
inline constexpr CLSID CLSID_ColorSource = MakeGuid("{0CFDD070-581A-11D2-9EE6-006008039E37}");
inline constexpr CLSID CLSID_AudMixer = MakeGuid("{036A9790-C153-11D2-9EF7-006008039E37}");
