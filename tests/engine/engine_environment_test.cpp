// Every test program of this folder runs with a private temporary folder and a private registry file:
// a construction reads the style settings, and no test may see the user's own.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateFolders {
    PrivateFolders() {
        char pattern[] = "/tmp/zt-engine-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made != nullptr ? made : "";
        setenv("TMPDIR", root.c_str(), 1);
        setenv("ZELTO_REGISTRY", (root + "/registry.txt").c_str(), 1);
    }
    ~PrivateFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

// Made before main, so that nothing sees the real folders first.
PrivateFolders g_folders;

} // namespace
