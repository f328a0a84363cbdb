/*
 * Opens files from outside the program only once they prove to be regular files, and reports why
 * not through an OpenProblem whose reason comes from ReasonText or NotARegularFile.
 * OpenRegularFile does the open and checks; OpenRegularFileStream wraps its descriptor in a stdio
 * stream, and ReadRegularFile reads it whole under a byte limit.
 */
#include "platform/win32/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// Every helper that reports goes through here, so a null problem simply drops the report.
void Set(OpenProblem* problem, std::string reason, int error = 0) {
    if (problem != nullptr) {
        problem->reason = std::move(reason);
        problem->error = error;
    }
}

std::string ReasonText(int err) {
    // Common errors get a short message; any other number falls back to the system's own text.
    switch (err) {
    case ENOENT:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a folder";
    case ENAMETOOLONG:
        return "name too long";
    case ELOOP:
        return "too many symbolic links (a loop of them?)";
    case EFBIG:
        return "file too large";
    default:
        return std::strerror(err);
    }
}

// Sets the problem from the system's error number.
void SetFromError(OpenProblem* problem, int err) {
    Set(problem, ReasonText(err), err);
}

} // namespace

OpenProblem SystemProblem(int err) {
    return {ReasonText(err), err};
}

std::string NotARegularFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "is a pipe, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a regular file";
    }
    if (S_ISLNK(mode)) {
        return "is a symbolic link, not a regular file";
    }
    return "not a regular file";
}

int OpenRegularFile(const std::string& path, OpenProblem* problem) {
    // Cleared first, so a success leaves an empty reason and error 0.
    Set(problem, "");
    // A name with an embedded NUL would be cut short by c_str and could open another file, so it
    // is refused like a missing one.
    if (path.empty() || path.find('\0') != std::string::npos) {
        SetFromError(problem, ENOENT);
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetFromError(problem, errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetFromError(problem, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        Set(problem, NotARegularFile(st.st_mode));
        ::close(fd);
        return -1;
    }
    // Blocking mode is restored so later reads wait for data instead of failing with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        SetFromError(problem, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

FILE* OpenRegularFileStream(const std::string& path, OpenProblem* problem) {
    const int fd = OpenRegularFile(path, problem);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    // On success the stream owns the descriptor; only a failed fdopen leaves it to be closed here.
    if (file == nullptr) {
        SetFromError(problem, errno);
        ::close(fd);
    }
    return file;
}

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* out, OpenProblem* problem) {
    out->clear();
    const UniqueFd fd(OpenRegularFile(path, problem));
    if (!fd) {
        return false;
    }
    struct stat st;
    // A file whose size exceeds maxBytes is refused before any read: with maxBytes 1000, a
    // 1500-byte file returns false and out stays empty.
    if (::fstat(fd.Get(), &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        Set(problem, "larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    out->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        // Reads run 64 KiB at a time until read returns 0 at end of file; an interruption by a
        // signal simply retries.
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetFromError(problem, errno);
            out->clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read: the limit holds for what is read, not only the size seen.
        if (out->size() + static_cast<uint64_t>(n) > maxBytes) {
            Set(problem, "larger than " + std::to_string(maxBytes) + " bytes");
            out->clear();
            return false;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    return true;
}

} // namespace platform
