/*
 * Implements the recorded timeline object model: DesTimeline creates DesNode objects of six major
 * types and holds the top-level groups, each node keeps its settings and child lists, and
 * DesPropertySetter keeps every AddProp call with deep copies of its VARIANT values. Parents hold
 * children through ComPtr lists, and each child has a raw parent pointer back; that pointer
 * refuses a second attach, and the parent's destructor clears it. Queries walk these lists: a
 * priority is an index in a parent list, recursive layer queries flatten composites depth first,
 * and the timeline duration is the latest stop of any child below a group. Times arrive either as
 * REFERENCE_TIME units or as seconds, converted at ten million units per second.
 */
#include "platform/des/des_objects.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// REFERENCE_TIME counts 100-nanosecond units, so one second is ten million of them; both
// directions of conversion use this factor.
constexpr double kUnitsPerSecond = 10000000.0;

// Rounds to the nearest unit, halves away from zero; for example 2.25 seconds gives 22,500,000.
REFERENCE_TIME SecondsToUnits(double seconds) {
    return std::llround(seconds * kUnitsPerSecond);
}

// Hands out p as the requested interface with one added reference; callers cast to the exact
// interface first, so the stored pointer matches the IID asked for.
template <class T> HRESULT Hand(T* p, void** ppv) {
    p->AddRef();
    *ppv = p;
    return S_OK;
}

// Returns a node through its IAMTimelineObj base with a new reference owned by the caller; every
// getter that returns a child goes through here, so each returned pointer must be released.
HRESULT HandNode(DesNode* node, IAMTimelineObj** out) {
    *out = node;
    node->AddRef();
    return S_OK;
}

// Inserts node at priority (appended when -1 or past the end) and returns it.
void InsertAt(std::vector<ComPtr<DesNode>>& list, DesNode* node, LONG priority) {
    // Example: with three entries, priority 1 lands at index 1 and moves the old entries 1 and 2
    // to 2 and 3, while priority 3, -1 or -7 appends at index 3.
    if (priority < 0 || static_cast<size_t>(priority) >= list.size()) {
        list.emplace_back(node);
    } else {
        list.emplace(list.begin() + priority, node);
    }
}

// Linear search by pointer identity; -1 when the node is not in the list, which is also the answer
// for a null node since only non-null nodes are ever inserted.
LONG IndexIn(const std::vector<ComPtr<DesNode>>& list, const DesNode* node) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].Get() == node) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

} // namespace

// ---- property values and setter ----

DesValue::DesValue(const VARIANT& value, REFERENCE_TIME time, DWORD interpolation)
    : rt(time), dwInterp(interpolation) {
    // VariantInit gives VariantCopy an empty destination; a failed copy throws std::bad_alloc,
    // which AddProp turns into E_OUTOFMEMORY whatever the VARIANT error was.
    VariantInit(&v);
    if (FAILED(VariantCopy(&v, &value))) {
        throw std::bad_alloc();
    }
}

// Delegates to the main constructor, so each copy owns its own VARIANT and fails the same way.
DesValue::DesValue(const DesValue& o) : DesValue(o.v, o.rt, o.dwInterp) {}

DesValue& DesValue::operator=(const DesValue& o) {
    // The self check matters because VariantCopy clears its destination before copying, and here
    // that would also clear the source. On failure rt and dwInterp keep their old values.
    if (this != &o) {
        if (FAILED(VariantCopy(&v, &o.v))) {
            throw std::bad_alloc();
        }
        rt = o.rt;
        dwInterp = o.dwInterp;
    }
    return *this;
}

DesValue::~DesValue() {
    // Frees whatever the VARIANT owns, such as a BSTR or an interface reference.
    VariantClear(&v);
}

HRESULT DesPropertySetter::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // IUnknown and IPropertySetter resolve to the same pointer, so identity comparisons through
    // IUnknown hold.
    if (riid == IID_IUnknown || riid == IID_IPropertySetter) {
        return Hand(static_cast<IPropertySetter*>(this), ppv);
    }
    return E_NOINTERFACE;
}

