// How consecutive shots meet: at each boundary a hard cut or a transition, which one and how long,
// from the music (its level picks cut or transition and the length in beats, its tempo turns beats into
// seconds), the pace's palette, and the footage (never longer than the shots or the source footage
// around them allow; a jump cut inside one shot is softened by a short fade). A transition of length d
// overlaps the two shots by d: each grows by d/2 toward the other, on the music timeline and in the
// source.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/transfer_curve.h"
#include "timeline/effect_param.h"

namespace constr {

// The two names every transition choice is compared with.
extern const std::string kCutName;
extern const std::string kTransitionName;

using TransitionPrototype = std::shared_ptr<destl::EffectParam>;

class TransitionSelector {
public:
    TransitionSelector() = default;
    TransitionSelector(const TransitionSelector&) = delete;
    TransitionSelector& operator=(const TransitionSelector&) = delete;
    virtual ~TransitionSelector();

    // The pace's palette and settings, set once by the pacing preset.
    void AddTransitions(const TransitionPrototype* prototypes, int count);
    // Appends to the pool and indexes the prototype under its name; an empty pointer under "CUT".
    void AddTransition(const TransitionPrototype& prototype);
    void SetNameCurve(const CurvePoint<const char*>* points, int count);
    void SetDurationCurve(const CurvePoint<float>* points, int count);
    void SetMinShotLength(float beats) { minShotLength_ = beats; }
    void SetDurationScale(float scale) { durationScale_ = scale; }
    // On: the pool is played in a new random order every time it has been gone through.
    void SetShuffle(bool on) { shuffle_ = on; }

    // Keeps the host's data for one construction and reads the slices of every video item.
    void Prepare(MusicDataRef music, VideoDataRef video);
    // One entry per boundary (n - 1 for n cuts): the chosen prototype, or empty for a hard cut. cuts (in
    // music time) and pieces (the source piece of each cut, parallel to cuts) are widened around every
    // transition. Throws std::invalid_argument when the two lists differ in length.
    void AssignTransitions(std::vector<CutSegment>& cuts, std::vector<CutSegment>& pieces,
                           std::vector<TransitionPrototype>& transitions);

    // The transition's length in seconds between shots of a and b seconds at that level, at the tempo
    // of the boundary; 0 for a hard cut.
    virtual float BeatDuration(float level, float a, float b);

    const std::vector<TransitionPrototype>& Pool() const { return pool_; }
    const std::multimap<std::string, TransitionPrototype>& NameIndex() const { return nameIndex_; }
    const TransferCurve<std::string>& NameCurve() const { return nameCurve_; }
    const TransferCurve<float>& DurationCurve() const { return durationCurve_; }
    float MinShotLength() const { return minShotLength_; }
    float DurationScale() const { return durationScale_; }
    bool Shuffle() const { return shuffle_; }
    const std::string& CurrentName() const { return currentName_; }
    float Tempo() const { return tempo_; }
    void SetTempo(float bpm) { tempo_ = bpm; }

private:
    float ChooseNameAndDuration(float level, float aBeats, float bBeats);
    TransitionPrototype PickTransition();
    bool LooksLikeJumpCut(const std::vector<CutSegment>& pieces, size_t i);
    // The boundaries of an item's footage: each usable range's start, the shot boundaries inside it,
    // its end.
    std::vector<float> BuildBoundaries(int item);
    float SourceRoom(const CutSegment& piece);
    void WidenSource(CutSegment& piece, float r, float h, bool second);
    const std::vector<SliceRef>* SlicesOf(int item) const;

    MusicDataRef music_;
    VideoDataRef video_;
    float tempo_ = -1.0f;
    bool shuffle_ = false;
    std::vector<int32_t> playOrder_;
    std::multimap<std::string, TransitionPrototype> nameIndex_;
    std::vector<TransitionPrototype> pool_;
    TransferCurve<std::string> nameCurve_{false};
    float minShotLength_ = 0.1f;
    TransferCurve<float> durationCurve_{true};
    float durationScale_ = 1.0f;
    std::string currentName_ = "CUT";
    int32_t counter_ = 0;
    std::vector<std::vector<SliceRef>> slices_;
};

} // namespace constr
