#include "platform/win32/temp_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/win32/regular_file.h"

namespace {

using platform::SameFile;

constexpr int kNameAttempts = 100;

// Six characters out of 62, as mkstemp makes them, from the kernel's generator.
std::string RandomSuffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return "";
    }
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += alphabet[b % (sizeof alphabet - 1)];
    }
    return suffix;
}

// True while the name still refers to the file open on fd: a purge that got there first may have
// unlinked it before we took the lock.
bool NameIsOurs(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
}

} // namespace

std::string TempFolderName() {
    const char* env = std::getenv("TMPDIR");
    std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/zelto-" + std::to_string(geteuid());
}

std::string GetTempFolder() {
    std::string folder = TempFolderName();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "";
    }
    // Checked through a descriptor, so the checks and the mode fix apply to the very directory we
    // looked at; O_NOFOLLOW refuses a symbolic link planted under our name.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    struct stat st {};
    bool safe = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (safe && (st.st_mode & 07777) != 0700) {
        safe = fchmod(fd, 0700) == 0;
    }
    close(fd);
    return safe ? folder + "/" : "";
}

int CreateTempFile(const char* prefix, std::string* path) {
    if (prefix == nullptr || std::strchr(prefix, '/') != nullptr) {
        return -1;
    }
    std::string folder = GetTempFolder();
    if (folder.empty()) {
        return -1;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string suffix = RandomSuffix();
        if (suffix.empty()) {
            return -1;
        }
        std::string name = folder + prefix + suffix;
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NameIsOurs(fd, name)) {
            if (path != nullptr) {
                *path = name;
            }
            return fd;
        }
        // A purge took the new file away before we could lock it: the name is not ours any more.
        close(fd);
    }
    return -1;
}

void PurgeTempFiles(const char* prefix) {
    if (prefix == nullptr || *prefix == '\0') {
        return;
    }
    std::string folder = GetTempFolder();
    if (folder.empty()) {
        return;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    int dirFd = dirfd(dir);
    size_t prefixLength = std::strlen(prefix);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        struct stat listed {};
        if (std::strncmp(name, prefix, prefixLength) != 0 ||
            fstatat(dirFd, name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(listed.st_mode) ||
            listed.st_uid != geteuid()) {
            continue;
        }
        int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // flock conflicts between separate opens even inside one process, so a file whose creator
        // still holds it open is refused here. Holding the lock while unlinking keeps a creator that
        // has not locked its new file yet from taking it; it notices and makes another.
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && SameFile(listed, opened) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named)) {
            unlinkat(dirFd, name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

bool ReserveFileSpace(int fd, uint64_t size) {
    if (size == 0) {
        return true;
    }
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    // posix_fallocate answers its error instead of setting errno; callers report errno.
    const int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

uint64_t GetTempFreeSpace() {
    std::string folder = GetTempFolder();
    struct statvfs disk {};
    if (folder.empty() || statvfs(folder.c_str(), &disk) != 0) {
        return 0;
    }
    uint64_t blocks = disk.f_bavail;
    uint64_t blockSize = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    if (blockSize != 0 && blocks > UINT64_MAX / blockSize) {
        return UINT64_MAX;
    }
    return blocks * blockSize;
}