ULONG DesPropertySetter::Release() {
    // Returns the decremented value rather than reading refs_ again, because the object is gone
    // once the count reaches zero.
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT DesPropertySetter::AddProp(DEXTER_PARAM param, DEXTER_VALUE* values) {
    // A negative count is rejected before anything is allocated; a null values array is accepted
    // only with zero values and yields a property with an empty value list.
    if (param.nValues < 0) {
        return E_INVALIDARG;
    }
    if (values == nullptr && param.nValues > 0) {
        return E_POINTER;
    }
    try {
        DesProperty prop;
        // A null name is recorded as an empty string; the length comes from SysStringLen, so
        // embedded nulls in the BSTR are kept.
        if (param.Name != nullptr) {
            prop.name.assign(param.Name, SysStringLen(param.Name));
        }
        prop.values.reserve(static_cast<size_t>(param.nValues));
        for (LONG i = 0; i < param.nValues; ++i) {
            prop.values.emplace_back(values[i].v, values[i].rt, values[i].dwInterp);
        }
        // The property is built completely before it is appended, so an allocation failure partway
        // through leaves props_ unchanged.
        props_.push_back(std::move(prop));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- nodes ----

DesNode::DesNode(TIMELINE_MAJOR_TYPE t) : type(t) {
    // Starting from a reset media type lets the destructor and SetMediaType free it whether or not
    // a type was ever set.
    ResetMediaType(mediaType);
}

DesNode::~DesNode() {
    FreeMediaType(mediaType);
    // Children still referenced elsewhere outlive this node; clearing their parent pointers stops
    // them pointing at freed memory and lets them be attached again.
    for (auto* list : {&layers, &sources, &effects, &transitions}) {
        for (auto& child : *list) {
            child->parent = nullptr;
        }
    }
}

const std::vector<DesProperty>* DesNode::Properties() const {
    // Null when no setter is attached or when the setter is some other IPropertySetter
    // implementation, since only DesPropertySetter keeps a property record.
    DesPropertySetter* s = AsDesPropertySetter(setter.Get());
    return s != nullptr ? &s->Properties() : nullptr;
}

LONG DesNode::Priority() const {
    if (parent == nullptr) {
        return -1;
    }
    // Layers are searched first, then effects; a source or transition always gets -1, as does a
    // node with no parent, such as a group held only by the timeline. Example: a track appended as
    // the third layer of a composite gets 2.
    LONG i = IndexIn(parent->layers, this);
    return i >= 0 ? i : IndexIn(parent->effects, this);
}

HRESULT DesNode::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Each interface is offered only to the types tested below, and IUnknown always resolves
    // through IAMTimelineObj, so every node has one identity pointer. Groups add Group, Comp,
    // Effectable and Transable; composites add Comp, Effectable, Transable and VirtualTrack;
    // tracks add Track, Effectable, Transable and VirtualTrack; sources add Src and Effectable;
    // effects and transitions add only their own interface.
    const bool group = type == TIMELINE_MAJOR_TYPE_GROUP;
    const bool comp = type == TIMELINE_MAJOR_TYPE_COMPOSITE;
    const bool track = type == TIMELINE_MAJOR_TYPE_TRACK;
    if (riid == IID_IUnknown || riid == IID_IAMTimelineObj) {
        return Hand(static_cast<IAMTimelineObj*>(this), ppv);
    }
    if (riid == IID_IAMTimelineGroup && group) {
        return Hand(static_cast<IAMTimelineGroup*>(this), ppv);
    }
    if (riid == IID_IAMTimelineComp && (group || comp)) {
        return Hand(static_cast<IAMTimelineComp*>(this), ppv);
    }
    if (riid == IID_IAMTimelineTrack && track) {
        return Hand(static_cast<IAMTimelineTrack*>(this), ppv);
    }
    if (riid == IID_IAMTimelineSrc && type == TIMELINE_MAJOR_TYPE_SOURCE) {
        return Hand(static_cast<IAMTimelineSrc*>(this), ppv);
    }
    if (riid == IID_IAMTimelineEffectable && (group || comp || track || type == TIMELINE_MAJOR_TYPE_SOURCE)) {
        return Hand(static_cast<IAMTimelineEffectable*>(this), ppv);
    }
    if (riid == IID_IAMTimelineEffect && type == TIMELINE_MAJOR_TYPE_EFFECT) {
        return Hand(static_cast<IAMTimelineEffect*>(this), ppv);
    }
    if (riid == IID_IAMTimelineTransable && (group || comp || track)) {
        return Hand(static_cast<IAMTimelineTransable*>(this), ppv);
    }
    if (riid == IID_IAMTimelineTrans && type == TIMELINE_MAJOR_TYPE_TRANSITION) {
        return Hand(static_cast<IAMTimelineTrans*>(this), ppv);
    }
    if (riid == IID_IAMTimelineVirtualTrack && (comp || track)) {
        return Hand(static_cast<IAMTimelineVirtualTrack*>(this), ppv);
    }
    return E_NOINTERFACE;
}

ULONG DesNode::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT DesNode::GetStartStop(REFERENCE_TIME* s, REFERENCE_TIME* e) {
    if (s == nullptr || e == nullptr) {
        return E_POINTER;
    }
    *s = start;
    *e = stop;
    return S_OK;
}

HRESULT DesNode::GetStartStop2(REFTIME* s, REFTIME* e) {
    if (s == nullptr || e == nullptr) {
        return E_POINTER;
    }
    *s = static_cast<double>(start) / kUnitsPerSecond;
    *e = static_cast<double>(stop) / kUnitsPerSecond;
    return S_OK;
}

HRESULT DesNode::SetStartStop(REFERENCE_TIME s, REFERENCE_TIME e) {
    // Equal times are accepted and give a zero-length object; neither value is checked for sign.
    if (e < s) {
        return E_INVALIDARG;
    }
    start = s;
    stop = e;
    return S_OK;
}

HRESULT DesNode::SetStartStop2(REFTIME s, REFTIME e) {
    // NaN and infinities are rejected before rounding; the stop-before-start check runs after
    // conversion, so two times that round to the same unit pass.
    if (!std::isfinite(s) || !std::isfinite(e)) {
        return E_INVALIDARG;
    }
    return SetStartStop(SecondsToUnits(s), SecondsToUnits(e));
}

HRESULT DesNode::SetPropertySetter(IPropertySetter* s) {
    // Replaces any earlier setter; a null pointer detaches it, after which Properties() returns
    // null.
    setter = ComPtr<IPropertySetter>(s);
    return S_OK;
}

HRESULT DesNode::SetSubObjectGUID(GUID clsid) {
    // hasSubObject records that a CLSID was given at all; until then both getters report
    // GUID_NULL.
    hasSubObject = true;
    subObject = clsid;
    return S_OK;
}

HRESULT DesNode::SetSubObjectGUIDB(BSTR text) {
    GUID clsid{};
    // A string that CLSIDFromString cannot parse returns its error and leaves any earlier
    // sub-object in place.
    HRESULT hr = CLSIDFromString(text, &clsid);
    if (FAILED(hr)) {
        return hr;
    }
    return SetSubObjectGUID(clsid);
}

HRESULT DesNode::GetSubObjectGUID(GUID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = hasSubObject ? subObject : GUID_NULL;
    return S_OK;
}

HRESULT DesNode::GetSubObjectGUIDB(BSTR* text) {
    if (text == nullptr) {
        return E_POINTER;
    }
    // Forty characters hold the 38-character braced GUID form plus its terminator.
    wchar_t buffer[40];
    StringFromGUID2(hasSubObject ? subObject : GUID_NULL, buffer, 40);
    *text = SysAllocString(buffer);
    // The caller owns the new BSTR; when allocation fails *text is null and the result is
    // E_OUTOFMEMORY.
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT DesNode::SetUserID(LONG id) {
    userId = id;
    return S_OK;
}

HRESULT DesNode::GetPriority(LONG* priority) {
    if (priority == nullptr) {
        return E_POINTER;
    }
    *priority = Priority();
    return S_OK;
}

HRESULT DesNode::GetMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) {
        return E_POINTER;
    }
    // Fills the caller's structure from the stored type through CopyMediaType and passes on its
    // result.
    return CopyMediaType(mt, &mediaType);
}

HRESULT DesNode::SetMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) {
        return E_POINTER;
    }
    // Copying into a local first means a failed copy leaves the stored type intact; the partly
    // built copy is freed before returning.
    AM_MEDIA_TYPE copy{};
    HRESULT hr = CopyMediaType(&copy, mt);
    if (FAILED(hr)) {
        FreeMediaType(copy);
        return hr;
    }
    // The old type is freed before the struct is overwritten, so its owned parts are not leaked.
    FreeMediaType(mediaType);
    mediaType = copy;
    return S_OK;
}

