// Timed key lists of effect parameters and the writers that turn one list into one property.
#pragma once

#include <bit>
#include <vector>

#include "platform/com/bstr.h"
#include "timeline/param_properties.h"

namespace destl {

// One timed value: a long or a float, as the list's owner decides.
struct Keyframe {
    bool interpolate = false; // reached by a ramp from the previous key, else a jump
    int64_t time = 0;         // reference time (100 ns)
    uint32_t value = 0;       // the long, or the float's bits

    LONG AsLong() const { return static_cast<LONG>(value); }
    float AsFloat() const { return std::bit_cast<float>(value); }
};

struct StringKeyframe {
    bool interpolate = false;
    int64_t time = 0;
    BStr value;
};

// Appends a key at seconds; a key at exactly 0 s restarts the list with one jump at time 0.
void AddKeyframe(std::vector<Keyframe>& list, LONG value, float seconds, bool interpolate);
void AddKeyframe(std::vector<Keyframe>& list, float value, float seconds, bool interpolate);

// Write one key list as one property: nothing for an empty list or a lone key equal to the default;
// otherwise the first key at time 0 as a jump and the others at their own times with their own flags.
void WriteStringKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<StringKeyframe>& list,
                          LPCOLESTR defaultValue);
void WriteLongKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<Keyframe>& list,
                        LONG defaultValue);
void WriteFloatKeyframes(ParamProperties& props, LPCOLESTR name, const std::vector<Keyframe>& list,
                         float defaultValue);

} // namespace destl
