#include "platform/win32/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/win32/file_access.h"
#include "platform/win32/process_hooks.h"
#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// The longest name of a file in a folder (NAME_MAX).
constexpr size_t kMaxNameBytes = 255;
// As many links as the system follows in one name.
constexpr int kMaxLinks = 40;

bool Fail(OpenProblem* problem, OpenProblem what) {
    if (problem != nullptr) {
        *problem = std::move(what);
    }
    return false;
}

bool FailErrno(OpenProblem* problem) {
    return Fail(problem, SystemProblem(errno));
}

bool FailMoved(OpenProblem* problem) {
    return Fail(problem, {"it was moved or deleted while it was being written", EAGAIN});
}

// The folder refuses a new file, or a rename over a file.
OpenProblem FolderRefuses(int err) {
    return {"permission denied: its folder may not be written", err};
}

// The inode flags (chattr) of the file or folder path names (not following a last link); cannot tell
// when it cannot be opened to ask, or its file system keeps none.
bool FlagsOf(const std::string& path, bool folder, int* flags, OpenProblem* why) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                               (folder ? O_DIRECTORY : O_NOFOLLOW)));
    *flags = 0;
    if (!fd || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, flags) != 0) {
        *why = {std::string("its flags cannot be read: ") + SystemProblem(errno).reason, errno};
        return false;
    }
    return true;
}

// What the flags of an existing target and of its folder forbid: replacing the file, making a file in
// the folder or renaming one there. What cannot be asked is left to the system.
Verdict FlagsAllowReplacing(const WriteTarget& target, const std::string& folder) {
    Verdict verdict;
    int flags = 0;
    OpenProblem why;
    if (target.exists && !FlagsOf(target.path, false, &flags, &why)) {
        verdict = Verdict::CannotTell(why);
    }
    if ((flags & FS_IMMUTABLE_FL) != 0) {
        return Verdict::Harm({"it is immutable (chattr +i) and may not be replaced", EPERM});
    }
    if ((flags & FS_APPEND_FL) != 0) {
        return Verdict::Harm({"it is append-only (chattr +a) and may not be replaced", EPERM});
    }
    if (!FlagsOf(folder, true, &flags, &why)) {
        return verdict.And(Verdict::CannotTell(why));
    }
    if ((flags & FS_IMMUTABLE_FL) != 0) {
        return Verdict::Harm({"its folder is immutable (chattr +i): no file may be made in it", EPERM});
    }
    if ((flags & FS_APPEND_FL) != 0) {
        return Verdict::Harm(
            {"its folder is append-only (chattr +a): no file in it may be replaced or renamed", EPERM});
    }
    return verdict;
}

