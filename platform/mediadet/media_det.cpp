#include "platform/mediadet/media_det.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <new>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/object_root.h"
#include "platform/des/media_type.h"
#include "platform/win32/code_page.h"
#include "platform/win32/regular_file.h"

namespace {

// Media containers read from one file. Formats that name further files or addresses (playlists,
// concatenation lists, image sequences) are not among them, so reading one file never opens another.
constexpr const char* kContainers =
    "mov,mp4,m4a,3gp,3g2,mj2,avi,asf,matroska,webm,flv,mpeg,mpegts,mpegvideo,m4v,ogg,dv,nut,mxf,"
    "yuv4mpegpipe,h264,hevc,mjpeg,gif,wav";

// The file as libavformat reads it: a regular file opened by us, with a cap on what may be read.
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

std::string NarrowPath(BSTR name) {
    if (name == nullptr || SysStringLen(name) == 0) {
        return {};
    }
    const int chars = static_cast<int>(SysStringLen(name));
    const int size = WideCharToMultiByte(CP_ACP, 0, name, chars, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, name, chars, narrow.data(), size, nullptr, &usedDefault) != size ||
        usedDefault || narrow.find('\0') != std::string::npos) {
        return {}; // a name the code page cannot hold would name another file
    }
    return narrow;
}

bool IsVideo(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0; // cover art is a picture, not video
}

class MediaDetector : public ComObjectRoot, public IMediaDet {
public:
    using Interfaces = InterfaceList<IMediaDet>;

    ~MediaDetector() { Close(); }

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }

    HRESULT put_Filename(BSTR name) override {
        Close();
        const std::string path = NarrowPath(name);
        if (path.empty()) {
            return E_INVALIDARG;
        }
        platform::OpenProblem problem;
        source_.fd = platform::OpenRegularFile(path, &problem);
        if (source_.fd < 0) {
            return problem.error == ENOENT ? HRESULT_FROM_WIN32(2) : E_FAIL; // 2: file not found
        }
        source_.budget = kMediaReadBudget;
        QuietLogs();
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (buffer == nullptr) {
            Close();
            return E_OUTOFMEMORY;
        }
        io_ = avio_alloc_context(buffer, kBufferSize, 0, &source_, &ReadPacket, nullptr, &Seek);
        if (io_ == nullptr) {
            av_free(buffer);
            Close();
            return E_OUTOFMEMORY;
        }
        format_ = avformat_alloc_context();
        if (format_ == nullptr) {
            Close();
            return E_OUTOFMEMORY;
        }
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        format_->probesize = kMediaProbeBytes;
        format_->format_probesize = kMediaProbeBytes;
        format_->io_open = &RefuseNestedOpen;
        format_->format_whitelist = av_strdup(kContainers);
        format_->protocol_whitelist = av_strdup("none");
        // Only the headers: no stream information pass, which would decode frames.
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) {
            format_ = nullptr; // freed by the failed open
            Close();
            return E_FAIL;
        }
        current_ = 0;
        return S_OK;
    }

    HRESULT get_OutputStreams(LONG* pCount) override {
        if (pCount == nullptr) {
            return E_POINTER;
        }
        *pCount = format_ != nullptr ? static_cast<LONG>(format_->nb_streams) : 0;
        return format_ != nullptr ? S_OK : E_INVALIDARG;
    }

    HRESULT put_CurrentStream(LONG index) override {
        if (format_ == nullptr || index < 0 || static_cast<unsigned>(index) >= format_->nb_streams) {
            return E_INVALIDARG;
        }
        current_ = index;
        return S_OK;
    }

    HRESULT get_StreamType(GUID* pType) override {
        if (pType == nullptr) {
            return E_POINTER;
        }
        const AVStream* stream = Current();
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        if (IsVideo(stream)) {
            *pType = MEDIATYPE_Video;
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            *pType = MEDIATYPE_Audio;
        } else {
            *pType = GUID_NULL;
        }
        return S_OK;
    }

    // The stream's own length, else the container's. A length of 0 is none: a file whose headers promise
    // frames it does not hold reads as 0, and nothing can be shown for 0 seconds.
    HRESULT get_StreamLength(double* pSeconds) override {
        if (pSeconds == nullptr) {
            return E_POINTER;
        }
        const AVStream* stream = Current();
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        double seconds = -1.0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0 &&
            stream->time_base.den > 0) {
            seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
        }
        if (!std::isfinite(seconds) || seconds <= 0) {
            return E_FAIL; // the headers do not say
        }
        *pSeconds = seconds;
        return S_OK;
    }

private:
    const AVStream* Current() const {
        if (format_ == nullptr || current_ < 0 || static_cast<unsigned>(current_) >= format_->nb_streams) {
            return nullptr;
        }
        return format_->streams[current_];
    }

    void Close() {
        if (format_ != nullptr) {
            avformat_close_input(&format_);
        }
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (source_.fd >= 0) {
            ::close(source_.fd);
            source_.fd = -1;
        }
        current_ = 0;
    }

    FileSource source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    LONG current_ = 0;
};

} // namespace

// The media detector joins the built-in classes here.
void RegisterMediaDetClasses() {
    RegisterBuiltInClass(CLSID_MediaDet, &CreateComInstance<MediaDetector>);
}
