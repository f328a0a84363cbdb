/*
 * Turns each of six pacing presets into calls on a cut-point selector and a transition selector.
 * Each public function keeps its own speed, name and duration curves as local constant arrays and
 * hands them to Apply, along with a sixteen-value shot pattern, a letter pool and a duration
 * scale. Apply sets everything in one fixed order. The length curve, shuffling and minimum shot
 * length are the same for all six.
 */
#include "variants/pace_presets.h"

#include <vector>

#include "effects/color_dip_transition.h"
#include "timeline/trans_param.h"

namespace style {

namespace {

using constr::CurvePoint;
using constr::TransitionPrototype;

// The louder the music, the shorter the cut: the same for every pace.
constexpr CurvePoint<float> kLengthCurve[] = {{0.0f, 1.8f}, {0.4f, 1.3f}, {0.8f, 0.9f}, {1.0f, 0.4f}};
// Shots of half a beat or less are never joined by a transition.
constexpr float kMinShotBeats = 0.5f;

constexpr const char* T = "TRANSITION";
constexpr const char* C = "CUT";

// The palette's three prototypes; a pool lists them by letter, B a dip to black, W a dip to white, F
// the fade.
struct Palette {
    // Every pool entry with the same letter is a copy of the same member, so BBWW holds two copies
    // of black and two of white.
    TransitionPrototype fade = std::make_shared<destl::TransParam>(destl::TRANS_FADE);
    TransitionPrototype white = CreateColorDipTransition(0xFFFFFF);
    TransitionPrototype black = CreateColorDipTransition(0);

    std::vector<TransitionPrototype> Pool(const char* letters) const {
        std::vector<TransitionPrototype> pool;
        for (const char* c = letters; *c != '\0'; ++c) {
            // Any letter but B or W gives the fade, so an unknown letter adds a fade instead of
            // failing; an empty string gives an empty pool.
            pool.push_back(*c == 'B' ? black : *c == 'W' ? white : fade);
        }
        return pool;
    }
};

// Gives the element count of a fixed array as the int the curve setters take; kLengthCurve gives
// 4.
template <class E, size_t N> int Count(const E (&)[N]) {
    return static_cast<int>(N);
}

// One pace's data, applied in the order every pace follows.
template <size_t S, size_t N, size_t D>
void Apply(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions,
           const std::vector<float>& pattern, const CurvePoint<float> (&speed)[S], const char* pool,
           const CurvePoint<const char*> (&names)[N], float scale, const CurvePoint<float> (&beats)[D]) {
    cuts.SetPattern(pattern);
    cuts.SetLengthCurve(kLengthCurve, Count(kLengthCurve));
    cuts.SetSpeedCurve(speed, Count(speed));
    {
        // The Palette is a temporary gone after this statement, so only the pool's copies of its
        // prototypes outlive it; the block ends the vector right after AddTransitions.
        const std::vector<TransitionPrototype> prototypes = Palette().Pool(pool);
        transitions.AddTransitions(prototypes.data(), static_cast<int>(prototypes.size()));
    }
    transitions.SetShuffle(true);
    transitions.SetNameCurve(names, Count(names));
    // The scale falls with the pace: 6 for VSlow, then 5, 4, 2, 1 and 0.5 for VFast.
    transitions.SetDurationScale(scale);
    transitions.SetMinShotLength(kMinShotBeats);
    transitions.SetDurationCurve(beats, Count(beats));
}

} // namespace

// Names hold T at both ends, as in Slow; only the four faster presets have C points. The pool has
// dips only.
void ApplyVSlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.2f}, {0.4f, 0.4f}, {0.8f, 0.8f}, {1.0f, 1.0f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {1.0f, T}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 1.0f}, {0.7f, 0.5f}, {1.0f, 0.5f}};
    Apply(cuts, transitions, {48, 52, 56, 60, 60, 52, 56, 48, 48, 56, 52, 60, 60, 56, 52, 48}, speed, "BBWW",
          names, 6.0f, beats);
}

void ApplySlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.4f}, {0.4f, 0.6f}, {0.8f, 0.8f}, {1.0f, 1.0f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {1.0f, T}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 2.0f}, {0.7f, 0.25f}, {1.0f, 0.25f}};
    Apply(cuts, transitions, {22, 28, 24, 20, 30, 22, 32, 24, 26, 30, 28, 22, 26, 22, 28, 32}, speed, "BBWF",
          names, 5.0f, beats);
}

// This is the first preset whose name curve changes, from T up to 0.4 to C from 0.6; the pool adds
// one fade to the four dips.
void ApplyMSlowPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.6f}, {0.4f, 0.7f}, {0.8f, 0.8f}, {1.0f, 1.0f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {0.4f, T}, {0.6f, C}, {1.0f, C}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 2.0f}, {0.7f, 0.25f}, {1.0f, 0.25f}};
    Apply(cuts, transitions, {12, 18, 14, 16, 12, 18, 12, 16, 14, 18, 12, 16, 14, 18, 14, 16}, speed, "BBWWF",
          names, 4.0f, beats);
}

// Speed reaches 1.1 at full intensity, above the 1.0 of the three slower presets; the duration
// curve holds 1.0 from 0.4 to 0.8 and ends at 0.7.
void ApplyMFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 0.9f}, {1.0f, 1.1f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {0.4f, T}, {0.8f, C}, {1.0f, C}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}};
    Apply(cuts, transitions, {4, 9, 6, 8, 5, 9, 4, 5, 8, 5, 6, 9, 4, 7, 6, 8}, speed, "BBFWFF", names, 2.0f,
          beats);
}

// Names alternate T, C, T, C at 0, 0.4, 0.8 and 1; this is the first pattern with half values such
// as 2.5.
void ApplyFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 1.0f}, {1.0f, 1.1f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {0.4f, C}, {0.8f, T}, {1.0f, C}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}};
    Apply(cuts, transitions, {2, 4, 2.5f, 3.5f, 2, 3.5f, 2.5f, 4, 3, 3, 2.5f, 4, 2, 3.5f, 3, 2.5f}, speed,
          "BFWFF", names, 1.0f, beats);
}

// Speed reaches 1.2, the highest of the six; six of the nine pool letters are fades, the largest
// share of any preset.
void ApplyVFastPreset(constr::CutPointSelector& cuts, constr::TransitionSelector& transitions) {
    constexpr CurvePoint<float> speed[] = {{0.0f, 0.6f}, {0.4f, 0.8f}, {0.8f, 1.1f}, {1.0f, 1.2f}};
    constexpr CurvePoint<const char*> names[] = {{0.0f, T}, {0.2f, C}, {0.4f, C},
                                                 {0.6f, C}, {0.8f, T}, {1.0f, C}};
    constexpr CurvePoint<float> beats[] = {{0.0f, 2.0f}, {0.4f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.7f}};
    Apply(cuts, transitions, {0.5f, 2, 1.5f, 2, 1, 1, 1.5f, 1.5f, 0.5f, 0.5f, 2, 0.5f, 1.5f, 1, 1.5f, 2},
          speed, "BWFFFBFFF", names, 0.5f, beats);
}

} // namespace style
