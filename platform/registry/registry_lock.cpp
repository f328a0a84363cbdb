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

// How often the lock file is looked at again when another program removes or replaces it while it is
// being opened.
constexpr int kOpenTries = 8;

// A lock another program holds answers EWOULDBLOCK, or EACCES on file systems that emulate locks with
// record locks (CIFS), as with fcntl's.
bool HeldByAnother(int err) {
    return err == EWOULDBLOCK || err == EAGAIN || err == EACCES;
}

// What the registry file gives whom; its list left out when it cannot be read.
FileAccess RegistryAccess(const WriteTarget& target) {
    FileAccess access;
    OpenProblem ignored;
    ReadAccess(target.status, -1, target.path, &access, &ignored);
    return access;
}

// The access the lock file of a registry with the access `registry` must give, as a file of owner and
// group: read and write for exactly those who may write the registry. A new registry is its user's alone.
FileAccess LockAccess(const WriteTarget& target, const FileAccess& registry, uid_t owner, gid_t group,
                      bool withAcl) {
    if (!target.exists) {
        FileAccess alone;
        alone.owner = owner;
        alone.group = group;
        alone.mode = 0600;
        return alone;
    }
    return WritersOnly(registry, owner, group, withAcl);
}

// Whether the lock file open as fd gives what it must: harm when it gives others than the registry's
// writers, or not all of them; cannot tell when its list cannot be read (it is then used as it is).
Verdict LockAccessOf(int fd, const WriteTarget& target, const FileAccess& registry) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Verdict::CannotTell(SystemProblem(errno));
    }
    FileAccess lock;
    OpenProblem why;
    const AclRead read = ReadAccess(st, fd, {}, &lock, &why);
    if (read == AclRead::Failed) {
        return Verdict::CannotTell(why);
    }
    const FileAccess wanted = LockAccess(target, registry, lock.owner, lock.group, read == AclRead::Read);
    if (lock.mode != wanted.mode || lock.acl != wanted.acl) {
        return Verdict::Harm({"its rights are not those of the registry's writers", 0});
    }
    return Verdict::Safe();
}

// Gives the new lock file open as fd the access it must give. Root gives it to the registry's owner and
// group (to the folder's owner when there is no registry yet and the folder is not root's), so that root
// makes nothing in a user's folder that the user could not have made; anyone else gives it the
// registry's group where they may. What the system refuses leaves it giving less.
void GiveLockAccess(int fd, const WriteTarget& target, const FileAccess& registry,
                    const struct stat& folder) {
    if (!target.exists) {
        GiveToFolderOwner(fd, folder);
    } else {
        const uid_t owner = ::geteuid() == 0 ? registry.owner : static_cast<uid_t>(-1);
        [[maybe_unused]] const int ignored = ::fchown(fd, owner, registry.group);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return;
    }
    FileAccess wanted = LockAccess(target, registry, st.st_uid, st.st_gid, true);
    if (!wanted.acl.empty() && SetAcl(fd, wanted.acl)) {
        return;
    }
    // Without a list those the bits cannot name lose the lock file, and make their own when they need it. A
    // list the new file got from its folder's default one goes: it would let others use the lock file (where
    // it cannot go, the bits, which are then its mask, hold its entries to what the group may).
    wanted = LockAccess(target, registry, st.st_uid, st.st_gid, false);
    RemoveAcl(fd);
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != wanted.mode) {
        ::fchmod(fd, wanted.mode);
    }
}

// Takes the exclusive lock on fd: tried without waiting, then again and again, a little longer each
// time, for as long as the process's hooks let it wait.
RegistryLock::Result Lock(int fd, const std::string& path) {
    int waited = 0;
    for (int step = 1;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return RegistryLock::Result::Locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!HeldByAnother(errno)) {
            return RegistryLock::Result::NoLocks;
        }
        if (!TheProcessHooks().waitForLock(path.c_str(), step, waited)) {
            return RegistryLock::Result::Cancelled;
        }
        waited += step;
        step = std::min(step * 2, 100);
    }
}

} // namespace

std::string RegistryLock::PathOf(const WriteTarget& target) {
    return target.path + ".lock";
}

bool RegistryLock::Usable(const WriteTarget& target, OpenProblem* problem) {
    *problem = {};
    struct stat seen {};
    if (::lstat(PathOf(target).c_str(), &seen) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        *problem = SystemProblem(errno);
        return false;
    }
    // Anything but a regular file is not ours (a link included); a file of another user is replaced.
    if (!S_ISREG(seen.st_mode)) {
        *problem = {NotARegularFile(seen.st_mode), 0};
        return false;
    }
    return true;
}

