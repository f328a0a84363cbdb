// File-system settings that tests make in a child process or clean up by themselves: a view of the
// mounts without /proc, folders whose absolute names are longer than a path may be (PATH_MAX), made and
// removed with calls relative to an open folder, as no absolute name reaches into them, and inode flags.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// What a child answers when the system refuses it mounts of its own, or will not let /proc go from them
// (no privilege for it): the test is skipped.
constexpr int kNoPrivateMounts = 125;

// In a child made by RunInChild: gives the child mounts of its own and takes /proc away from them, as a
// minimal container or a chroot has none. kNoPrivateMounts when that is refused, else 0.
inline int LoseProc() {
    if (::unshare(CLONE_NEWNS) != 0) {
        return kNoPrivateMounts;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return kNoPrivateMounts;
    }
    // /proc may be mounted more than once, one over the other.
    while (::umount2("/proc", MNT_DETACH) == 0) {
    }
    return ::access("/proc/self/fd", F_OK) == 0 ? kNoPrivateMounts : 0;
}

// Makes the folder top in parent, then folders below it until the absolute name of the deepest one is
// longer than PATH_MAX. Answers an open descriptor of the deepest folder (for fchdir), -1 on failure.
inline int MakeDeepFolder(const std::string& parent, const std::string& top) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name = top;
    size_t length = parent.size();
    while (fd >= 0 && length <= PATH_MAX) {
        int next = -1;
        if (::mkdirat(fd, name.c_str(), 0755) == 0) {
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        ::close(fd);
        fd = next;
        length += 1 + name.size();
        name = std::string(200, 'd');
    }
    return fd;
}

// Removes name in the folder parentFd, with everything below it however deep. False when something
// stays.
inline bool RemoveTreeAt(int parentFd, const std::string& name) {
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            names.push_back(entryName);
        }
    }
    bool removed = true;
    for (const std::string& entryName : names) {
        removed = RemoveTreeAt(::dirfd(dir), entryName) && removed;
    }
    ::closedir(dir);
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 && removed;
}

// The same for a name given as a path.
inline bool RemoveTree(const std::string& parent, const std::string& name) {
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool removed = RemoveTreeAt(fd, name);
    ::close(fd);
    return removed;
}

// An inode flag on a file or a folder (chattr +i, +a: FS_IMMUTABLE_FL, FS_APPEND_FL), set for a test and
// cleared however it ends, so that the test's files can be removed.
class InodeFlag {
public:
    InodeFlag(const std::string& path, int flag) : path_(path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= flag;
            set_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~InodeFlag() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
    // False where the flag cannot be set (a file system without flags, no privilege for them).
    bool Set() const { return set_; }

private:
    std::string path_;
    bool set_ = false;
};
