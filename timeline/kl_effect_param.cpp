/*
 * Turns a KLEffectParam into properties on a timeline node. Apply names the node's filter, narrows
 * the node to the effect's fractions of its placed span, then writes picture settings, duration,
 * progress, single values and keyframe tables through one ParamProperties and commits it. Child
 * effects are then inserted as new nodes and applied recursively. Float and double values pass
 * through named value ranges scaled to the output frame; table times become reference time from
 * span fractions or seconds. ScheduleSound walks the same child tree for sounds, and
 * FindParentComposition searches composites for the one holding a given track.
 */
#include "timeline/kl_effect_param.h"

#include <cmath>
#include <limits>

#include "platform/com/com_ptr.h"
#include "support/guid_text.h"
#include "timeline/ansi_text.h"
#include "timeline/insert_timeline_effect.h"

using destl::AnsiToBStr;
using destl::ParamProperties;
using destl::RenderContext;

namespace {

// The host's picture effect, which takes a picture file, a quality and an aspect ratio besides its own
// parameters.
constexpr GUID kPictureEffect = MakeGuid("{986644D1-6A97-4C23-8BA7-CD67B11463E1}");

// Reference time from an exact product, truncated toward zero; a product that is not a number gives 0
// and one beyond the 64-bit range is held at its ends.
int64_t ToRefTime(long double units) {
    // NaN is handled first because every comparison with it is false and casting it would be
    // undefined.
    if (std::isnan(units)) {
        return 0;
    }
    constexpr long double lo = static_cast<long double>(std::numeric_limits<int64_t>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<int64_t>::max());
    // Clamping before the cast avoids converting an out-of-range floating value to int64_t, which
    // is undefined.
    if (units <= lo) {
        return std::numeric_limits<int64_t>::min();
    }
    if (units >= hi) {
        return std::numeric_limits<int64_t>::max();
    }
    // The cast truncates toward zero: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int64_t>(units);
}

// A range looked up by name and fitted to the output frame.
struct FrameScale {
    LONG width = 0;
    LONG height = 0;
    double diagonal = 0.0;

