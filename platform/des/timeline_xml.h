// Saves a timeline in the shape of the editing services' XML timeline format, in a stable order, so that
// two saved timelines can be compared as text.
#pragma once

#include <string>

#include "platform/des/des.h"

// E_POINTER for a null timeline or output; E_INVALIDARG for a timeline that is not this stand-in's.
HRESULT SaveTimelineXml(IAMTimeline* timeline, std::string* xml);
