// Measures a video as a title measures its background, in a process of its own, and says whether the
// codec libraries were loaded before and after:
//   zt_media_probe           prints "codecs <n>"
//   zt_media_probe <file>    prints "codecs <n>", "length <seconds>" (-1 when unknown), "codecs <n>"
// where n counts the mappings of libavformat and libavcodec in the process.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/media_type.h"
#include "platform/mediadet/media_det.h"

namespace {

int CodecMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libavformat.so") != std::string::npos ||
            line.find("/libavcodec.so") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The length of the first video stream, -1 when there is none or it is unknown.
double VideoLength(const char* file) {
    ComPtr<IMediaDet> detector;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                detector.ReleaseAndGetVoidAddress()))) {
        return -1;
    }
    const std::string narrow(file);
    const BStr name(std::wstring(narrow.begin(), narrow.end()).c_str());
    LONG streams = 0;
    if (FAILED(detector->put_Filename(name.Get())) || FAILED(detector->get_OutputStreams(&streams))) {
        return -1;
    }
    for (LONG i = 0; i < streams; ++i) {
        GUID type{};
        if (SUCCEEDED(detector->put_CurrentStream(i)) && SUCCEEDED(detector->get_StreamType(&type)) &&
            type == MEDIATYPE_Video) {
            double seconds = -1;
            return SUCCEEDED(detector->get_StreamLength(&seconds)) ? seconds : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // A detector made but never given a file loads nothing either.
    ComPtr<IMediaDet> idle;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                idle.ReleaseAndGetVoidAddress()))) {
        return 1;
    }
    std::printf("codecs %d\n", CodecMappings());
    if (argc > 1) {
        std::printf("length %.6f\n", VideoLength(argv[1]));
        std::printf("codecs %d\n", CodecMappings());
    }
    return 0;
}
