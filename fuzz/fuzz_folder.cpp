/*
 * Makes one private temporary folder per process, on the first call to ScratchFolder, and writes
 * fuzz inputs into it by name. Making it also points TMPDIR and ZELTO_REGISTRY into that folder,
 * so later temporary files and the registry file land there too.
 */
#include "fuzz/fuzz_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fuzz {

namespace {

struct Scratch {
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zt-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("zt-fuzz: no scratch folder");
            std::abort();
        }
        // The trailing slash lets callers append a bare file name, as WriteScratchFile does.
        folder = pattern + "/";
        setenv("TMPDIR", pattern.c_str(), 1);
        setenv("ZELTO_REGISTRY", (folder + "registry.txt").c_str(), 1);
        owner = getpid();
    }
    ~Scratch() {
        // Only the process that made the folder removes it, so a forked child that runs static
        // destructors leaves it for the parent.
        if (getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    std::string folder;
    pid_t owner = 0;
};

} // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.folder;
}

bool WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file(std::fopen((ScratchFolder() + name).c_str(), "wb"));
    if (!file) {
        return false;
    }
    // An empty input still makes an empty file, and fwrite is skipped so that a null data pointer
    // is never passed to it.
    return size == 0 || std::fwrite(data, 1, size, file.get()) == size;
}

} // namespace fuzz