// Whether the existing target is a mount point (a file or a folder mounted over it, as bind mounts do):
// no rename can replace it. Asked of the system where it tells, else told by a device that differs from
// its folder's.
Verdict NoMountPoint(const WriteTarget& target) {
    const Verdict mounted =
        Verdict::Harm({"it is a mount point (something is mounted on it) and cannot be replaced", EBUSY});
    struct statx st {};
    if (::statx(AT_FDCWD, target.path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &st) == 0 &&
        (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? mounted : Verdict::Safe();
    }
    if (!target.folderFound) {
        return Verdict::CannotTell({"whether it is a mount point cannot be told", 0});
    }
    return target.status.st_dev != target.folderStatus.st_dev ? mounted : Verdict::Safe();
}

// Whether this process is in group (its own or one of its others).
bool InGroup(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether this process may access path for mode, as the system answers it (bits, lists, read-only file
// systems). Where the system does not answer the question at all (a filter on the call, as some
// containers have: then even the root folder, which every process may look up, is not answered), the
// permission bits are read as the system would read them without a list. False with errno set.
bool MayAccess(const std::string& path, int mode) {
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) {
        return true;
    }
    const int err = errno;
    struct stat st {};
    if (::faccessat(AT_FDCWD, "/", F_OK, AT_EACCESS) == 0 || ::stat(path.c_str(), &st) != 0) {
        errno = err;
        return false;
    }
    const uid_t user = ::geteuid();
    if (user == 0) {
        // Root may read and write anything and search any folder; it may run what anyone may.
        if ((mode & X_OK) != 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) == 0) {
            errno = EACCES;
            return false;
        }
        return true;
    }
    const int shift = st.st_uid == user ? 6 : InGroup(st.st_gid) ? 3 : 0;
    if (((st.st_mode >> shift) & mode & 7) == (mode & 7)) {
        return true;
    }
    errno = EACCES;
    return false;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int FirstMissing(const std::string& path, std::string* missing, struct stat* folder) {
    *missing = path;
    // Each step shortens the name, so the search ends.
    while (::stat(FolderOf(*missing).c_str(), folder) != 0) {
        const int err = errno;
        const std::string up = FolderOf(*missing);
        // A link to a folder that does not exist leads nowhere: nothing is made where it happens to point.
        struct stat link {};
        if (err != ENOENT || up == "." || up == "/" ||
            (::lstat(up.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
            return err;
        }
        *missing = up;
    }
    return 0;
}

bool ResolveWriteTarget(const std::string& name, WriteTarget* target, OpenProblem* problem) {
    *target = WriteTarget{};
    if (problem != nullptr) {
        *problem = {};
    }
    if (name.empty() || name.find('\0') != std::string::npos) {
        return Fail(problem, SystemProblem(ENOENT));
    }
    // Opening only the name (O_PATH) lets the system follow the links with its own rules and opens
    // nothing: a pipe or a device is not touched.
    const UniqueFd fd(::open(name.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        struct stat link {};
        if (err == ENOENT && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Fail(problem, {"a symbolic link to a file that does not exist", ENOENT});
        }
        if (err != ENOENT) {
            return Fail(problem, SystemProblem(err));
        }
        target->path = name;
        target->folderFound = ::stat(FolderOf(name).c_str(), &target->folderStatus) == 0;
        return true;
    }
    if (::fstat(fd.Get(), &target->status) != 0) {
        return FailErrno(problem);
    }
    target->exists = true;
    if (!S_ISREG(target->status.st_mode)) {
        target->path = name;
        return true;
    }
    // The file's name in its folder: only the last component's links need following, and a relative
    // target joined to its link's folder is resolved by the system exactly as the link is.
    std::string path = name;
    struct stat st {};
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &st) != 0) {
            // The system found the file a moment ago: a part that is gone now was moved meanwhile.
            return errno == ENOENT || errno == ENOTDIR ? FailMoved(problem) : FailErrno(problem);
        }
        if (!S_ISLNK(st.st_mode)) {
            break;
        }
        if (links == kMaxLinks) {
            return Fail(problem, SystemProblem(ELOOP));
        }
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) {
            return n == 0 || errno == ENOENT || errno == EINVAL ? FailMoved(problem) : FailErrno(problem);
        }
        if (static_cast<size_t>(n) >= to.size()) {
            return Fail(problem, SystemProblem(ENAMETOOLONG));
        }
        to.resize(static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    // What was opened is what the name leads to: a file deleted or moved meanwhile is not replaced under
    // a name it no longer has.
    if (st.st_dev != target->status.st_dev || st.st_ino != target->status.st_ino) {
        return FailMoved(problem);
    }
    target->path = std::move(path);
    target->folderFound = ::stat(FolderOf(target->path).c_str(), &target->folderStatus) == 0;
    return true;
}

Verdict CheckReplaceable(const WriteTarget& target) {
    if (target.exists && !target.IsRegular()) {
        return Verdict::Harm({"not a regular file", 0});
    }
    Verdict verdict = target.exists ? NoMountPoint(target) : Verdict::Safe();
    const std::string folder = FolderOf(target.path);
    verdict = verdict.And(FlagsAllowReplacing(target, folder));
    if (verdict.IsHarm()) {
        return verdict;
    }
    // Root may write any file; anyone else only what the permission bits allow them.
    if (target.exists && !MayAccess(target.path, W_OK)) {
        return Verdict::Harm(SystemProblem(errno));
    }
    // The new content is made beside the target and renamed over it.
    if (!MayAccess(folder, W_OK | X_OK)) {
        const int err = errno;
        return Verdict::Harm(err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    struct stat shared {};
    const uid_t user = ::geteuid();
    if (target.exists && user != 0 && ::stat(folder.c_str(), &shared) == 0 &&
        (shared.st_mode & S_ISVTX) != 0 && shared.st_uid != user && target.status.st_uid != user) {
        return Verdict::Harm(
            {"permission denied: its folder is shared and the file belongs to another user", EPERM});
    }
    return verdict;
}

int MakeTemporary(int folder, const std::string& name, int access, mode_t mode, std::string* temporary,
                  int* token) {
    // A name as long as a file name can be leaves no room for the rest: its start stands for it. The
    // hooks know of the file before a signal can end the process and leave it.
    ProcessHooks& hooks = TheProcessHooks();
    hooks.makingTemporary();
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        *temporary = "." + name.substr(0, kMaxNameBytes - 1 - suffix.size()) + suffix;
        fd = ::openat(folder, temporary->c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    const int err = errno;
    *token = hooks.temporaryMade(folder, temporary->c_str(), fd >= 0);
    if (fd < 0) {
        temporary->clear();
    }
    errno = err;
    return fd;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : folderName_(std::move(other.folderName_)), name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})), folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)), token_(std::exchange(other.token_, -1)),
      notKept_(std::move(other.notKept_)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        folderName_ = std::move(other.folderName_);
        name_ = std::move(other.name_);
        temporary_ = std::exchange(other.temporary_, {});
        folder_ = std::exchange(other.folder_, -1);
        fd_ = std::exchange(other.fd_, -1);
        token_ = std::exchange(other.token_, -1);
        notKept_ = std::move(other.notKept_);
    }
    return *this;
}

FileReplacement::~FileReplacement() {
    Discard();
}

std::string FileReplacement::TemporaryPath() const {
    return temporary_.empty() ? std::string() : (folderName_ == "/" ? "" : folderName_) + "/" + temporary_;
}

void FileReplacement::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
        TheProcessHooks().temporaryGone(std::exchange(token_, -1));
    }
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

