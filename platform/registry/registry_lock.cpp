#include "platform/registry/registry_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/file_access.h"
#include "platform/win32/process_hooks.h"

namespace platform {

namespace {

// How often the lock file is looked at again when it is replaced between the looking and the opening.
constexpr int kOpenTries = 8;

// Gives the lock file (open as fd) the access that lets exactly those use it who may write the registry
// file target: a user who may only read the registry, or not even that, can never hold its lock. Its
// owner and group are the registry's where the system allows. A new registry is its user's alone.
void GiveLockAccess(int fd, const WriteTarget& target) {
    if (!target.exists) {
        ::fchmod(fd, 0600);
        return;
    }
    const uid_t owner = ::geteuid() == 0 ? target.status.st_uid : static_cast<uid_t>(-1);
    const bool groupKept = ::fchown(fd, owner, target.status.st_gid) == 0 ||
                           ::fchown(fd, static_cast<uid_t>(-1), target.status.st_gid) == 0;
    FileAttributes attributes;
    OpenProblem ignored;
    if (!ReadFileAttributes(-1, target.path, false, &attributes, &ignored)) {
        attributes.acl.clear();
    }
    mode_t mode = target.status.st_mode & 0777;
    // Another group than the registry's gets no more than others.
    if (!groupKept) {
        GroupAsOthers(&mode, &attributes.acl);
    }
    SetAccess(fd, WritersOnly(mode), AclWritersOnly(attributes.acl), &ignored);
}

// The lock file, opened for reading and writing (as a lock needs on file systems that emulate it with
// record locks), and only when it is a regular file: a link there is not ours. With create, a missing
// one is made, and one this user owns (or any, for root) gets the access GiveLockAccess gives. Without
// create, a missing one is answered with -1 and no problem, an existing one is opened only to see that
// it can be. -1 with *problem set on failure.
int OpenLockFile(const std::string& lockPath, const WriteTarget& target, bool create, OpenProblem* problem) {
    *problem = {};
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        struct stat seen {};
        if (::lstat(lockPath.c_str(), &seen) != 0) {
            if (errno != ENOENT) {
                *problem = SystemProblem(errno);
                return -1;
            }
            if (!create) {
                return -1;
            }
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) {
                continue;
            }
            if (fd < 0) {
                *problem = SystemProblem(errno);
                return -1;
            }
            GiveLockAccess(fd, target);
            return fd;
        }
        if (!S_ISREG(seen.st_mode)) {
            *problem = {NotARegularFile(seen.st_mode), 0};
            return -1;
        }
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            *problem = {seen.st_uid != ::geteuid()
                            ? "permission denied: the lock file belongs to another user and may not be "
                              "written; have it removed"
                            : "permission denied: the lock file may not be written",
                        errno};
            return -1;
        }
        if (fd < 0 && errno != ENOENT && errno != ELOOP && errno != ENXIO) {
            *problem = SystemProblem(errno);
            return -1;
        }
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev &&
            opened.st_ino == seen.st_ino) {
            // Lock files of earlier versions were readable by all.
            if (create && (opened.st_uid == ::geteuid() || ::geteuid() == 0)) {
                GiveLockAccess(fd, target);
            }
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Replaced between the looking and the opening: looked at again.
    }
    *problem = {"it was replaced while it was being opened", EAGAIN};
    return -1;
}

} // namespace

std::string RegistryLock::PathOf(const WriteTarget& target) {
    return target.path + ".lock";
}

bool RegistryLock::Usable(const WriteTarget& target, OpenProblem* problem) {
    const UniqueFd fd(OpenLockFile(PathOf(target), target, false, problem));
    return !*problem;
}

RegistryLock::Result RegistryLock::Take(const WriteTarget& target, OpenProblem* problem) {
    path_ = PathOf(target);
    fd_.Reset(OpenLockFile(path_, target, true, problem));
    if (!fd_) {
        return Result::CannotOpen;
    }
    int waited = 0;
    for (int step = 1;;) {
        if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
            return Result::Locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return Result::NoLocks;
        }
        if (!TheProcessHooks().waitForLock(path_.c_str(), step, waited)) {
            return Result::Cancelled;
        }
        waited += step;
        step = std::min(step * 2, 100);
    }
}

bool RegistryLock::StillNamed() const {
    struct stat named {};
    struct stat locked {};
    return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_.Get(), &locked) == 0 &&
           named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
}

} // namespace platform
