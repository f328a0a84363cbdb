// Mounts on a folder a file system that no longer answers, as an sshfs or another FUSE file system whose
// process was killed leaves it: `zt_dead_mount FOLDER` mounts a FUSE file system there and closes its
// connection at once, so every look-up in it fails with ENOTCONN, then ends. Run it in a mount namespace
// of its own (unshare -m); it needs root and /dev/fuse. Exit status 0 when mounted, 2 when it could not be.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        std::fprintf(stderr, "%s: /dev/fuse: %s\n", argv[0], std::strerror(errno));
        return 2;
    }
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("dead", argv[1], "fuse", 0, options.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    // Closing the only descriptor of the connection, which was never answered, ends it for good.
    ::close(fuse);
    return 0;
}
