// Places every source request on the virtual source: the front end of the dynamic programme.
#pragma once

#include <memory>
#include <vector>

#include "construction/cut_segment.h"
#include "construction/host_data_refs.h"
#include "construction/video_shots.h"
#include "construction/video_virtual_src.h"
#include "construction/wanted_descriptor_maker.h"

namespace constr {

class PartitionStrategy4 {
public:
    PartitionStrategy4() = default;
    virtual ~PartitionStrategy4() = default;

    // cuts: one segment per music segment in music time; requests: one per cut, start 0 and end the
    // source length it needs. On return every request holds its range in virtual time, every cut and
    // request has isStill cleared and parentIndex = its index, and adjacency holds one flag per
    // segment: true when the next segment takes the material right after it. Throws
    // InsufficientDiskSpaceError and CancelException.
    virtual void Partition(WantedDescriptorMaker& selector, const VideoDataRef& video,
                           const MusicDataRef& music, const std::shared_ptr<VideoVirtualSrc>& source,
                           float musicDuration, std::vector<CutSegment>& cuts,
                           std::vector<CutSegment>& requests, std::vector<bool>& adjacency);

    // Per cut, the wanted descriptor at the music level of its start, and its mask (1 for every
    // component >= 0, else 0).
    void WantedDescriptors(WantedDescriptorMaker& selector, const VideoDataRef& video,
                           const MusicDataRef& music, float musicDuration,
                           const std::vector<CutSegment>& cuts, std::vector<VideoDescriptor>& wanted,
                           std::vector<std::vector<float>>& masks);
};

} // namespace constr
