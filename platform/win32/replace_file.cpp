#include "platform/win32/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

} // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    return true;
}

bool CheckReplaceable(const WriteTarget& target, OpenProblem* problem) {
    if (problem != nullptr) {
        *problem = {};
    }
    if (target.exists && !target.IsRegular()) {
        return Fail(problem, {"not a regular file", 0});
    }
    // Root may write any file; anyone else only what the permission bits allow them.
    if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return FailErrno(problem);
    }
    // The new content is made beside the target and renamed over it.
    const std::string folder = FolderOf(target.path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int err = errno;
        return Fail(problem, err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    struct stat shared {};
    const uid_t user = ::geteuid();
    if (target.exists && user != 0 && ::stat(folder.c_str(), &shared) == 0 &&
        (shared.st_mode & S_ISVTX) != 0 && shared.st_uid != user && target.status.st_uid != user) {
        return Fail(problem,
                    {"permission denied: its folder is shared and the file belongs to another user", EPERM});
    }
    return true;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReplacement::~FileReplacement() {
    Discard();
}

void FileReplacement::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool FileReplacement::Begin(const WriteTarget& target, mode_t newMode, OpenProblem* problem) {
    Discard();
    if (problem != nullptr) {
        *problem = {};
    }
    if (!CheckReplaceable(target, problem)) {
        return false;
    }
    // Beside the target ("" + "/.name…" for a file in the root).
    std::string folder = FolderOf(target.path);
    if (folder == "/") {
        folder.clear();
    }
    const std::string base = LastNameOf(target.path);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        // A name as long as a file name can be leaves no room for the rest: its start stands for it.
        temporary_ = folder + "/." + base.substr(0, kMaxNameBytes - 1 - suffix.size()) + suffix;
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    target.exists ? 0600 : newMode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int err = errno;
        temporary_.clear();
        return Fail(problem, err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    fd_ = fd;
    target_ = target.path;
    if (target.exists) {
        const struct stat& old = target.status;
        const bool groupKept = ::fchown(fd_, old.st_uid, old.st_gid) == 0 ||
                               ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0;
        mode_t mode = old.st_mode & 0777;
        if (!groupKept) {
            mode = (mode & 0707) | ((mode & 07) << 3);
        }
        if (::fchmod(fd_, mode) != 0) {
            const OpenProblem why = SystemProblem(errno);
            Discard();
            return Fail(problem, why);
        }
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
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        return Fail(problem, err == EACCES || err == EPERM ? FolderRefuses(err) : SystemProblem(err));
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const UniqueFd dir(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.Get());
    }
    return true;
}

} // namespace platform
