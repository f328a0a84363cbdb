// Output formats of the two parts of a timeline and the media types they hand to the groups.
#pragma once

#include "platform/des/media_type.h"
#include "timeline/tl_object.h"

namespace destl {

class Group : public TLObject {
public:
    ~Group() override = 0;

protected:
    Group() = default;
};

class AudioGroup : public Group {
public:
    AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;
    ~AudioGroup() override;

    void SetSampleRate(int32_t rate) { sampleRate_ = rate; }
    void SetChannels(int16_t channels) { channels_ = channels; }
    void SetBitsPerSample(int16_t bits) { bitsPerSample_ = bits; }
    int32_t GetSampleRate() const { return sampleRate_; }
    // The empty record with the audio major type only.
    void ResetMediaType();
    // PCM with an 18-byte WAVEFORMATEX.
    void BuildMediaType();
    const AM_MEDIA_TYPE& GetMediaType() const { return mediaType_; }

private:
    int32_t sampleRate_ = 44100;
    int16_t channels_ = 2;
    int16_t bitsPerSample_ = 16;
    AM_MEDIA_TYPE mediaType_{};
};

class VideoGroup : public Group {
public:
    VideoGroup();
    VideoGroup(const VideoGroup&) = delete;
    VideoGroup& operator=(const VideoGroup&) = delete;
    ~VideoGroup() override;

    void SetFps(double fps) { fps_ = fps; }
    void SetBitDepth(int16_t depth) { bitDepth_ = depth; }
    // Taken as an unsigned 16-bit number; above 1000 is stored as 1000.
    void SetWidth(int16_t width);
    void SetHeight(int16_t height);
    double GetFps() const { return fps_; }
    uint16_t GetWidth() const { return width_; }
    uint16_t GetHeight() const { return height_; }
    // The empty record with the video major type only.
    void ResetMediaType();
    // Uncompressed RGB with an 88-byte VIDEOINFOHEADER.
    void BuildMediaType();
    const AM_MEDIA_TYPE& GetMediaType() const { return mediaType_; }

private:
    int32_t bitRate_ = 46080000; // 25 frames of 320 x 240 x 24 bits per second
    double fps_ = 25.0;
    int16_t bitDepth_ = 24;
    uint16_t width_ = 320;
    uint16_t height_ = 240;
    AM_MEDIA_TYPE mediaType_{};
};

} // namespace destl
