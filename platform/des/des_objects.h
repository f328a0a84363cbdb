// The stand-in's object model behind the timeline interfaces: it records what it is told and answers
// the queries; it renders nothing. Tests and the XML writer read the recorded tree through these classes
// (AsDesNode / AsDesTimeline / AsDesPropertySetter turn an interface pointer into its object).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/des/des.h"

// One recorded property value; owns its VARIANT.
struct DesValue {
    // Deep-copies value with VariantCopy and throws std::bad_alloc when that fails, so code
    // creating values must catch it.
    DesValue(const VARIANT& value, REFERENCE_TIME time, DWORD interpolation);
    DesValue(const DesValue& o);
    // Replaces the held VARIANT with a copy of the one in o; assigning a value to itself changes
    // nothing.
    DesValue& operator=(const DesValue& o);
    ~DesValue();

    // Owned by this value and cleared in the destructor.
    VARIANT v;
    // The time passed with the value, kept unchanged in REFERENCE_TIME units.
    REFERENCE_TIME rt;
    // The interpolation code passed with the value, kept without checking.
    DWORD dwInterp;
};

// One AddProp call: the parameter name and its values in the order they were passed.
struct DesProperty {
    // Empty when the parameter had no name.
    std::wstring name;
    std::vector<DesValue> values;
};

