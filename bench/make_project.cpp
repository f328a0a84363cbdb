// Writes a generated project for measuring constructions:
//   zelto-benchproject <folder> <video minutes> <photos> <music minutes> [seed]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/project_generator.h"

// Exit code 2 means the arguments were refused and 1 means writing failed. The optional sixth
// argument is the seed, which defaults to 1.
int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s <folder> <video minutes> <photos> <music minutes> [seed]\n", argv[0]);
        return 2;
    }
    bench::ProjectSize size;
    // Each strto* call moves end past the characters it read, so *end == '\0' refuses trailing
    // text such as "5x".
    char* end = nullptr;
    size.videoMinutes = std::strtod(argv[2], &end);
    // A "nan" argument parses, but every comparison with NaN is false, so it is refused here.
    const bool videoOk = *end == '\0' && size.videoMinutes > 0 && size.videoMinutes <= 10000;
    const long photos = std::strtol(argv[3], &end, 10);
    const bool photosOk = *end == '\0' && photos >= 0 && photos <= 100000;
    size.musicMinutes = std::strtod(argv[4], &end);
    const bool musicOk = *end == '\0' && size.musicMinutes >= 0.5 && size.musicMinutes <= 10000;
    unsigned long long seed = 1;
    bool seedOk = true;
    if (argc == 6) {
        seed = std::strtoull(argv[5], &end, 10);
        seedOk = *end == '\0';
    }
    if (!videoOk || !photosOk || !musicOk || !seedOk) {
        std::fprintf(stderr,
                     "%s: the sizes must be numbers (video minutes in (0, 10000], photos in [0, 100000], "
                     "music minutes in [0.5, 10000]) and the seed a whole number\n",
                     argv[0]);
        return 2;
    }
    // The range check above keeps the value within int.
    size.photos = static_cast<int>(photos);
    try {
        bench::WriteProject(argv[1], size, seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
