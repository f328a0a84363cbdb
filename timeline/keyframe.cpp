/*
 * Builds keyframe lists and writes one list as one named property through ParamProperties. Both
 * AddKeyframe overloads go through AddBits, which stores a long or a float as its raw 32 bits, so
 * one Keyframe type serves both. Each writer opens the property with the first key through Begin,
 * which ParamProperties places at time 0 as a jump, then appends the other keys with AddValue at
 * their own times.
 */
#include "timeline/keyframe.h"

#include <cwchar>

#include "support/ref_time.h"

namespace destl {

namespace {

void AddBits(std::vector<Keyframe>& list, uint32_t bits, float seconds, bool interpolate) {
    // A key at exactly 0 s replaces the whole list: keys at 1 s and 2 s followed by one at 0 s
    // leave a single key {jump, 0, bits}. Other keys are appended in call order, with no sorting
    // or duplicate check.
    if (seconds == 0.0f) {
        list.clear();
        list.push_back(Keyframe{false, 0, bits});
        return;
    }
    list.push_back(Keyframe{interpolate, SecondsToRefTime(seconds), bits});
}

// Two null strings count as equal and a null never equals text; otherwise the wide characters must
// match exactly, case included.
bool SameText(BSTR a, LPCOLESTR b) {
    if (a == nullptr || b == nullptr) {
        return a == nullptr && b == nullptr;
    }
    return std::wcscmp(a, b) == 0;
}

} // namespace

void AddKeyframe(std::vector<Keyframe>& list, LONG value, float seconds, bool interpolate) {
    AddBits(list, static_cast<uint32_t>(value), seconds, interpolate);
}

void AddKeyframe(std::vector<Keyframe>& list, float value, float seconds, bool interpolate) {
    AddBits(list, std::bit_cast<uint32_t>(value), seconds, interpolate);
}

void WriteStringKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<StringKeyframe>& list,
                          LPCOLESTR defaultValue) {
    if (list.empty() || (list.size() == 1 && SameText(list[0].value.Get(), defaultValue))) {
        return;
    }
    // The first key's own time and interpolate flag are not passed on.
    props.Begin(name, static_cast<LPCOLESTR>(list[0].value.Get()));
    for (size_t i = 1; i < list.size(); ++i) {
        props.AddValue(list[i].time, static_cast<LPCOLESTR>(list[i].value.Get()), list[i].interpolate);
    }
}

void WriteLongKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<Keyframe>& list,
                        LONG defaultValue) {
    if (list.empty() || (list.size() == 1 && list[0].AsLong() == defaultValue)) {
        return;
    }
    props.Begin(name, list[0].AsLong());
    for (size_t i = 1; i < list.size(); ++i) {
        props.AddValue(list[i].time, list[i].AsLong(), list[i].interpolate);
    }
}

void WriteFloatKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<Keyframe>& list,
                         float defaultValue) {
    // The comparison uses ==, so a lone NaN key never matches the default and is always written.
    if (list.empty() || (list.size() == 1 && list[0].AsFloat() == defaultValue)) {
        return;
    }
    props.Begin(name, list[0].AsFloat());
    for (size_t i = 1; i < list.size(); ++i) {
        props.AddValue(list[i].time, list[i].AsFloat(), list[i].interpolate);
    }
}

} // namespace destl
