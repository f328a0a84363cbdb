// Makes the calls the fail_calls library can make fail, for its test: `zt_fail_calls_probe PATH CALL...`
// makes each call named (by the library's names, or by a symbol of its own such as open64 or
// __open_2) on PATH, or on a descriptor of PATH (fstatat_in_folder: fstatat on PATH's last part
// through a descriptor of its folder, which needs an absolute PATH), and prints `CALL: ok` or `CALL: <the
// error's message>`. flock is tried on a second descriptor of the file while a first one holds its lock, so
// it fails with EWOULDBLOCK by itself; mkdir makes a folder PATH, and rename renames PATH to itself.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/common/checked_calls.h"

namespace {

// A descriptor of the file, opened past the library.
int Descriptor(const char* path) {
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
}

int Closed(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
    return fd < 0 ? -1 : 0;
}

// A call on path: 0 when it succeeded, else -1 with errno set.
int Make(const std::string& call, const char* path) {
    char buffer[PATH_MAX];
    struct stat status {};
    struct stat64 status64 {};
    struct statx extended {};
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    const int fd = Descriptor(path);
    struct Case {
        const char* name;
        std::function<long()> make;
    };
    const Case cases[] = {
        {"flock",
         [&] {
             const int holder = Descriptor(path);
             ::syscall(SYS_flock, holder, LOCK_EX);
             const int result = ::flock(fd, LOCK_EX | LOCK_NB);
             Closed(holder);
             return result;
         }},
        {"ioctl_flags",
         [&] {
             int flags = 0;
             return ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
         }},
        {"fgetxattr", [&] { return ::fgetxattr(fd, "user.probe", buffer, sizeof buffer); }},
        {"getxattr", [&] { return ::getxattr(path, "user.probe", buffer, sizeof buffer); }},
        {"lgetxattr", [&] { return ::lgetxattr(path, "user.probe", buffer, sizeof buffer); }},
        {"flistxattr", [&] { return ::flistxattr(fd, buffer, sizeof buffer); }},
        {"listxattr", [&] { return ::listxattr(path, buffer, sizeof buffer); }},
        {"llistxattr", [&] { return ::llistxattr(path, buffer, sizeof buffer); }},
        {"fsetxattr", [&] { return ::fsetxattr(fd, "user.probe", "1", 1, 0); }},
        {"setxattr", [&] { return ::setxattr(path, "user.probe", "1", 1, 0); }},
        {"lsetxattr", [&] { return ::lsetxattr(path, "user.probe", "1", 1, 0); }},
        {"fremovexattr", [&] { return ::fremovexattr(fd, "user.probe"); }},
        {"removexattr", [&] { return ::removexattr(path, "user.probe"); }},
        {"lremovexattr", [&] { return ::lremovexattr(path, "user.probe"); }},
        {"fchmod", [&] { return ::fchmod(fd, 0644); }},
        {"fchmodat", [&] { return ::fchmodat(AT_FDCWD, path, 0644, 0); }},
        {"chmod", [&] { return ::chmod(path, 0644); }},
        {"fchown", [&] { return ::fchown(fd, user, group); }},
        {"fchownat", [&] { return ::fchownat(AT_FDCWD, path, user, group, 0); }},
        {"chown", [&] { return ::chown(path, user, group); }},
        {"lchown", [&] { return ::lchown(path, user, group); }},
        {"open", [&] { return Closed(::open(path, O_RDONLY | O_CLOEXEC)); }},
        {"open64", [&] { return Closed(::open64(path, O_RDONLY | O_CLOEXEC)); }},
        {"__open_2", [&] { return Closed(::__open_2(path, O_RDONLY | O_CLOEXEC)); }},
        {"__open64_2", [&] { return Closed(::__open64_2(path, O_RDONLY | O_CLOEXEC)); }},
        {"openat", [&] { return Closed(::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }},
        {"openat64", [&] { return Closed(::openat64(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }},
        {"__openat_2", [&] { return Closed(::__openat_2(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }},
        {"__openat64_2", [&] { return Closed(::__openat64_2(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }},
        {"stat", [&] { return ::stat(path, &status); }},
        {"stat64", [&] { return ::stat64(path, &status64); }},
        {"lstat", [&] { return ::lstat(path, &status); }},
        {"lstat64", [&] { return ::lstat64(path, &status64); }},
        {"fstatat", [&] { return ::fstatat(AT_FDCWD, path, &status, 0); }},
        {"fstatat64", [&] { return ::fstatat64(AT_FDCWD, path, &status64, 0); }},
        // The last part of PATH looked up through its folder's descriptor, opened past the library.
        {"fstatat_in_folder",
         [&] {
             const std::string name = path;
             const size_t slash = name.rfind('/');
             const int folder = static_cast<int>(::syscall(
                 SYS_openat, AT_FDCWD, slash == 0 ? "/" : name.substr(0, slash).c_str(), O_PATH | O_CLOEXEC));
             const int result = ::fstatat(folder, name.c_str() + slash + 1, &status, AT_SYMLINK_NOFOLLOW);
             const int err = errno;
             Closed(folder);
             errno = err;
             return result;
         }},
        {"statx", [&] { return ::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &extended); }},
        {"access", [&] { return ::access(path, F_OK); }},
        {"faccessat", [&] { return ::faccessat(AT_FDCWD, path, F_OK, 0); }},
        {"readlink", [&] { return ::readlink(path, buffer, sizeof buffer); }},
        {"__readlink_chk", [&] { return ::__readlink_chk(path, buffer, sizeof buffer, sizeof buffer); }},
        {"readlinkat", [&] { return ::readlinkat(AT_FDCWD, path, buffer, sizeof buffer); }},
        {"__readlinkat_chk",
         [&] { return ::__readlinkat_chk(AT_FDCWD, path, buffer, sizeof buffer, sizeof buffer); }},
        // A folder made where PATH is: it fails by itself (EEXIST) unless the rule makes it fail otherwise.
        {"mkdir", [&] { return ::mkdir(path, 0700); }},
        {"mkdirat", [&] { return ::mkdirat(AT_FDCWD, path, 0700); }},
        // PATH renamed to itself: nothing changes.
        {"rename", [&] { return ::rename(path, path); }},
        {"renameat", [&] { return ::renameat(AT_FDCWD, path, AT_FDCWD, path); }},
        {"realpath", [&] { return ::realpath(path, buffer) != nullptr ? 0L : -1L; }},
        {"__realpath_chk",
         [&] { return ::__realpath_chk(path, buffer, sizeof buffer) != nullptr ? 0L : -1L; }},
    };
    for (const Case& c : cases) {
        if (call == c.name) {
            const long result = c.make();
            const int err = errno;
            Closed(fd);
            errno = err;
            return result < 0 ? -1 : 0;
        }
    }
    Closed(fd);
    errno = ENOSYS;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH CALL...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        errno = 0;
        const int result = Make(argv[i], argv[1]);
        std::printf("%s: %s\n", argv[i], result == 0 ? "ok" : std::strerror(errno));
    }
    return 0;
}