    ValueRange RangeFor(const ValueRangeMap& ranges, const std::string& name) const {
        // The range is copied by value, so scaling it leaves the map's entry unchanged.
        ValueRange range = FindValueRange(ranges, name);
        range.ScaleOutput(width, height, diagonal);
        return range;
    }
};

// A float or double value through its range: a long for an integral range, otherwise the value's own
// type.
template <class T>
void BeginMapped(ParamProperties& props, LPCOLESTR name, const ValueRange& range, T value) {
    double mapped = range.Map(static_cast<double>(value));
    // An integral range yields a long through TruncateToLong; otherwise the mapped value is cast
    // back to T, so a float column stays float and a double one stays double.
    if (range.IsIntegral()) {
        props.Begin(name, TruncateToLong(mapped));
    } else {
        props.Begin(name, static_cast<T>(mapped));
    }
}

template <class T>
void AddMapped(ParamProperties& props, REFERENCE_TIME time, const ValueRange& range, T value,
               bool interpolate) {
    double mapped = range.Map(static_cast<double>(value));
    if (range.IsIntegral()) {
        props.AddValue(time, TruncateToLong(mapped), interpolate);
    } else {
        props.AddValue(time, static_cast<T>(mapped), interpolate);
    }
}

// Writes one column of a table as one property. Row 0 opens the property at time 0; a row that lacks a
// value for the column ends the column there.
template <class T, class Begin, class Add>
void WriteColumn(const KeyframeTable& table, const std::vector<T> KeyframeRow::*values, size_t index,
                 long double timeScale, Begin begin, Add add) {
    // The caller must ensure rows is not empty. Row 0's value opens the property at time 0
    // whatever row 0's own time is.
    const KeyframeRow& first = table.rows[0];
    if (index >= (first.*values).size()) {
        return;
    }
    begin((first.*values)[index]);
    for (size_t r = 1; r < table.rows.size(); ++r) {
        const KeyframeRow& row = table.rows[r];
        // The first row lacking this column ends it; later rows are not read even when they hold
        // the value.
        if (index >= (row.*values).size()) {
            return;
        }
        // With inSeconds, a row time of 1.5 gives 15,000,000; as a fraction, 0.5 of a 4 s span
        // (span100 40,000,000) gives 20,000,000.
        REFERENCE_TIME time = ToRefTime(static_cast<long double>(row.time) * timeScale);
        add(time, (row.*values)[index], row.interpolate);
    }
}

void WriteTable(ParamProperties& props, const KeyframeTable& table, const ValueRangeMap& ranges,
                const FrameScale& frame, int64_t span100) {
    if (table.rows.empty()) {
        return; // no value for the effect's start
    }
    // Ten million units of 100 ns make one second.
    const long double timeScale = table.inSeconds ? 10000000.0L : static_cast<long double>(span100);
    // Per-type counters: the k-th column of a type reads index k of that type's array, and a
    // counter advances even when its column writes nothing.
    size_t longs = 0;
    size_t floats = 0;
    size_t doubles = 0;
    size_t strings = 0;
    // Stops at the shorter of types and names.
    for (size_t c = 0; c < table.types.size() && c < table.names.size(); ++c) {
        // name lives for this iteration only, so n stays valid while the column's lambdas run.
        BStr name = AnsiToBStr(table.names[c].c_str());
        LPCOLESTR n = name.Get();
        switch (table.types[c]) {
        case 'l':
            WriteColumn(
                table, &KeyframeRow::longs, longs++, timeScale, [&](LONG v) { props.Begin(n, v); },
                [&](REFERENCE_TIME t, LONG v, bool interp) { props.AddValue(t, v, interp); });
            break;
        case 'f': {
            ValueRange range = frame.RangeFor(ranges, table.names[c]);
            WriteColumn(
                table, &KeyframeRow::floats, floats++, timeScale,
                [&](float v) { BeginMapped(props, n, range, v); },
                [&](REFERENCE_TIME t, float v, bool interp) { AddMapped(props, t, range, v, interp); });
            break;
        }
        case 'd': {
            ValueRange range = frame.RangeFor(ranges, table.names[c]);
            WriteColumn(
                table, &KeyframeRow::doubles, doubles++, timeScale,
                [&](double v) { BeginMapped(props, n, range, v); },
                [&](REFERENCE_TIME t, double v, bool interp) { AddMapped(props, t, range, v, interp); });
            break;
        }
        case 's':
        case 'S':
            // Text cannot be blended: every later value is a jump.
            WriteColumn(
                table, &KeyframeRow::strings, strings++, timeScale,
                [&](const BStr& v) { props.Begin(n, v.Get()); },
                [&](REFERENCE_TIME t, const BStr& v, bool) { props.AddValue(t, v.Get(), false); });
            break;
        // Other letters write nothing and advance no counter, matching AddRowValues, which gives
        // them no value.
        default:
            break;
        }
    }
}

} // namespace

KLEffectParam::KLEffectParam(const GUID& clsid) {
    Init(clsid, 0, false, false);
}

KLEffectParam::KLEffectParam(const GUID& clsid, int n) {
    // n 1 gives mode 1 with progress and duration; n 3 gives mode 1 with neither. A negative n
    // becomes a negative mode with both set.
    if (n < 2) {
        Init(clsid, n, true, true);
    } else {
        Init(clsid, n - 2, false, false);
    }
}

KLEffectParam::KLEffectParam(const GUID& clsid, int mode, bool progress, bool duration) {
    Init(clsid, mode, progress, duration);
}

KLEffectParam::~KLEffectParam() = default;

void KLEffectParam::Init(const GUID& clsid, int newMode, bool withProgress, bool withDuration) {
    clsidValue = clsid;
    // The same text fills both the narrow name and the wide clsid that Apply hands to the node.
    const char* text = GuidToString(clsid);
    name = text;
    this->clsid = AnsiToBStr(text);
    mode = newMode;
    progress = withProgress;
    duration = withDuration;
    // A fresh parameter covers the whole span.
    startFraction = 0.0;
    endFraction = 1.0;
}

std::unique_ptr<destl::EffectParam> KLEffectParam::Clone() const {
    // Copies the maps, tables and children; the sound hook pointer is shared with the copy.
    return std::make_unique<KLEffectParam>(*this);
}

