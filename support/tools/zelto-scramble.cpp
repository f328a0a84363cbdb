// zelto-scramble KEYFILE INPUT OUTPUT: scrambles a plain data file, or descrambles a scrambled one, with
// the styles' key file. The operation is its own inverse.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/regular_file.h"
#include "support/xml_document.h"

namespace {

// Far more than any data file of a style.
constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;

// Opened without blocking and read only when a regular file (a pipe or a device is refused at once).
bool ReadAll(const char* name, std::vector<unsigned char>& data, std::string* problem) {
    std::string bytes;
    platform::OpenProblem why;
    if (!platform::ReadRegularFile(name, kMaxInputBytes, &bytes, &why)) {
        *problem = why.reason;
        return false;
    }
    data.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelto-scramble KEYFILE INPUT OUTPUT\n");
        return 2;
    }
    std::vector<unsigned char> key;
    std::string problem;
    if (!ReadAll(argv[1], key, &problem)) {
        std::fprintf(stderr, "zelto-scramble: cannot read the key file %s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    if (key.size() != kScrambleKeyLength) {
        std::fprintf(stderr, "zelto-scramble: %s is not a key file of %zu bytes\n", argv[1],
                     kScrambleKeyLength);
        return 1;
    }
    std::vector<unsigned char> data;
    if (!ReadAll(argv[2], data, &problem)) {
        std::fprintf(stderr, "zelto-scramble: cannot read %s: %s\n", argv[2], problem.c_str());
        return 1;
    }
    XorScramble(data.data(), data.data(), data.size(), key.data(), key.size());
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "zelto-scramble: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
