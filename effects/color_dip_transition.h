// A transition through a solid colour: the outgoing shot fades into the colour, the incoming one out of
// it, carried out by the host's colour-mix effect.
#pragma once

#include <memory>

#include "timeline/kl_effect_param.h"

// A new prototype dipping through colour (0x00RRGGBB), owned by the caller.
std::shared_ptr<KLEffectParam> CreateColorDipTransition(LONG colour);