// Records properties in memory through AddProp and gives them back through Properties();
// ClearProps empties the record.
class DesPropertySetter final : public IPropertySetter {
public:
    // Every AddProp in call order, duplicates of a name kept.
    const std::vector<DesProperty>& Properties() const { return props_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // The count starts at zero, so whoever creates the object must AddRef it before handing it
    // out, as the creation function registered in RegisterDesClasses does.
    ULONG AddRef() override { return ++refs_; }
    // Deletes the object when the count drops to zero.
    ULONG Release() override;

    HRESULT LoadXML(IUnknown*) override { return E_NOTIMPL; }
    HRESULT PrintXML(char*, int, int*, int) override { return E_NOTIMPL; }
    HRESULT CloneProps(IPropertySetter**, REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT AddProp(DEXTER_PARAM param, DEXTER_VALUE* values) override;
    HRESULT GetProps(LONG*, DEXTER_PARAM**, DEXTER_VALUE**) override { return E_NOTIMPL; }
    HRESULT FreeProps(LONG, DEXTER_PARAM*, DEXTER_VALUE*) override { return E_NOTIMPL; }
    // Destroys every recorded property, which clears each owned VARIANT.
    HRESULT ClearProps() override {
        props_.clear();
        return S_OK;
    }
    HRESULT SaveToBlob(LONG*, BYTE**) override { return E_NOTIMPL; }
    HRESULT LoadFromBlob(LONG, BYTE*) override { return E_NOTIMPL; }
    HRESULT SetProps(IUnknown*, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT PrintXMLW(wchar_t*, int, int*, int) override { return E_NOTIMPL; }

private:
    // Atomic so concurrent AddRef and Release calls keep an exact count.
    std::atomic<ULONG> refs_{0};
    // One entry per successful AddProp, in call order.
    std::vector<DesProperty> props_;
};

// A node of any major type; it answers the interfaces its type has.
class DesNode final : public IAMTimelineObj,
                      public IAMTimelineGroup,
                      public IAMTimelineComp,
                      public IAMTimelineTrack,
                      public IAMTimelineSrc,
                      public IAMTimelineEffectable,
                      public IAMTimelineEffect,
                      public IAMTimelineTransable,
                      public IAMTimelineTrans,
                      public IAMTimelineVirtualTrack {
public:
    // Creates an unattached node of the given type with a reference count of zero.
    explicit DesNode(TIMELINE_MAJOR_TYPE type);
    // Frees the media type and detaches, without deleting, any child that is still alive.
    ~DesNode();
    // Not copyable: nodes are identified by address in parent lists and parent pointers, and each
    // owns its media type.
    DesNode(const DesNode&) = delete;
    DesNode& operator=(const DesNode&) = delete;

    // What was recorded.
    TIMELINE_MAJOR_TYPE type;
    // Timeline position in 100-nanosecond units; SetStartStop and SetStartStop2 keep stop at or
    // after start, but direct writes to these fields are not checked.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Whatever SetPropertySetter was given, possibly null or an implementation other than
    // DesPropertySetter.
    ComPtr<IPropertySetter> setter;
    // True once a sub-object CLSID has been set; subObject is meaningful only then.
    bool hasSubObject = false;
    GUID subObject{};
    // Recorded by SetUserID as given.
    LONG userId = 0;
    // Set by SetMediaName; a null BSTR there becomes an empty name.
    BStr mediaName;
    // True once SetMediaTimes has run; mediaStart and mediaStop are meaningful only then and are
    // not checked for order.
    bool hasMediaTimes = false;
    REFERENCE_TIME mediaStart = 0;
    REFERENCE_TIME mediaStop = 0;
    // Stretch mode as given to SetStretchMode, not validated, starting at RESIZEF_STRETCH.
    int stretchMode = RESIZEF_STRETCH;
    // Recorded by SetSwapInputs and returned by GetSwapInputs.
    BOOL swapInputs = FALSE;
    // Owned by the node: reset in the constructor, replaced whole by SetMediaType and freed in the
    // destructor.
    AM_MEDIA_TYPE mediaType{};
    // Group output frame rate, 15 until SetOutputFPS stores a value, which is not range-checked.
    double outputFps = 15.0;
    // Recorded by SetPreviewMode.
    BOOL previewMode = FALSE;
    // Output buffering amount, 30 until set; bufferingSet tells an explicit 30 apart from the
    // default.
    int outputBuffering = 30;
    bool bufferingSet = false;
    // Children in priority order: layers (tracks and composites), sources, effects, transitions.
    std::vector<ComPtr<DesNode>> layers;
    // Filled by SrcAdd in call order, not sorted by time.
    std::vector<ComPtr<DesNode>> sources;
    // Ordered by the priority given to EffectInsBefore, so an effect's index is its priority.
    std::vector<ComPtr<DesNode>> effects;
    // Filled by TransAdd in call order.
    std::vector<ComPtr<DesNode>> transitions;
    // Set when a parent list takes the node and cleared by the parent's destructor; while it is
    // non-null, VTrackInsBefore, SrcAdd, EffectInsBefore and TransAdd refuse the node.
    DesNode* parent = nullptr; // no reference: the parent holds the child
    // Set by DesTimeline::AddGroup so a group can join a timeline only once; it is independent of
    // parent.
    bool isGroupOfTimeline = false;

    // The recorded properties, or null when no setter is attached.
    const std::vector<DesProperty>* Properties() const;
    // Index of this node among its parent's layers or effects; -1 when not attached there.
    LONG Priority() const;

    // IUnknown (one object: every interface shares the count)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // Starts at zero; the handoff in CreateEmptyNode takes the first reference.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    // IAMTimelineObj
    HRESULT GetStartStop(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    // Reports both times in seconds, dividing by ten million.
    HRESULT GetStartStop2(REFTIME* start, REFTIME* stop) override;
    HRESULT FixTimes(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT FixTimes2(REFTIME*, REFTIME*) override { return E_NOTIMPL; }
    HRESULT SetStartStop(REFERENCE_TIME start, REFERENCE_TIME stop) override;
    // Rejects NaN and infinite seconds, then rounds each time to the nearest unit before the order
    // check.
    HRESULT SetStartStop2(REFTIME start, REFTIME stop) override;
    HRESULT GetPropertySetter(IPropertySetter**) override { return E_NOTIMPL; }
    // A null setter detaches the current one.
    HRESULT SetPropertySetter(IPropertySetter* setter) override;
    HRESULT GetSubObject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetSubObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetSubObjectGUID(GUID clsid) override;
    // Parses the string with CLSIDFromString; a string that does not parse leaves the current
    // value.
    HRESULT SetSubObjectGUIDB(BSTR clsid) override;
    HRESULT GetSubObjectGUID(GUID* clsid) override;
    // Allocates a new BSTR holding the braced GUID, which the caller must free.
    HRESULT GetSubObjectGUIDB(BSTR* clsid) override;
    HRESULT GetSubObjectLoaded(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE*) override { return E_NOTIMPL; }
    HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE) override { return E_NOTIMPL; }
    HRESULT GetUserID(LONG*) override { return E_NOTIMPL; }
    HRESULT SetUserID(LONG id) override;
    HRESULT GetGenID(LONG*) override { return E_NOTIMPL; }
    HRESULT GetUserName(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetUserName(BSTR) override { return E_NOTIMPL; }
    HRESULT GetUserData(BYTE*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetUserData(BYTE*, LONG) override { return E_NOTIMPL; }
    HRESULT GetMuted(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetMuted(BOOL) override { return E_NOTIMPL; }
    HRESULT GetLocked(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLocked(BOOL) override { return E_NOTIMPL; }
    HRESULT GetDirtyRange(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetDirtyRange2(REFTIME*, REFTIME*) override { return E_NOTIMPL; }
    HRESULT SetDirtyRange(REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT SetDirtyRange2(REFTIME, REFTIME) override { return E_NOTIMPL; }
    HRESULT ClearDirty() override { return E_NOTIMPL; }
    HRESULT Remove() override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
    HRESULT GetTimelineNoRef(IAMTimeline**) override { return E_NOTIMPL; }
    HRESULT GetGroupIBelongTo(IAMTimelineGroup**) override { return E_NOTIMPL; }
    HRESULT GetEmbedDepth(LONG*) override { return E_NOTIMPL; }

    // IAMTimelineGroup
    HRESULT SetTimeline(IAMTimeline*) override { return E_NOTIMPL; }
    HRESULT GetTimeline(IAMTimeline**) override { return E_NOTIMPL; }
    // Index among the parent's layers, else among its effects, else -1; EffectGetPriority and
    // TrackGetPriority answer the same.
    HRESULT GetPriority(LONG* priority) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE* mt) override;
    // Takes its own copy of mt; on failure the stored type is unchanged.
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT SetOutputFPS(double fps) override;
    HRESULT GetOutputFPS(double* fps) override;
    HRESULT SetGroupName(BSTR) override { return E_NOTIMPL; }
    HRESULT GetGroupName(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetPreviewMode(BOOL preview) override;
    HRESULT GetPreviewMode(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetMediaTypeForVB(LONG) override { return E_NOTIMPL; }
    HRESULT GetOutputBuffering(int*) override { return E_NOTIMPL; }
    // Stores the value and marks buffering as set.
    HRESULT SetOutputBuffering(int buffer) override;
    HRESULT SetSmartRecompressFormat(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSmartRecompressFormat(LONG**) override { return E_NOTIMPL; }
    HRESULT IsSmartRecompressFormatSet(BOOL*) override { return E_NOTIMPL; }
    HRESULT IsRecompressFormatDirty(BOOL*) override { return E_NOTIMPL; }
    HRESULT ClearRecompressFormatDirty() override { return E_NOTIMPL; }
    HRESULT SetRecompFormatFromSource(IAMTimelineSrc*) override { return E_NOTIMPL; }

    // IAMTimelineComp
    HRESULT VTrackInsBefore(IAMTimelineObj* layer, LONG priority) override;
    HRESULT VTrackSwapPriorities(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT VTrackGetCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetVTrack(IAMTimelineObj**, LONG) override { return E_NOTIMPL; }
    // Counts over the flattened list CollectLayers builds: count holds entries of the type other
    // than this node, countWithComps every entry including composites and this node.
    HRESULT GetCountOfType(LONG* count, LONG* countWithComps, TIMELINE_MAJOR_TYPE type) override;
    // Returns the entry at index which of that same flattened list, with a new reference.
    HRESULT GetRecursiveLayerOfType(IAMTimelineObj** layer, LONG which, TIMELINE_MAJOR_TYPE type) override;
    HRESULT GetRecursiveLayerOfTypeI(IAMTimelineObj**, LONG*, TIMELINE_MAJOR_TYPE) override {
        return E_NOTIMPL;
    }
    // Walks direct layers only: a null layer gives the first, and the last layer gives S_FALSE.
    HRESULT GetNextVTrack(IAMTimelineObj* layer, IAMTimelineObj** next) override;

    // IAMTimelineTrack
    HRESULT SrcAdd(IAMTimelineObj* source) override;
    HRESULT GetNextSrc(IAMTimelineObj**, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetNextSrc2(IAMTimelineObj**, REFTIME*) override { return E_NOTIMPL; }
    HRESULT MoveEverythingBy(REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT MoveEverythingBy2(REFTIME, REFTIME) override { return E_NOTIMPL; }
    HRESULT GetSourcesCount(LONG*) override { return E_NOTIMPL; }
    HRESULT AreYouBlank(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSrcAtTime(IAMTimelineObj**, REFERENCE_TIME, LONG) override { return E_NOTIMPL; }
    HRESULT GetSrcAtTime2(IAMTimelineObj**, REFTIME, LONG) override { return E_NOTIMPL; }
    HRESULT InsertSpace(REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT InsertSpace2(REFTIME, REFTIME) override { return E_NOTIMPL; }
    HRESULT ZeroBetween(REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT ZeroBetween2(REFTIME, REFTIME) override { return E_NOTIMPL; }
    HRESULT GetNextSrcEx(IAMTimelineObj*, IAMTimelineObj**) override { return E_NOTIMPL; }

    // IAMTimelineSrc
    HRESULT GetMediaTimes(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetMediaTimes2(REFTIME*, REFTIME*) override { return E_NOTIMPL; }
    HRESULT ModifyStopTime(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT ModifyStopTime2(REFTIME) override { return E_NOTIMPL; }
    HRESULT FixMediaTimes(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT FixMediaTimes2(REFTIME*, REFTIME*) override { return E_NOTIMPL; }
    // Stores both times and sets hasMediaTimes.
    HRESULT SetMediaTimes(REFERENCE_TIME start, REFERENCE_TIME stop) override;
    HRESULT SetMediaTimes2(REFTIME, REFTIME) override { return E_NOTIMPL; }
    HRESULT SetMediaLength(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT SetMediaLength2(REFTIME) override { return E_NOTIMPL; }
    HRESULT GetMediaLength(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetMediaLength2(REFTIME*) override { return E_NOTIMPL; }
    HRESULT GetMediaName(BSTR*) override { return E_NOTIMPL; }
    // Keeps its own copy of name, up to SysStringLen characters.
    HRESULT SetMediaName(BSTR name) override;
    HRESULT SpliceWithNext(IAMTimelineObj*) override { return E_NOTIMPL; }
    HRESULT GetStreamNumber(LONG*) override { return E_NOTIMPL; }
    HRESULT SetStreamNumber(LONG) override { return E_NOTIMPL; }
    HRESULT IsNormalRate(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetDefaultFPS(double*) override { return E_NOTIMPL; }
    HRESULT SetDefaultFPS(double) override { return E_NOTIMPL; }
    HRESULT GetStretchMode(int*) override { return E_NOTIMPL; }
    // Stores mode without checking it.
    HRESULT SetStretchMode(int mode) override;

    // IAMTimelineEffectable
    HRESULT EffectInsBefore(IAMTimelineObj* effect, LONG priority) override;
    HRESULT EffectSwapPriorities(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT EffectGetCount(LONG*) override { return E_NOTIMPL; }
    // Returns the effect at index which with a new reference; an index out of range gives
    // E_INVALIDARG.
    HRESULT GetEffect(IAMTimelineObj** effect, LONG which) override;

    // IAMTimelineEffect
    HRESULT EffectGetPriority(LONG* priority) override;

    // IAMTimelineTransable
    HRESULT TransAdd(IAMTimelineObj* transition) override;
    HRESULT TransGetCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetNextTrans(IAMTimelineObj**, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetNextTrans2(IAMTimelineObj**, REFTIME*) override { return E_NOTIMPL; }
    HRESULT GetTransAtTime(IAMTimelineObj**, REFERENCE_TIME, LONG) override { return E_NOTIMPL; }
    HRESULT GetTransAtTime2(IAMTimelineObj**, REFTIME, LONG) override { return E_NOTIMPL; }

    // IAMTimelineTrans
    HRESULT GetCutPoint(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetCutPoint2(REFTIME*) override { return E_NOTIMPL; }
    HRESULT SetCutPoint(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT SetCutPoint2(REFTIME) override { return E_NOTIMPL; }
    HRESULT GetSwapInputs(BOOL* swap) override;
    HRESULT SetSwapInputs(BOOL swap) override;
    HRESULT GetCutsOnly(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCutsOnly(BOOL) override { return E_NOTIMPL; }

    // IAMTimelineVirtualTrack
    HRESULT TrackGetPriority(LONG* priority) override;
    HRESULT SetTrackDirty() override { return E_NOTIMPL; }

private:
    bool IsLayerHolder() const {
        return type == TIMELINE_MAJOR_TYPE_GROUP || type == TIMELINE_MAJOR_TYPE_COMPOSITE;
    }
    // Appends matching layers below this node depth first, each composite after its own layers,
    // then this node itself.
    void CollectLayers(std::vector<DesNode*>& out, TIMELINE_MAJOR_TYPE type);

    // Atomic count, starting at zero.
    std::atomic<ULONG> refs_{0};
};

// Creates nodes and holds the top-level groups; GetDuration measures across those groups.
class DesTimeline final : public IAMTimeline {
public:
    // Stored by SetDefaultFPS without validation.
    double defaultFps = 15.0;
    // Groups in AddGroup call order; GetGroup indexes this list.
    std::vector<ComPtr<DesNode>> groups;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // Starts at zero like the other objects here; the registered creation function takes the first
    // reference.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    // Accepts composite, track, source, transition, effect and group; the caller receives the only
    // reference to the new node.
    HRESULT CreateEmptyNode(IAMTimelineObj** node, TIMELINE_MAJOR_TYPE type) override;
    // Accepts only a group node not yet added to any timeline.
    HRESULT AddGroup(IAMTimelineObj* group) override;
    HRESULT RemGroupFromList(IAMTimelineObj*) override { return E_NOTIMPL; }
    // Returns the group at index which with a new reference.
    HRESULT GetGroup(IAMTimelineObj** group, LONG which) override;
    HRESULT GetGroupCount(LONG*) override { return E_NOTIMPL; }
    HRESULT ClearAllGroups() override { return E_NOTIMPL; }
    HRESULT GetInsertMode(LONG*) override { return E_NOTIMPL; }
    HRESULT SetInsertMode(LONG) override { return E_NOTIMPL; }
    HRESULT EnableTransitions(BOOL) override { return E_NOTIMPL; }
    HRESULT TransitionsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT EnableEffects(BOOL) override { return E_NOTIMPL; }
    HRESULT EffectsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetInterestRange(REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
    // Where the last clip, effect or transition of any group ends.
    HRESULT GetDuration(REFERENCE_TIME* duration) override;
    HRESULT GetDuration2(double*) override { return E_NOTIMPL; }
    // Stores fps in defaultFps.
    HRESULT SetDefaultFPS(double fps) override;
    HRESULT GetDefaultFPS(double*) override { return E_NOTIMPL; }
    HRESULT IsDirty(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetDirtyRange(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetCountOfType(LONG, LONG*, LONG*, TIMELINE_MAJOR_TYPE) override { return E_NOTIMPL; }
    HRESULT ValidateSourceNames(LONG, IMediaLocator*, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT SetDefaultTransition(GUID*) override { return E_NOTIMPL; }
    HRESULT GetDefaultTransition(GUID*) override { return E_NOTIMPL; }
    HRESULT SetDefaultEffect(GUID*) override { return E_NOTIMPL; }
    HRESULT GetDefaultEffect(GUID*) override { return E_NOTIMPL; }
    HRESULT SetDefaultTransitionB(BSTR) override { return E_NOTIMPL; }
    HRESULT GetDefaultTransitionB(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetDefaultEffectB(BSTR) override { return E_NOTIMPL; }
    HRESULT GetDefaultEffectB(BSTR*) override { return E_NOTIMPL; }

private:
    // Atomic reference count, starting at zero.
    std::atomic<ULONG> refs_{0};
};

// The stand-in object behind an interface pointer, or null when it is not one of ours.
DesNode* AsDesNode(IUnknown* p);
// Same conversion for timeline objects.
DesTimeline* AsDesTimeline(IUnknown* p);
// Same conversion for property setters; DesNode::Properties() uses it to read a node's setter.
DesPropertySetter* AsDesPropertySetter(IUnknown* p);
