// The class served by the sample plug-in module the COM tests load through the registry.
#pragma once

#include "platform/com/unknown.h"

struct ISample : IUnknown {
    virtual HRESULT Answer(LONG* out) = 0; // slot 3
};
ZT_DEFINE_IID(ISample, "6F1C2A10-3B7D-4C55-9E21-0A4B5C6D7E80");

inline constexpr CLSID CLSID_Sample = MakeGuid("6F1C2A11-3B7D-4C55-9E21-0A4B5C6D7E80");
inline constexpr CATID CATID_SampleStyles = MakeGuid("390F9E99-171D-4A3B-A185-A0E495BA86D0");