void KLEffectParam::SetLong(const char* key, LONG value) {
    longParams[key] = value;
}

void KLEffectParam::SetFloat(const char* key, float value) {
    floatParams[key] = value;
}

void KLEffectParam::SetDouble(const char* key, double value) {
    doubleParams[key] = value;
}

void KLEffectParam::SetString(const char* key, const char* value) {
    stringParams[key] = AnsiToBStr(value);
}

void KLEffectParam::SetString(const char* key, const wchar_t* value) {
    stringParams[key] = BStr(value);
}

void KLEffectParam::SetValueRanges(const ValueRangeMap& newRanges) {
    ranges.insert(newRanges.begin(), newRanges.end()); // keeps the ranges already present
}

HRESULT KLEffectParam::Apply(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                             const RenderContext* context) {
    if (node == nullptr) {
        return E_POINTER;
    }
    // A default context is used when the caller gives none.
    const RenderContext ctx = context != nullptr ? *context : RenderContext{0, -1};
    node->SetSubObjectGUIDB(clsid.Get());
    ParamProperties props(node);

    if (clsidValue == kPictureEffect) {
        // The file property is added only when no string parameter named PictureFile exists; one
        // that does is written later by the string loop.
        if (stringParams.find("PictureFile") == stringParams.end()) {
            AddPictureFileProperty(L"PictureFile", props);
        }
        // Quality is 1 when preview is 0 and 0 otherwise; AspectRatio is 16/9 when keyFrame is 1
        // and 4/3 otherwise.
        props.Begin(L"Quality", static_cast<LONG>(ctx.preview == 0 ? 1 : 0));
        props.Begin(L"AspectRatio", ctx.keyFrame == 1 ? 16.0f / 9.0f : 4.0f / 3.0f);
    }

    // The effect covers its fractions of the node; the node's span as placed is where children go.
    double placedStart = 0.0;
    double placedStop = 0.0;
    double span = 0.0;
    // Example: placed from 10 to 20 s with fractions 0.25 and 0.75, the node becomes 12.5 to 17.5
    // s, span 5 s and span100 50,000,000.
    const bool spanKnown = SUCCEEDED(node->GetStartStop2(&placedStart, &placedStop));
    if (spanKnown) {
        double length = placedStop - placedStart;
        double start = placedStart + length * startFraction;
        double stop = placedStart + length * endFraction;
        node->SetStartStop2(start, stop);
        span = stop - start;
    }
    // When the span cannot be read it stays 0, so the progress ramp ends at time 0 and
    // fraction-timed table rows all fall at time 0.
    const int64_t span100 = ToRefTime(static_cast<long double>(span * 10000000.0));

    FrameScale frame;
    destl::GetOutputFrameSize(timeline, &frame.width, &frame.height);
    // The square root of width times height, with the product narrowed to LONG first: 320 x 240
    // gives about 277.1.
    frame.diagonal = std::sqrt(static_cast<double>(
        static_cast<LONG>(static_cast<int64_t>(frame.width) * static_cast<int64_t>(frame.height))));

    if (duration) {
        props.Begin(L"Duration", span);
    }
    if (progress) {
        // Progress rises from 0 at the start to 1 at the span's end by interpolation.
        props.Begin(L"Progress", 0.0);
        props.AddValue(span100, 1.0, true);
    }
    // Each Begin sends the previous property to the setter; within a map, properties go in key
    // order.
    for (const auto& [key, value] : longParams) {
        props.Begin(AnsiToBStr(key.c_str()).Get(), value);
    }
    for (const auto& [key, value] : floatParams) {
        BeginMapped(props, AnsiToBStr(key.c_str()).Get(), frame.RangeFor(ranges, key), value);
    }
    for (const auto& [key, value] : doubleParams) {
        BeginMapped(props, AnsiToBStr(key.c_str()).Get(), frame.RangeFor(ranges, key), value);
    }
    for (const auto& [key, value] : stringParams) {
        props.Begin(AnsiToBStr(key.c_str()).Get(), value.Get());
    }
    for (const KeyframeTable& table : tables) {
        WriteTable(props, table, ranges, frame, span100);
    }
    // Sends the last property and attaches the setter to the node.
    props.Commit();

    // Without a readable span there is nowhere to put the children.
    if (!children.empty() && parent != nullptr && spanKnown) {
        // Children receive the node's span as placed before narrowing, and each applies its own
        // fractions to it.
        PlaceChildren(timeline, parent, placedStart, placedStop, &ctx);
    }
    return S_OK;
}

