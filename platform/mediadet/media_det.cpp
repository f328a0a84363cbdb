#include "platform/mediadet/media_det.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/object_root.h"
#include "platform/des/media_type.h"
#include "platform/mediadet/media_headers.h"
#include "platform/win32/code_page.h"
#include "platform/win32/module_path.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace {

// The folder of the module (or program) this code is linked into, links resolved: "" when unknown.
std::string OwnFolder() {
    const std::string self = GetModuleFileNameOf(reinterpret_cast<const void*>(&OwnFolder));
    char real[PATH_MAX];
    if (self.empty() || ::realpath(self.c_str(), real) == nullptr) {
        return "";
    }
    const std::string path(real);
    return path.substr(0, path.rfind('/') + 1);
}

// The reader library, opened on first use and kept for the life of the process; null when it cannot be
// found or opened. It is looked for by absolute path beside the module this code is linked into, then in
// the folder above: the build puts it at the top of the tree beside the zelto tool, and the style
// modules (styles/, which holds style modules only), the test programs (tests/) and the benchmarks sit
// one folder below. A place fixed relative to the module, rather than a bare name through the library
// search path, has every module load the reader built with it whatever LD_LIBRARY_PATH says, and needs
// no search path in the modules that would apply to all their other libraries too. Links are resolved
// first: a module reached through a link finds the reader beside the real file.
ReadMediaHeadersFn MediaReader() {
    static const ReadMediaHeadersFn reader = []() -> ReadMediaHeadersFn {
        const std::string folder = OwnFolder();
        if (folder.empty()) {
            return nullptr;
        }
        std::vector<std::string> places{folder};
        if (folder.size() > 1) {
            places.push_back(folder.substr(0, folder.rfind('/', folder.size() - 2) + 1));
        }
        for (const std::string& place : places) {
            void* library = ::dlopen((place + kMediaReaderLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                continue;
            }
            if (void* entry = ::dlsym(library, kMediaReaderEntry); entry != nullptr) {
                return reinterpret_cast<ReadMediaHeadersFn>(entry);
            }
            ::dlclose(library);
        }
        return nullptr;
    }();
    return reader;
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

// A length in seconds that says something: finite and above 0.
bool KnownLength(double seconds) {
    return std::isfinite(seconds) && seconds > 0;
}

class MediaDetector : public ComObjectRoot, public IMediaDet {
public:
    using Interfaces = InterfaceList<IMediaDet>;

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
        const platform::UniqueFd fd(platform::OpenRegularFile(path, &problem));
        if (!fd) {
            return problem.error == ENOENT ? HRESULT_FROM_WIN32(2) : E_FAIL; // 2: file not found
        }
        // Without the reader no file can be read: the length is unknown, as for a file that is no media.
        const ReadMediaHeadersFn reader = MediaReader();
        if (reader == nullptr) {
            return E_FAIL;
        }
        std::vector<MediaStreamHeader> streams(kMediaMaxStreams);
        double containerSeconds = -1.0;
        const int count = reader(fd.Get(), path.c_str(), &containerSeconds, streams.data(), kMediaMaxStreams);
        if (count < 0 || count > kMediaMaxStreams) {
            return E_FAIL;
        }
        streams.resize(static_cast<size_t>(count));
        streams_ = std::move(streams);
        containerSeconds_ = containerSeconds;
        open_ = true;
        return S_OK;
    }

    HRESULT get_OutputStreams(LONG* pCount) override {
        if (pCount == nullptr) {
            return E_POINTER;
        }
        *pCount = static_cast<LONG>(streams_.size());
        return open_ ? S_OK : E_INVALIDARG;
    }

    HRESULT put_CurrentStream(LONG index) override {
        if (!open_ || index < 0 || static_cast<size_t>(index) >= streams_.size()) {
            return E_INVALIDARG;
        }
        current_ = index;
        return S_OK;
    }

    HRESULT get_StreamType(GUID* pType) override {
        if (pType == nullptr) {
            return E_POINTER;
        }
        const MediaStreamHeader* stream = Current();
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        switch (stream->kind) {
        case kMediaStreamVideo:
            *pType = MEDIATYPE_Video;
            break;
        case kMediaStreamAudio:
            *pType = MEDIATYPE_Audio;
            break;
        default:
            *pType = GUID_NULL;
            break;
        }
        return S_OK;
    }

    // The stream's own length, else the container's. A length of 0 is none: a file whose headers promise
    // frames it does not hold reads as 0, and nothing can be shown for 0 seconds.
    HRESULT get_StreamLength(double* pSeconds) override {
        if (pSeconds == nullptr) {
            return E_POINTER;
        }
        const MediaStreamHeader* stream = Current();
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        if (KnownLength(stream->seconds)) {
            *pSeconds = stream->seconds;
        } else if (KnownLength(containerSeconds_)) {
            *pSeconds = containerSeconds_;
        } else {
            return E_FAIL; // the headers do not say
        }
        return S_OK;
    }

private:
    const MediaStreamHeader* Current() const {
        if (!open_ || current_ < 0 || static_cast<size_t>(current_) >= streams_.size()) {
            return nullptr;
        }
        return &streams_[static_cast<size_t>(current_)];
    }

    void Close() {
        streams_.clear();
        containerSeconds_ = -1.0;
        open_ = false;
        current_ = 0;
    }

    std::vector<MediaStreamHeader> streams_;
    double containerSeconds_ = -1.0;
    bool open_ = false;
    LONG current_ = 0;
};

} // namespace

// The media detector joins the built-in classes here.
void RegisterMediaDetClasses() {
    RegisterBuiltInClass(CLSID_MediaDet, &CreateComInstance<MediaDetector>);
}
