// Records the host and the style exchange by value: output formats and time ranges.
#pragma once

#include "platform/com/types.h"

#pragma pack(push, 4)
struct ZT_VIDEO_FORMAT {
    uint32_t bitRate;
    float frameRate;
    uint32_t pixelDepth;
    uint32_t width;
    uint32_t height;
    int32_t keyFrame;
    float quality;
    uint32_t asfProfile;
    int32_t compression;
};

struct ZT_AUDIO_FORMAT {
    uint32_t sampleRate;
    uint32_t channel;
    uint32_t sampleSize;
};

// A span of a medium in seconds.
struct _ZT_TIME_RANGE {
    float ctStart;
    float ctEnd;
};
#pragma pack(pop)