HRESULT DesNode::SetOutputFPS(double fps) {
    // Stored as given, with no range check.
    outputFps = fps;
    return S_OK;
}

HRESULT DesNode::GetOutputFPS(double* fps) {
    if (fps == nullptr) {
        return E_POINTER;
    }
    *fps = outputFps;
    return S_OK;
}

HRESULT DesNode::SetPreviewMode(BOOL preview) {
    previewMode = preview;
    return S_OK;
}

HRESULT DesNode::SetOutputBuffering(int buffer) {
    outputBuffering = buffer;
    // bufferingSet tells a reader the value was set explicitly rather than left at its default.
    bufferingSet = true;
    return S_OK;
}

HRESULT DesNode::VTrackInsBefore(IAMTimelineObj* layer, LONG priority) {
    // A null pointer and a pointer to anything other than a DesNode both give E_POINTER.
    DesNode* node = AsDesNode(layer);
    if (node == nullptr) {
        return E_POINTER;
    }
    // Only an unattached track or composite other than this node is accepted; once inserted, its
    // parent pointer makes any later insertion of it fail.
    if ((node->type != TIMELINE_MAJOR_TYPE_TRACK && node->type != TIMELINE_MAJOR_TYPE_COMPOSITE) ||
        node->parent != nullptr || node == this) {
        return E_INVALIDARG;
    }
    InsertAt(layers, node, priority);
    node->parent = this;
    return S_OK;
}

