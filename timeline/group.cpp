/*
 * Builds the media type that an audio or a video group reports, from the group's settings.
 * Constructors set only the major type and destructors free the type. Each BuildMediaType resets
 * the type first, then fills the subtype and the format block. Format type and sample size are set
 * only when SetFormatBlock succeeds.
 */
#include "timeline/group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace destl {

Group::~Group() = default;

AudioGroup::AudioGroup() {
    ResetMediaType();
}
AudioGroup::~AudioGroup() {
    FreeMediaType(mediaType_);
}

void AudioGroup::ResetMediaType() {
    ::ResetMediaType(mediaType_);
    mediaType_.majortype = MEDIATYPE_Audio;
}

void AudioGroup::BuildMediaType() {
    ResetMediaType();
    mediaType_.subtype = MEDIASUBTYPE_PCM;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels_);
    wf.nSamplesPerSec = static_cast<DWORD>(sampleRate_);
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 44100 Hz the average rate is
    // 176400 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(channels_ * bitsPerSample_ / 8);
    // A huge host rate would overflow 32 bits.
    const uint64_t avg = static_cast<uint64_t>(wf.nBlockAlign) * wf.nSamplesPerSec;
    wf.nAvgBytesPerSec = static_cast<DWORD>(std::min<uint64_t>(avg, std::numeric_limits<DWORD>::max()));
    wf.wBitsPerSample = static_cast<WORD>(bitsPerSample_);
    wf.cbSize = 0;
    if (!SetFormatBlock(mediaType_, &wf, sizeof(wf))) {
        return;
    }
    mediaType_.formattype = FORMAT_WaveFormatEx;
    mediaType_.lSampleSize = wf.nBlockAlign;
}

VideoGroup::VideoGroup() {
    ResetMediaType();
}
VideoGroup::~VideoGroup() {
    FreeMediaType(mediaType_);
}

void VideoGroup::SetWidth(int16_t width) {
    // The cast turns a negative width into a large unsigned value, which the cap brings down to
    // 1000: -1 becomes 65535, then 1000.
    width_ = std::min<uint16_t>(static_cast<uint16_t>(width), 1000);
}
void VideoGroup::SetHeight(int16_t height) {
    height_ = std::min<uint16_t>(static_cast<uint16_t>(height), 1000);
}

void VideoGroup::ResetMediaType() {
    ::ResetMediaType(mediaType_);
    mediaType_.majortype = MEDIATYPE_Video;
}

void VideoGroup::BuildMediaType() {
    ResetMediaType();
    switch (bitDepth_) {
    case 8:
        mediaType_.subtype = MEDIASUBTYPE_RGB8;
        break;
    case 24:
        mediaType_.subtype = MEDIASUBTYPE_RGB24;
        break;
    case 32:
        mediaType_.subtype = MEDIASUBTYPE_ARGB32;
        break;
    // Any other depth gets the RGB555 subtype, while biBitCount below still carries the set depth.
    default:
        mediaType_.subtype = MEDIASUBTYPE_RGB555;
        break;
    }
    // Row bytes rounded up to a multiple of 4: 24 bits at 101 pixels need 303 bytes, and (2424 +
    // 31) / 32 * 4 gives 304.
    const int32_t stride = ((bitDepth_ * width_ + 31) / 32) * 4;
    VIDEOINFOHEADER vih;
    std::memset(&vih, 0, sizeof(vih));
    vih.rcSource = RECT{0, 0, width_, height_};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = static_cast<DWORD>(bitRate_);
    vih.dwBitErrorRate = 0;
    // A rate that is not a positive number has no frame duration.
    if (std::isfinite(fps_) && fps_ > 0.0) {
        // In 100 ns units, 25 fps gives 400000; a tiny positive rate gives a quotient past the
        // 64-bit range, which the 9.2e18 test caps at the maximum.
        const double perFrame = 10000000.0 / fps_;
        vih.AvgTimePerFrame = perFrame >= 9.2e18 ? std::numeric_limits<REFERENCE_TIME>::max()
                                                 : static_cast<REFERENCE_TIME>(perFrame);
    }
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width_;
    vih.bmiHeader.biHeight = height_;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = static_cast<WORD>(bitDepth_);
    vih.bmiHeader.biCompression = BI_RGB;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * height_;
    if (!SetFormatBlock(mediaType_, &vih, sizeof(vih))) {
        return;
    }
    mediaType_.formattype = FORMAT_VideoInfo;
    mediaType_.lSampleSize = static_cast<ULONG>(stride) * height_;
}

} // namespace destl
