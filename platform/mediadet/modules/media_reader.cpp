// The media detector's reader library: the stream headers of one media file, read through libavformat.
// Only zt_read_media_headers leaves the library (exports.map).
#include "platform/mediadet/media_headers.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// Media containers read from one file. Formats that name further files or addresses (playlists,
// concatenation lists, image sequences) are not among them, so reading one file never opens another.
constexpr const char* kContainers =
    "mov,mp4,m4a,3gp,3g2,mj2,avi,asf,matroska,webm,flv,mpeg,mpegts,mpegvideo,m4v,ogg,dv,nut,mxf,"
    "yuv4mpegpipe,h264,hevc,mjpeg,gif,wav";

// The file as libavformat reads it: a regular file opened by the caller, with a cap on what may be read.
struct FileSource {
    int fd = -1;
    int64_t budget = kMediaReadBudget;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<FileSource*>(opaque);
    if (source->budget <= 0) {
        return AVERROR_EOF;
    }
    const int64_t wanted = std::min<int64_t>(size, source->budget);
    ssize_t got;
    do {
        got = ::read(source->fd, buffer, static_cast<size_t>(wanted));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return AVERROR(errno);
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    source->budget -= got;
    return static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<FileSource*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        const off_t here = ::lseek(source->fd, 0, SEEK_CUR);
        const off_t end = ::lseek(source->fd, 0, SEEK_END);
        ::lseek(source->fd, here, SEEK_SET);
        return end < 0 ? AVERROR(errno) : end;
    }
    const off_t at = ::lseek(source->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// No demuxer may open a second file or an address on the first file's say.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

void QuietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int32_t KindOf(const AVStream* stream) {
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art is a picture, not video.
        return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ? kMediaStreamOther
                                                                        : kMediaStreamVideo;
    case AVMEDIA_TYPE_AUDIO:
        return kMediaStreamAudio;
    default:
        return kMediaStreamOther;
    }
}

double SecondsOf(const AVStream* stream) {
    if (stream->duration == AV_NOPTS_VALUE || stream->time_base.num <= 0 || stream->time_base.den <= 0) {
        return -1.0;
    }
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
}

// The contexts of one reading, freed whichever way it ends.
struct Reading {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    ~Reading() {
        if (format != nullptr) {
            avformat_close_input(&format);
        }
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) int zt_read_media_headers(int fd, const char* name,
                                                                            double* containerSeconds,
                                                                            MediaStreamHeader* streams,
                                                                            int capacity) {
    if (fd < 0 || name == nullptr || containerSeconds == nullptr || streams == nullptr || capacity <= 0) {
        return -1;
    }
    QuietLogs();
    FileSource source{fd, kMediaReadBudget};
    Reading reading;
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr) {
        return -1;
    }
    reading.io = avio_alloc_context(buffer, kBufferSize, 0, &source, &ReadPacket, nullptr, &Seek);
    if (reading.io == nullptr) {
        av_free(buffer);
        return -1;
    }
    reading.format = avformat_alloc_context();
    if (reading.format == nullptr) {
        return -1;
    }
    AVFormatContext* format = reading.format;
    format->pb = reading.io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = kMediaProbeBytes;
    format->format_probesize = kMediaProbeBytes;
    format->max_streams = capacity;
    format->io_open = &RefuseNestedOpen;
    format->format_whitelist = av_strdup(kContainers);
    format->protocol_whitelist = av_strdup("none");
    // Only the headers: no stream information pass, which would decode frames. The name is a hint to the
    // format probe (its extension), never opened.
    if (avformat_open_input(&reading.format, name, nullptr, nullptr) < 0) {
        reading.format = nullptr; // freed by the failed open
        return -1;
    }
    format = reading.format;
    if (format->nb_streams > static_cast<unsigned>(capacity)) {
        return -1;
    }
    *containerSeconds =
        format->duration != AV_NOPTS_VALUE ? static_cast<double>(format->duration) / AV_TIME_BASE : -1.0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        streams[i].kind = KindOf(format->streams[i]);
        streams[i].seconds = SecondsOf(format->streams[i]);
    }
    return static_cast<int>(format->nb_streams);
}