void KLEffectParam::PlaceChildren(IAMTimeline* timeline, IAMTimelineObj* parent, double start, double stop,
                                  const RenderContext* context) {
    ComPtr<IAMTimelineObj> container(parent);
    // Mode 1 is treated as a transition.
    if (mode == 1 && timeline != nullptr) {
        // A transition's children go on the composite that holds the transition's track.
        ComPtr<IAMTimelineObj> groupObj;
        ComPtr<IAMTimelineComp> group;
        // Only group 0 is searched.
        if (SUCCEEDED(timeline->GetGroup(groupObj.ReleaseAndGetAddressOf(), 0)) &&
            SUCCEEDED(groupObj.As(&group))) {
            if (IAMTimelineComp* holder = FindParentComposition(group.Get(), parent)) {
                ComPtr<IAMTimelineObj> holderObj;
                if (SUCCEEDED(
                        holder->QueryInterface(IID_IAMTimelineObj, holderObj.ReleaseAndGetVoidAddress()))) {
                    container = holderObj;
                }
            }
        }
    }
    // A child that cannot be inserted is skipped while the others still go in; its own children
    // are placed under the same container.
    for (KLEffectParam& child : children) {
        ComPtr<IAMTimelineObj> childNode;
        InsertTimelineEffect(timeline, container.Get(), start, stop, child.clsidValue,
                             childNode.ReleaseAndGetAddressOf());
        if (childNode) {
            child.Apply(timeline, container.Get(), childNode.Get(), context);
        }
    }
}

void KLEffectParam::ScheduleSound(std::vector<destl::SrcClip>& clips, float start, float stop,
                                  float limit) const {
    if (soundHook) {
        // Example: an item from 2 to 6 s with fractions 0.5 and 1 gives sounds from 4 to 6 s.
        float from = start + (stop - start) * startFraction;
        float to = start + (stop - start) * endFraction;
        soundHook->MakeClips(clips, from, to, limit);
    }
    for (const KLEffectParam& child : children) {
        // Children get the item's full start and stop, not this effect's narrowed part.
        child.ScheduleSound(clips, start, stop, limit);
    }
}

IAMTimelineComp* FindParentComposition(IAMTimelineComp* composite, IAMTimelineObj* target) {
    if (composite == nullptr || target == nullptr) {
        return nullptr;
    }
    ComPtr<IAMTimelineObj> layer;
    // Walks the direct tracks starting from a null layer; any result other than S_OK, including
    // S_FALSE, ends the walk.
    for (;;) {
        ComPtr<IAMTimelineObj> next;
        if (composite->GetNextVTrack(layer.Get(), next.ReleaseAndGetAddressOf()) != S_OK || !next) {
            break;
        }
        if (next.Get() == target) {
            return composite;
        }
        layer = next;
    }
    LONG count = 0;
    LONG countWithComps = 0;
    if (FAILED(composite->GetCountOfType(&count, &countWithComps, TIMELINE_MAJOR_TYPE_COMPOSITE))) {
        return nullptr;
    }
    // Each composite layer found below is searched the same way, depth first, returning the first
    // match.
    for (LONG i = 0; i < countWithComps; ++i) {
        ComPtr<IAMTimelineObj> inner;
        ComPtr<IAMTimelineComp> innerComp;
        if (FAILED(composite->GetRecursiveLayerOfType(inner.ReleaseAndGetAddressOf(), i,
                                                      TIMELINE_MAJOR_TYPE_COMPOSITE)) ||
            FAILED(inner.As(&innerComp)) || innerComp.Get() == composite) {
            continue;
        }
        if (IAMTimelineComp* found = FindParentComposition(innerComp.Get(), target)) {
            return found;
        }
    }
    return nullptr;
}
