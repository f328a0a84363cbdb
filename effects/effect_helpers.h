// Small helpers the effect code shares: placing an effect node (declared with the timeline model, which
// places child effects with it), probing the host's effect classes, and decibels as a gain.
#pragma once

#include "platform/com/guid.h"
#include "timeline/insert_timeline_effect.h"

// Whether an instance of the class can be created in-process; nothing is left alive.
bool IsComClassCreatable(const GUID& clsid);
// Whether the class can be created and its automation interface knows the member name. Takes ownership
// of name and frees it on every path.
bool HasDispatchMember(const GUID& clsid, BSTR name);
// The power ratio 10^(decibels / 10): -10 dB gives 0.1, 0 dB 1.
float DecibelsToRatio(float decibels);