RegistryLock::Result RegistryLock::Take(const WriteTarget& target, OpenProblem* problem) {
    *problem = {};
    path_ = PathOf(target);
    fd_.Reset();
    made_ = false;
    const FileAccess registry = RegistryAccess(target);
    const std::string folderName = FolderOf(path_);
    folder_.Reset(target.folderHeld && *target.folderHeld
                      ? ::fcntl(target.folderHeld->Get(), F_DUPFD_CLOEXEC, 0)
                      : ::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd& folder = folder_;
    struct stat folderStatus {};
    if (!folder || ::fstat(folder.Get(), &folderStatus) != 0) {
        *problem = SystemProblem(errno);
        return Result::CannotOpen;
    }
    // The lock file lies in the folder the registry was looked up in: one put in its place since (a link
    // on the way changed) is looked up again.
    if (target.folderFound && !SameFile(folderStatus, target.folderStatus)) {
        *problem = {"its folder was replaced while the change was being made", EAGAIN};
        return Result::CannotOpen;
    }
    const std::string name = LastNameOf(path_);
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        struct stat seen {};
        if (::fstatat(folder.Get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *problem = SystemProblem(errno);
                return Result::CannotOpen;
            }
            // Made where it is missing; one made meanwhile by another program is looked at again.
            UniqueFd made(::openat(folder.Get(), name.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!made && errno == EEXIST) {
                continue;
            }
            if (!made) {
                *problem = SystemProblem(errno);
                return Result::CannotOpen;
            }
            GiveLockAccess(made.Get(), target, registry, folderStatus);
            fd_ = std::move(made);
            made_ = true;
            return Lock(fd_.Get(), path_);
        }
        if (!S_ISREG(seen.st_mode)) {
            *problem = {NotARegularFile(seen.st_mode), 0};
            return Result::CannotOpen;
        }
        UniqueFd opened(
            ::openat(folder.Get(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (opened && (::fstat(opened.Get(), &st) != 0 || !SameFile(st, seen))) {
            continue; // replaced between the looking and the opening
        }
        if (!opened && errno != EACCES && errno != EPERM) {
            if (errno == ENOENT || errno == ELOOP || errno == ENXIO) {
                continue;
            }
            *problem = SystemProblem(errno);
            return Result::CannotOpen;
        }
        if (opened && !LockAccessOf(opened.Get(), target, registry).IsHarm()) {
            fd_ = std::move(opened);
            return Lock(fd_.Get(), path_);
        }
        // A lock file with other rights than the registry's writers need, or one this user may not open,
        // is replaced by a new one, never changed in place: other names of it stay as they are. Whoever
        // holds the old one finishes first when it can be opened; whoever waits for it starts over.
        UniqueFd old(opened ? std::move(opened)
                            : UniqueFd(::openat(folder.Get(), name.c_str(),
                                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)));
        // One opened only for reading cannot be locked where locks are emulated by record locks (NFS):
        // it is then replaced as one that cannot be opened is.
        const Result oldLocked = old ? Lock(old.Get(), path_) : Result::NoLocks;
        if (oldLocked == Result::Cancelled) {
            return oldLocked;
        }
        if (oldLocked == Result::Locked &&
            (::fstatat(folder.Get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
             ::fstat(old.Get(), &st) != 0 || !SameFile(st, seen))) {
            continue; // replaced by the program that held it
        }
        std::string temporary;
        int token = -1;
        const int fd = MakeTemporary(folder.Get(), name, O_RDWR, 0600, &temporary, &token);
        if (fd < 0) {
            *problem = SystemProblem(errno);
            return Result::CannotOpen;
        }
        UniqueFd made(fd);
        GiveLockAccess(made.Get(), target, registry, folderStatus);
        // Nobody knows the new file yet: its lock is free.
        const bool locked = ::flock(made.Get(), LOCK_EX | LOCK_NB) == 0;
        const int lockErr = errno;
        const bool placed =
            locked && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) == 0;
        const int placeErr = errno;
        if (!placed) {
            ::unlinkat(folder.Get(), temporary.c_str(), 0);
        }
        TheProcessHooks().temporaryGone(token);
        if (!locked) {
            errno = lockErr;
            return Result::NoLocks;
        }
        if (!placed) {
            *problem = SystemProblem(placeErr);
            return Result::CannotOpen;
        }
        fd_ = std::move(made);
        return Result::Locked;
    }
    *problem = {"it kept being removed or replaced by another program while it was being opened", EAGAIN};
    return Result::CannotOpen;
}

bool RegistryLock::StillNamed() const {
    struct stat named {};
    struct stat locked {};
    return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_.Get(), &locked) == 0 && SameFile(named, locked);
}

void RegistryLock::RemoveIfMade() {
    struct stat named {};
    struct stat locked {};
    const std::string name = LastNameOf(path_);
    // In the folder it was made in, and only while it is still the file made there.
    if (made_ && fd_ && ::fstatat(folder_.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(fd_.Get(), &locked) == 0 && SameFile(named, locked)) {
        ::unlinkat(folder_.Get(), name.c_str(), 0);
    }
    made_ = false;
}

} // namespace platform
