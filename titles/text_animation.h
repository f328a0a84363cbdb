// The animations of a title's text as keyframe tables of the host's text effect: fades, zooms, the
// typewriter and the colour reversal.
#pragma once

#include <cstddef>

#include "timeline/kl_effect_param.h"
#include "titles/text_params.h"

// The typewriter reveals at most this many steps, and its table holds at most this many characters in
// all: a longer text is revealed several characters a step. Ordinary titles reveal one per step.
inline constexpr size_t kMaxTypewriterSteps = 2000;
inline constexpr size_t kMaxTypewriterCharacters = size_t{1} << 21;

// Adds to effect the tables of the animation bits of p over the length T = p's ctIntroDuration, in
// seconds from the effect's start, and "BkgndMode" 2 for a colour reversal over a plain colour.
void AddTextAnimations(const TextParams& p, KLEffectParam& effect);
