// A style class for in-process tests: the smallest preset, and hooks into the stages so a test can see the
// progress at each of them or make one throw.
#pragma once

#include <functional>
#include <string>

#include "construction/construction_progress.h"
#include "engine/generic_style.h"

class TestStyle : public ComObjectRoot, public style::GenericStyle {
public:
    TestStyle() = default;
    explicit TestStyle(const std::string& modulePath) : GenericStyle(modulePath) {}

    std::function<void()> onCutPoints, onMedia, onTransitions, onCompositors, onBuild;
    // Lets a test fill the lists the make status is computed from.
    std::function<void(style::SegmentList&, style::TransitionList&, style::EffectList&)> fillLists;

    using GenericStyle::availableLength_;
    using GenericStyle::currentShuffle_;
    using GenericStyle::CutPoints;
    using GenericStyle::musicDuration_;
    using GenericStyle::seed_;
    using GenericStyle::SetShuffle;
    using GenericStyle::userPrefFlags_;

protected:
    // A pattern of one 4-beat cut is enough for the cut walk.
    void ApplyPreset() override {
        ++presets;
        CutPoints().SetPattern({4.0f});
    }
    void SelectCutPoints(IZTAppInfo* a, MusicDataRef& m, VideoDataRef& v, style::SegmentList& c,
                         style::SegmentList& r) override {
        GenericStyle::SelectCutPoints(a, m, v, c, r);
        cuts = c;
        sourceRequests = r;
        Call(onCutPoints);
    }
    void SelectMedia(style::SegmentList&, style::SegmentList&, double, ULONG) override { Call(onMedia); }
    void SelectTransitions(MusicDataRef&, VideoDataRef&, style::SegmentList&, style::SegmentList& requests,
                           style::TransitionList& transitions) override {
        Call(onTransitions);
        if (fillLists) {
            fillLists(requests, transitions, pendingEffects_);
        }
    }
    void ApplyCompositors(IZTAppInfo*, style::SegmentList&, style::SegmentList&, style::TransitionList&,
                          style::EffectList& effects, style::EffectRanges&, style::EffectCuts&) override {
        Call(onCompositors);
        effects.insert(effects.end(), pendingEffects_.begin(), pendingEffects_.end());
        pendingEffects_.clear();
    }
    void BuildTimeline(IZTAppInfo*, MusicDataRef&, VideoDataRef&, style::SegmentList&, style::SegmentList&,
                       style::TransitionList&, style::EffectList&, style::EffectRanges&, style::EffectCuts&,
                       style::MusicSections&, destl::TimeLine&, ULONG) override {
        Call(onBuild);
    }

public:
    int presets = 0;
    // The cut list and source requests of the last construction.
    style::SegmentList cuts, sourceRequests;

private:
    static void Call(const std::function<void()>& f) {
        if (f) {
            f();
        }
    }
    style::EffectList pendingEffects_;
};

// The progress value stored at this moment.
inline int StoredProgress() {
    ProgressLock lock;
    return lock->progress;
}
