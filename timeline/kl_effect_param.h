// Parameters of one of the host's effect filters, named by class identifier: single named values of
// four types, animated tables, value ranges, the part of the node's span the effect covers, whether the
// filter is told its progress and duration, further effects placed with it, and its sounds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "timeline/file_effect_param.h"
#include "timeline/keyframe_table.h"
#include "timeline/sound_hook.h"
#include "timeline/src_clip.h"
#include "timeline/value_range.h"

class KLEffectParam : public destl::FileEffectParam {
public:
    // An effect (mode 0) told neither progress nor duration.
    explicit KLEffectParam(const GUID& clsid);
    // n 0 and 1: an effect and a transition told their progress and duration; n 2 and above: mode
    // n - 2, told neither.
    KLEffectParam(const GUID& clsid, int n);
    KLEffectParam(const GUID& clsid, int mode, bool progress, bool duration);
    // Copies are deep except for the sound hook, which copies share.
    KLEffectParam(const KLEffectParam&) = default;
    KLEffectParam& operator=(const KLEffectParam&) = default;
    ~KLEffectParam() override;

    std::unique_ptr<destl::EffectParam> Clone() const override;

    // Each setter replaces the value stored under the name, or adds it.
    void SetLong(const char* name, LONG value);
    void SetFloat(const char* name, float value);
    void SetDouble(const char* name, double value);
    // Narrow text is read in the process code page.
    void SetString(const char* name, const char* value);
    void SetString(const char* name, const wchar_t* value);
    void AddKeyframeTable(const KeyframeTable& table) { tables.push_back(table); }
    void AddChild(const KLEffectParam& child) { children.push_back(child); }
    // Adds the ranges whose names are not present yet; a range already present stays.
    void SetValueRanges(const ValueRangeMap& newRanges);
    void SetFractions(double start, double end) {
        startFraction = start;
        endFraction = end;
    }
    void SetSoundHook(std::shared_ptr<const destl::SoundHook> hook) { soundHook = std::move(hook); }

    const GUID& GetClsid() const { return clsidValue; }
    double GetStartFraction() const { return startFraction; }
    double GetEndFraction() const { return endFraction; }
    bool HasProgress() const { return progress; }
    bool HasDuration() const { return duration; }
    const std::vector<KLEffectParam>& GetChildren() const { return children; }
    const std::vector<KeyframeTable>& GetTables() const { return tables; }
    const ValueRangeMap& GetRanges() const { return ranges; }
    const std::shared_ptr<const destl::SoundHook>& GetSoundHook() const { return soundHook; }

    // Names the node's filter, narrows the node to the effect's fractions, writes every property and
    // places the child effects (only when parent is given). Answers S_OK; E_POINTER without a node.
    HRESULT Apply(IAMTimeline* timeline, IAMTimelineObj* parent, IAMTimelineObj* node,
                  const destl::RenderContext* context) override;
    using destl::FileEffectParam::Apply;

    // The sounds of this effect and of its children, for an effect item placed from start to stop
    // (seconds); no clip ends after limit.
    void ScheduleSound(std::vector<destl::SrcClip>& clips, float start, float stop, float limit) const;

private:
    void Init(const GUID& clsid, int mode, bool progress, bool duration);
    void PlaceChildren(IAMTimeline* timeline, IAMTimelineObj* parent, double start, double stop,
                       const destl::RenderContext* context);

    std::map<std::string, LONG> longParams;
    std::map<std::string, float> floatParams;
    std::map<std::string, double> doubleParams;
    std::map<std::string, BStr> stringParams;
    std::vector<KeyframeTable> tables;
    std::vector<KLEffectParam> children;
    double startFraction = 0.0;
    double endFraction = 1.0;
    ValueRangeMap ranges;
    bool progress = false;
    bool duration = false;
    std::shared_ptr<const destl::SoundHook> soundHook;
    GUID clsidValue{};
};

// The composite, from composite downwards, among whose direct layers target is; null when none is. The
// result carries no reference of its own: the timeline keeps it alive.
IAMTimelineComp* FindParentComposition(IAMTimelineComp* composite, IAMTimelineObj* target);
