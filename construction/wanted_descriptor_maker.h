// What the placement needs from the media selection: the wanted descriptor of every segment.
#pragma once

#include <cstdint>

#include "construction/host_data_refs.h"

namespace constr {

class WantedDescriptorMaker {
public:
    virtual ~WantedDescriptorMaker() = default;
    // Fills a new host slice whose descriptor the placement reads for the segment; negative
    // components do not matter.
    virtual void MakeWantedDescriptor(SliceRef& out, float level, int32_t segmentIndex) = 0;

protected:
    WantedDescriptorMaker() = default;
    WantedDescriptorMaker(const WantedDescriptorMaker&) = default;
    WantedDescriptorMaker& operator=(const WantedDescriptorMaker&) = default;
};

} // namespace constr
