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

#if defined(__SANITIZE_ADDRESS__)
// GCC's sanitizer runtime (up to GCC 13) takes a dynamic TLS block that malloc happens to place 16 bytes
// past a page boundary for the block of a glibc older than 2.25, reads a bogus range from the two words
// before it, and the leak checker's tracer crashes at exit ("Tracer caught signal 11"). Programs that
// load style modules make many such blocks, so whether one lands there depends on the heap's layout.
// Without the interception the leak checker sees those blocks as the ordinary heap chunks they are.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
