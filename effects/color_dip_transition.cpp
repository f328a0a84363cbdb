#include "effects/color_dip_transition.h"

#include "effects/effect_clsids.h"

std::shared_ptr<KLEffectParam> CreateColorDipTransition(LONG colour) {
    // A transition told its progress and duration.
    auto dip = std::make_shared<KLEffectParam>(CLSID_ColorMixEffect, 1);
    dip->SetLong("Color", colour);
    // The colour's share rises to full at the middle and falls back by the end...
    KeyframeTable mix('f', {"VideoColorMix"});
    mix.AddRow(0.0f, 0.0f);
    mix.AddInterpolatedRow(0.5f, 1.0f);
    mix.AddInterpolatedRow(1.0f, 0.0f);
    dip->AddKeyframeTable(mix);
    // ...while the shown input switches from the outgoing to the incoming shot at the middle.
    KeyframeTable input('f', {"InputMix"});
    input.AddRow(0.0f, 0.0f);
    input.AddRow(0.5f, 1.0f);
    dip->AddKeyframeTable(input);
    return dip;
}
