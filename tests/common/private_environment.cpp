// Every test program runs with a private temporary folder and a private registry file, made before
// main, so that no test sees or touches the user's own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct PrivateFolders {
    PrivateFolders() : owner(getpid()) {
        char pattern[] = "/tmp/zt-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made != nullptr ? made : "";
        setenv("TMPDIR", root.c_str(), 1);
        setenv("ZELTO_REGISTRY", (root + "/registry.txt").c_str(), 1);
    }
    // Forked children (death tests, concurrent writers) leave through exit() too: only the process that
    // made the folders removes them.
    ~PrivateFolders() {
        if (getpid() == owner && !root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }
    pid_t owner;
    std::string root;
};

PrivateFolders g_folders;

} // namespace