// Layers below this node, a composite listed after its own layers, and this node last: the order in
// which the recursive layer queries count.
void DesNode::CollectLayers(std::vector<DesNode*>& out, TIMELINE_MAJOR_TYPE wanted) {
    // Example: a group holding track T1, composite C1 containing T2, then T3, asked for tracks,
    // yields T1, T2, C1, T3, group. Layers of other types are skipped, but each composite layer
    // and this node are always appended.
    for (auto& layer : layers) {
        if (layer->type == TIMELINE_MAJOR_TYPE_COMPOSITE) {
            layer->CollectLayers(out, wanted);
        } else if (layer->type == wanted) {
            out.push_back(layer.Get());
        }
    }
    out.push_back(this);
}

HRESULT DesNode::GetCountOfType(LONG* count, LONG* countWithComps, TIMELINE_MAJOR_TYPE wanted) {
    if (count == nullptr || countWithComps == nullptr) {
        return E_POINTER;
    }
    std::vector<DesNode*> all;
    CollectLayers(all, wanted);
    LONG ofType = 0;
    for (DesNode* n : all) {
        // count leaves out this node and every entry of another type; in the example it is 3,
        // while countWithComps is the whole list, 5.
        if (n != this && n->type == wanted) {
            ++ofType;
        }
    }
    *count = ofType;
    *countWithComps = static_cast<LONG>(all.size());
    return S_OK;
}

HRESULT DesNode::GetRecursiveLayerOfType(IAMTimelineObj** layer, LONG which, TIMELINE_MAJOR_TYPE wanted) {
    if (layer == nullptr) {
        return E_POINTER;
    }
    *layer = nullptr;
    std::vector<DesNode*> all;
    CollectLayers(all, wanted);
    // which indexes the same flattened list, so in the example which 2 gives C1 and which 4 gives
    // this node; anything outside 0 to size minus 1 is E_INVALIDARG.
    if (which < 0 || static_cast<size_t>(which) >= all.size()) {
        return E_INVALIDARG;
    }
    return HandNode(all[static_cast<size_t>(which)], layer);
}

