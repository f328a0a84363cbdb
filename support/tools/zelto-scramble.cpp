// zelto-scramble KEYFILE INPUT OUTPUT: scrambles a plain data file, or descrambles a scrambled one, with
// the styles' key file. The operation is its own inverse.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/xml_document.h"

namespace {

bool ReadAll(const char* name, std::vector<unsigned char>& data) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelto-scramble KEYFILE INPUT OUTPUT\n");
        return 2;
    }
    std::vector<unsigned char> key;
    if (!ReadAll(argv[1], key) || key.size() != kScrambleKeyLength) {
        std::fprintf(stderr, "zelto-scramble: %s is not a key file of %zu bytes\n", argv[1],
                     kScrambleKeyLength);
        return 1;
    }
    std::vector<unsigned char> data;
    if (!ReadAll(argv[2], data)) {
        std::fprintf(stderr, "zelto-scramble: cannot read %s\n", argv[2]);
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
