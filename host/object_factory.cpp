/*
 * Builds the analysis objects for the style. Video and music data each get the shared project,
 * while a slice or time series needs none and starts empty.
 */
#include "host/object_factory.h"

#include "host/music_data.h"
#include "host/slice.h"
#include "host/timed_data.h"
#include "host/video_data.h"

namespace host {

IVideoData* ObjectFactory::CreateVideoData() {
    return VideoData::Create(project_);
}

IMusicData* ObjectFactory::CreateMusicData() {
    return MusicData::Create(project_);
}

ISlice* ObjectFactory::CreateSlice() {
    return Slice::NewTreatment();
}

ITimedData* ObjectFactory::CreateTimedData() {
    return TimedData::Create({});
}

} // namespace host