HRESULT DesNode::GetNextVTrack(IAMTimelineObj* current, IAMTimelineObj** next) {
    if (next == nullptr) {
        return E_POINTER;
    }
    *next = nullptr;
    size_t at = 0;
    // A null current starts at the first layer; a current that is not a direct layer of this node
    // is rejected.
    if (current != nullptr) {
        LONG i = IndexIn(layers, AsDesNode(current));
        if (i < 0) {
            return E_INVALIDARG;
        }
        at = static_cast<size_t>(i) + 1;
    }
    // Past the last layer, or with no layers at all, the result is S_FALSE with *next null.
    if (at >= layers.size()) {
        return S_FALSE;
    }
    return HandNode(layers[at].Get(), next);
}

HRESULT DesNode::SrcAdd(IAMTimelineObj* source) {
    DesNode* node = AsDesNode(source);
    if (node == nullptr) {
        return E_POINTER;
    }
    // Only an unattached source is accepted; sources are appended in call order, with no sorting
    // by time and no overlap check.
    if (node->type != TIMELINE_MAJOR_TYPE_SOURCE || node->parent != nullptr) {
        return E_INVALIDARG;
    }
    sources.emplace_back(node);
    node->parent = this;
    return S_OK;
}

HRESULT DesNode::SetMediaTimes(REFERENCE_TIME s, REFERENCE_TIME e) {
    // Unlike SetStartStop, the media range is stored without checking that stop follows start.
    hasMediaTimes = true;
    mediaStart = s;
    mediaStop = e;
    return S_OK;
}

HRESULT DesNode::SetMediaName(BSTR name) {
    // A null BSTR is recorded as an empty name, since SysStringLen returns 0 for null; if the copy
    // cannot be allocated the previous name stays.
    BStr copy(std::wstring_view(name != nullptr ? name : L"", SysStringLen(name)));
    if (copy.IsNull()) {
        return E_OUTOFMEMORY;
    }
    mediaName = std::move(copy);
    return S_OK;
}

HRESULT DesNode::SetStretchMode(int mode) {
    stretchMode = mode;
    return S_OK;
}

HRESULT DesNode::EffectInsBefore(IAMTimelineObj* effect, LONG priority) {
    DesNode* node = AsDesNode(effect);
    if (node == nullptr) {
        return E_POINTER;
    }
    // Only an unattached effect is accepted; placement follows InsertAt, so priority -1 or one
    // past the end appends.
    if (node->type != TIMELINE_MAJOR_TYPE_EFFECT || node->parent != nullptr) {
        return E_INVALIDARG;
    }
    InsertAt(effects, node, priority);
    node->parent = this;
    return S_OK;
}

HRESULT DesNode::GetEffect(IAMTimelineObj** effect, LONG which) {
    if (effect == nullptr) {
        return E_POINTER;
    }
    *effect = nullptr;
    // which indexes effects, whose order reflects the priorities given at insertion.
    if (which < 0 || static_cast<size_t>(which) >= effects.size()) {
        return E_INVALIDARG;
    }
    return HandNode(effects[static_cast<size_t>(which)].Get(), effect);
}

HRESULT DesNode::EffectGetPriority(LONG* priority) {
    // Both priority getters report the index Priority() finds among the parent's layers and
    // effects.
    return GetPriority(priority);
}

HRESULT DesNode::TransAdd(IAMTimelineObj* transition) {
    DesNode* node = AsDesNode(transition);
    if (node == nullptr) {
        return E_POINTER;
    }
    // Only an unattached transition is accepted; transitions are appended in call order.
    if (node->type != TIMELINE_MAJOR_TYPE_TRANSITION || node->parent != nullptr) {
        return E_INVALIDARG;
    }
    transitions.emplace_back(node);
    node->parent = this;
    return S_OK;
}

HRESULT DesNode::GetSwapInputs(BOOL* swap) {
    if (swap == nullptr) {
        return E_POINTER;
    }
    *swap = swapInputs;
    return S_OK;
}

HRESULT DesNode::SetSwapInputs(BOOL swap) {
    swapInputs = swap;
    return S_OK;
}

HRESULT DesNode::TrackGetPriority(LONG* priority) {
    return GetPriority(priority);
}

