// Every test program of this folder runs with a private temporary folder and a private registry file,
// so that no test touches the user's own.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateFolders {
    PrivateFolders() {
        char pattern[] = "/tmp/zt-support-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made != nullptr ? made : "";
        setenv("TMPDIR", root.c_str(), 1);
        setenv("ZELTO_REGISTRY", (root + "/registry.txt").c_str(), 1);
    }
    // Also runs in the child processes of death tests, which leave through exit().
    ~PrivateFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

// Made before main, so that nothing sees the real folders first.
PrivateFolders g_folders;

} // namespace