bool FileReplacement::Begin(const WriteTarget& target, mode_t newMode, OpenProblem* problem,
                            bool forFolderOwner) {
    Discard();
    notKept_.clear();
    if (problem != nullptr) {
        *problem = {};
    }
    if (const Verdict verdict = CheckReplaceable(target); verdict.IsHarm()) {
        return Fail(problem, verdict.why);
    }
    folderName_ = FolderOf(target.path);
    name_ = LastNameOf(target.path);
    // The folder looked up, held from now on: what follows happens in it, wherever it is moved. One
    // that may be written but not read is held all the same, only not flushed.
    const int held = target.folderHeld && *target.folderHeld ? target.folderHeld->Get() : -1;
    folder_ = held >= 0 ? ::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : ::open(folderName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == EACCES) {
        folder_ = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0)
                            : ::open(folderName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat folder {};
    if (folder_ < 0 || ::fstat(folder_, &folder) != 0) {
        return FailErrno(problem);
    }
    if (target.folderFound &&
        (folder.st_dev != target.folderStatus.st_dev || folder.st_ino != target.folderStatus.st_ino)) {
        return FailMoved(problem);
    }
    // The file replaced is the one looked up, and what it keeps is read from it.
    FileAccess access;
    ExtendedAttributes extended;
    if (target.exists) {
        const UniqueFd old(
            ::openat(folder_, name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat now {};
        if (old ? ::fstat(old.Get(), &now) != 0
                : ::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? FailMoved(problem) : FailErrno(problem);
        }
        if (now.st_dev != target.status.st_dev || now.st_ino != target.status.st_ino) {
            return FailMoved(problem);
        }
        // A file that may be written but not read gives what it can by name. A list that cannot be read
        // leaves the bits to say who may do what.
        OpenProblem unread;
        if (ReadAccess(now, old.Get(), target.path, &access, &unread) == AclRead::Failed) {
            notKept_.push_back(unread.reason + "; only its permission bits are kept");
        }
        ReadExtendedAttributes(old.Get(), target.path, &extended, &notKept_);
    }
    const int fd =
        MakeTemporary(folder_, name_, O_WRONLY, target.exists ? 0600 : newMode, &temporary_, &token_);
    if (fd < 0) {
        const int err = errno;
        return Fail(problem, err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    fd_ = fd;
    if (target.exists) {
        std::string lost;
        if (!KeepAccess(fd_, access, &lost, problem)) {
            Discard();
            return false;
        }
        if (!lost.empty()) {
            notKept_.push_back(lost);
        }
        CopyExtendedAttributes(fd_, extended, &notKept_);
    } else if (forFolderOwner) {
        GiveToFolderOwner(fd_, folder);
    }
    return true;
}

bool FileReplacement::Write(std::string_view data, OpenProblem* problem) {
    if (fd_ < 0) {
        return Fail(problem, SystemProblem(EBADF));
    }
    errno = 0;
    if (!WriteAll(fd_, data) || ::fsync(fd_) != 0) {
        // A short write without an error number is a full disk.
        return Fail(problem, SystemProblem(errno != 0 ? errno : ENOSPC));
    }
    return true;
}

bool FileReplacement::Commit(OpenProblem* problem, struct stat* written) {
    if (fd_ < 0) {
        return Fail(problem, SystemProblem(EBADF));
    }
    if (written != nullptr && ::fstat(fd_, written) != 0) {
        return FailErrno(problem);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return FailErrno(problem);
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        const int err = errno;
        return Fail(problem, err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    temporary_.clear();
    TheProcessHooks().temporaryGone(std::exchange(token_, -1));
    // The rename itself reaches the disk with the folder (not when the folder may not be read).
    ::fsync(folder_);
    return true;
}

} // namespace platform
