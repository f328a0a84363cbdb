// Test helpers: a fresh timeline object with a group of a chosen format and a track to render onto,
// and readers of what the stand-in recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/des/des_objects.h"
#include "timeline/group.h"
#include "timeline/render_context.h"

namespace destl_test {

// A failing HRESULT is recorded as a non-fatal failure, and the caller then gets an empty pointer.
inline ComPtr<IAMTimeline> NewTimeline() {
    ComPtr<IAMTimeline> t;
    EXPECT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                               t.ReleaseAndGetVoidAddress()),
              S_OK);
    return t;
}

// A timeline whose first group is a video group of the given frame and rate, holding one track.
struct TrackOnTimeline {
    ComPtr<IAMTimeline> timeline;
    ComPtr<IAMTimelineObj> groupObj;
    ComPtr<IAMTimelineObj> trackObj;
    ComPtr<IAMTimelineTrack> track;

    // Builds a group node, gives it a media type from a VideoGroup (width, height, fps) or from an
    // AudioGroup (which ignores width and height), then sets the output rate, adds the group, and
    // appends a track at -1. The fps is used for SetOutputFPS in both cases.
    explicit TrackOnTimeline(int16_t width = 320, int16_t height = 240, double fps = 25.0,
                             bool video = true) {
        timeline = NewTimeline();
        timeline->CreateEmptyNode(groupObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_GROUP);
        ComPtr<IAMTimelineGroup> group;
        groupObj.As(&group);
        if (video) {
            destl::VideoGroup format;
            format.SetWidth(width);
            format.SetHeight(height);
            format.SetFps(fps);
            format.BuildMediaType();
            AM_MEDIA_TYPE mt = format.GetMediaType();
            group->SetMediaType(&mt);
        } else {
            destl::AudioGroup format;
            format.BuildMediaType();
            AM_MEDIA_TYPE mt = format.GetMediaType();
            group->SetMediaType(&mt);
        }
        group->SetOutputFPS(fps);
        timeline->AddGroup(groupObj.Get());
        timeline->CreateEmptyNode(trackObj.ReleaseAndGetAddressOf(), TIMELINE_MAJOR_TYPE_TRACK);
        ComPtr<IAMTimelineComp> comp;
        groupObj.As(&comp);
        comp->VTrackInsBefore(trackObj.Get(), -1);
        trackObj.As(&track);
    }

    // Exposes the recorded node behind the track so tests can inspect the effects placed on it.
    DesNode& Track() const { return *AsDesNode(trackObj.Get()); }
};

// Accepts only the three numeric VARIANT types that properties are written with. Any other type
// adds a failure and yields 0, so the caller's comparison also fails.
inline double Number(const VARIANT& v) {
    switch (v.vt) {
    case VT_I4:
        return v.lVal;
    case VT_R4:
        return v.fltVal;
    case VT_R8:
        return v.dblVal;
    default:
        ADD_FAILURE() << "not a number, type " << v.vt;
        return 0;
    }
}

// One recorded value as (seconds, number, interpolation).
struct Key {
    double seconds;
    double value;
    DWORD interp;
};

inline std::vector<Key> Keys(const DesProperty& p) {
    std::vector<Key> out;
    for (const DesValue& v : p.values) {
        // rt is in 100-ns units, so dividing by 1e7 gives seconds. For example, 20000000 becomes 2
        // s.
        out.push_back(Key{static_cast<double>(v.rt) / 1e7, Number(v.v), v.dwInterp});
    }
    return out;
}

inline void ExpectKeys(const std::vector<Key>& actual, const std::vector<Key>& expected) {
    // ASSERT_EQ returns only from this helper, so a count mismatch skips the element checks but
    // not the rest of the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // A 2e-6 s tolerance absorbs the rounding between float seconds and 100-ns ticks.
        EXPECT_NEAR(actual[i].seconds, expected[i].seconds, 2e-6) << "key " << i;
        EXPECT_NEAR(actual[i].value, expected[i].value, 1e-6) << "key " << i;
        EXPECT_EQ(actual[i].interp, expected[i].interp) << "key " << i;
    }
}

inline std::vector<std::wstring> PropertyNames(const DesNode& node) {
    std::vector<std::wstring> names;
    // Properties() is null on a node that has none, which yields an empty list.
    if (const auto* props = node.Properties()) {
        for (const auto& p : *props) {
            names.push_back(p.name);
        }
    }
    return names;
}

inline const DesProperty* FindProperty(const DesNode& node, const wchar_t* name) {
    if (const auto* props = node.Properties()) {
        for (const auto& p : *props) {
            // Returns the first property with the name. The property list can hold the same name
            // more than once.
            if (p.name == name) {
                return &p;
            }
        }
    }
    return nullptr;
}

// The two render contexts used across the timeline tests. Effect tests use kOutput by default, and
// the effect tests show that the two contexts give different picture quality.
inline constexpr destl::RenderContext kOutput{0, -1};
inline constexpr destl::RenderContext kPreview{1, -1};

} // namespace destl_test
