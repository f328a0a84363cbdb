/*
 * Places every source request on the virtual source with a dynamic programme. It first resets the
 * still flag and parent index of every cut and request. It then gathers the virtual source's
 * descriptor track, highlights, piece ends and total length, and derives one wanted descriptor and
 * mask per cut from the music level. DPEngine receives all of this, and its Setup, Solve and Apply
 * run in that order.
 */
#include "construction/partition_strategy4.h"

#include "construction/dp_engine.h"

namespace constr {

void PartitionStrategy4::Partition(WantedDescriptorMaker& selector, const VideoDataRef& video,
                                   const MusicDataRef& music, const std::shared_ptr<VideoVirtualSrc>& source,
                                   float musicDuration, std::vector<CutSegment>& cuts,
                                   std::vector<CutSegment>& requests, std::vector<bool>& adjacency) {
    // Both lists are reset the same way, so each request's parentIndex equals its own index, which
    // is also the index of its cut.
    for (std::vector<CutSegment>* list : {&cuts, &requests}) {
        for (size_t i = 0; i < list->size(); ++i) {
            (*list)[i].isStill = false;
            (*list)[i].parentIndex = static_cast<int32_t>(i);
        }
    }

    std::vector<float> times;
    std::vector<VideoDescriptor> descriptors;
    std::vector<FloatPair> highlights;
    std::vector<float> pieceEnds;
    source->GetDescriptorTrack(times, descriptors);
    source->VirtualHighlights(highlights);
    source->PieceEnds(pieceEnds);
    const float total = source->TotalLength();

    std::vector<VideoDescriptor> wanted;
    std::vector<std::vector<float>> masks;
    WantedDescriptors(selector, video, music, musicDuration, cuts, wanted, masks);

    // Solve reads the state Setup built and fills starts; Apply then writes those starts into the
    // requests and fills the adjacency flags.
    DPEngine engine;
    engine.Setup(requests, total, times, descriptors, highlights, pieceEnds, wanted, masks);
    std::vector<int64_t> starts;
    engine.Solve(starts);
    engine.Apply(requests, starts, adjacency);
}

void PartitionStrategy4::WantedDescriptors(WantedDescriptorMaker& selector, const VideoDataRef& /*video*/,
                                           const MusicDataRef& music, float musicDuration,
                                           const std::vector<CutSegment>& cuts,
                                           std::vector<VideoDescriptor>& wanted,
                                           std::vector<std::vector<float>>& masks) {
    // Cut starts are in music time, so the level curve covers the music from 0 to musicDuration
    // and is sampled at each cut's start below.
    TimedDataRef levels = music.GetLevelCurve(0, musicDuration);
    wanted.clear();
    masks.clear();
    for (size_t i = 0; i < cuts.size(); ++i) {
        SliceRef slice;
        selector.MakeWantedDescriptor(slice, levels.ValueAt(cuts[i].start), static_cast<int32_t>(i));
        VideoDescriptor descriptor = slice.GetDescriptor();
        std::vector<float> mask;
        for (float component : descriptor) {
            mask.push_back(component >= 0 ? 1.0f : 0.0f);
        }
        wanted.push_back(std::move(descriptor));
        masks.push_back(std::move(mask));
    }
}

} // namespace constr