// ---- timeline ----

HRESULT DesTimeline::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IAMTimeline) {
        return Hand(static_cast<IAMTimeline*>(this), ppv);
    }
    return E_NOINTERFACE;
}

ULONG DesTimeline::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT DesTimeline::CreateEmptyNode(IAMTimelineObj** node, TIMELINE_MAJOR_TYPE type) {
    if (node == nullptr) {
        return E_POINTER;
    }
    *node = nullptr;
    // Only the six major types listed are created; any other value gives E_INVALIDARG with *node
    // null.
    switch (type) {
    case TIMELINE_MAJOR_TYPE_COMPOSITE:
    case TIMELINE_MAJOR_TYPE_TRACK:
    case TIMELINE_MAJOR_TYPE_SOURCE:
    case TIMELINE_MAJOR_TYPE_TRANSITION:
    case TIMELINE_MAJOR_TYPE_EFFECT:
    case TIMELINE_MAJOR_TYPE_GROUP:
        break;
    default:
        return E_INVALIDARG;
    }
    auto* created = new (std::nothrow) DesNode(type);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The new node starts with a count of zero, so HandNode's AddRef leaves the caller holding the
    // only reference.
    return HandNode(created, node);
}

HRESULT DesTimeline::AddGroup(IAMTimelineObj* group) {
    DesNode* node = AsDesNode(group);
    if (node == nullptr) {
        return E_POINTER;
    }
    // isGroupOfTimeline lives on the node itself, so a group already added to this or any other
    // DesTimeline is refused; added groups keep a null parent.
    if (node->type != TIMELINE_MAJOR_TYPE_GROUP || node->isGroupOfTimeline) {
        return E_INVALIDARG;
    }
    groups.emplace_back(node);
    node->isGroupOfTimeline = true;
    return S_OK;
}

HRESULT DesTimeline::GetGroup(IAMTimelineObj** group, LONG which) {
    if (group == nullptr) {
        return E_POINTER;
    }
    *group = nullptr;
    // which indexes groups in AddGroup call order.
    if (which < 0 || static_cast<size_t>(which) >= groups.size()) {
        return E_INVALIDARG;
    }
    return HandNode(groups[static_cast<size_t>(which)].Get(), group);
}

namespace {

// Where the last clip, effect or transition of a layer and of the layers in it ends, in timeline time
// (a clip's own effects lie within the clip).
REFERENCE_TIME EndOf(const DesNode& layer) {
    // Starting at zero means a layer with no children, or only children stopping before zero,
    // reports 0.
    REFERENCE_TIME end = 0;
    // Only direct sources, effects and transitions are read, plus recursion into child layers.
    // Example: a track with sources stopping at 50,000,000 and 80,000,000 and a transition
    // stopping at 60,000,000 ends at 80,000,000.
    for (const auto* children : {&layer.sources, &layer.effects, &layer.transitions}) {
        for (const ComPtr<DesNode>& child : *children) {
            end = std::max(end, child->stop);
        }
    }
    for (const ComPtr<DesNode>& child : layer.layers) {
        end = std::max(end, EndOf(*child));
    }
    return end;
}

} // namespace

HRESULT DesTimeline::GetDuration(REFERENCE_TIME* duration) {
    if (duration == nullptr) {
        return E_POINTER;
    }
    *duration = 0;
    // With no groups the duration stays 0.
    for (const ComPtr<DesNode>& group : groups) {
        *duration = std::max(*duration, EndOf(*group));
    }
    return S_OK;
}

HRESULT DesTimeline::SetDefaultFPS(double fps) {
    // Stored without validation.
    defaultFps = fps;
    return S_OK;
}

// dynamic_cast works from a pointer to any of the object's interfaces; a null pointer or an object
// of another class gives null.
DesNode* AsDesNode(IUnknown* p) {
    return dynamic_cast<DesNode*>(p);
}
DesTimeline* AsDesTimeline(IUnknown* p) {
    return dynamic_cast<DesTimeline*>(p);
}
DesPropertySetter* AsDesPropertySetter(IUnknown* p) {
    return dynamic_cast<DesPropertySetter*>(p);
}
