// The one entry point of the media detector's reader library (zt_mediadet.so, built from modules/): the
// streams of one media file as its headers describe them. The reader is a shared library of its own,
// opened by the detector on first use, so that libavformat and the hundred-odd libraries behind it are
// loaded only into a process that measures a video.
#pragma once

#include <cstdint>

// The file name of the reader library and the name of its entry point.
inline constexpr const char* kMediaReaderLibrary = "zt_mediadet.so";
inline constexpr const char* kMediaReaderEntry = "zt_read_media_headers";

// Limits of one reading of a file's headers: what the format probe may look at, all the reader reads of
// the file at most (a larger header ends the reading as if the file ended there), and the streams a file
// may have.
inline constexpr int kMediaProbeBytes = 1 << 20;
inline constexpr int64_t kMediaReadBudget = int64_t{32} << 20;
inline constexpr int kMediaMaxStreams = 1000;

enum MediaStreamKind : int32_t {
    kMediaStreamOther = 0,
    kMediaStreamVideo = 1, // moving pictures; an attached cover picture is not one
    kMediaStreamAudio = 2,
};

struct MediaStreamHeader {
    int32_t kind;   // a MediaStreamKind
    double seconds; // the length the stream's own header gives; negative when it gives none
};

extern "C" {

// Reads the headers of the media file open for reading on fd (from its start; the descriptor stays
// open); name is its name, a hint for telling formats apart that is never opened. Fills streams[0 .. n) and
// *containerSeconds (the length the container gives for the whole file, negative when it gives none) and
// answers n, the number of streams (a file with more than capacity streams is refused); -1 when the file is
// not a media file the reader takes.
using ReadMediaHeadersFn = int (*)(int fd, const char* name, double* containerSeconds,
                                   MediaStreamHeader* streams, int capacity);
}
