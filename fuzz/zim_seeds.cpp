// Writes the seed inputs of the Zim fuzz target into the folder given: well-formed files that take
// every path of the reader, and the hostile shapes it must refuse.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/effects/zim_file_writer.h"

using namespace zim_test;

// Exits with 2 on a wrong argument count and with 1 when the folder cannot be made; otherwise it
// writes each seed as <name>.zim and prints how many it wrote.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::error_code error;
    // An existing folder is not an error here, so the seeds can be written again into the same
    // place.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // The largest int32_t, passed to the huge-keyframes and huge-elements seeds.
    const int32_t huge = std::numeric_limits<int32_t>::max();
    const Bytes keyframe =
        Keyframe(0.5, 1,
                 Join({SubRecord(3, Matrix(1, 2, 0.5, -0.5, 10, 20)), SubRecord(8, {1, 2, 3}),
                       SubRecord(4, ColorTransform({1, 0.5f, 0.25f, 1}, {0, 10, -10, 255}))}),
                 true, false);
    // full holds blocks of several types, two symbols and a root track with two keyframes and two
    // child tracks; the truncated seeds below are cut from it.
    const Bytes full = File({Block(9, Bytes(10, 0)), Block(6, {0x11, 0x22, 0x33, 0x44}), Block(7, {0, 0}),
                             Block(5, Symbol(3, {{1, 0}, {2, 5}, {3, 7}, {1, 9}})),
                             Block(1, Track(0.0, 4.5, {keyframe, Keyframe(1.5, 2, {}, false, true)},
                                            {Track(1.0, 2.0, {Keyframe(1.0, 3)}), Track(2.0, 3.0)})),
                             Block(5, Symbol(4, {}))});
    // Each pair is a file stem and its bytes; nested-deepest and nested-too-deep differ by exactly
    // one level of nesting.
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"full", full},
        {"root-only", File({Block(1, Track(0.0, 4.5))})},
        {"no-root", File({Block(6, {1, 2, 3, 4})})},
        {"two-roots", File({Block(1, Track(0.0, 4.5)), Block(1, Track(1.0, 2.0))})},
        {"short-body", File({Block(1, Track(0.0, 1.0, {Keyframe(0, 1, {}, false, false, 0)}))})},
        {"nested-deepest", File({Block(1, NestedTracks(64))})},
        {"nested-too-deep", File({Block(1, NestedTracks(65))})},
        {"negative-keyframes", File({Block(1, Track(0, 1, {}, {}, 0, -1))})},
        {"huge-keyframes", File({Block(1, Track(0, 1, {keyframe}, {}, 0, huge))})},
        {"negative-children", File({Block(1, Track(0, 1, {}, {}, 0, 0, -1))})},
        {"huge-elements", File({Block(5, Symbol(1, {{1, 0}}, huge))})},
        {"negative-subrecord",
         File({Block(1, Track(0, 1, {Keyframe(1, 2, SubRecord(8, Bytes(8, 0), -8))}))})},
        {"long-block", File({Block(9, {1, 2, 3, 4}, 0xFFFFFFFFu)})},
        {"xml", Bytes{'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '=', '"', '1', '"',
                      '?', '>'}},
        {"empty", {}},
    };
    int written = 0;
    // Every write goes through this lambda so that the printed count matches the files attempted.
    auto write = [&](const std::string& name, const Bytes& bytes) {
        WriteFile(folder + name + ".zim", bytes);
        ++written;
    };
    for (const auto& [name, bytes] : seeds) {
        write(name, bytes);
    }
    // The full file cut short at a few places inside its blocks.
    for (size_t cut : {size_t{6}, size_t{13}, size_t{40}, full.size() / 2, full.size() - 1}) {
        write("full-cut-" + std::to_string(cut),
              Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    // The count covers the 15 named seeds plus the 5 cuts, so 20 in all.
    std::printf("wrote %d seeds\n", written);
    return 0;
}
