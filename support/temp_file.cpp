/*
 * TempFile holds the descriptor and path of one scratch file made by the platform helper under the
 * prefix "zel". Create first removes any earlier file of the object and purges stale ones, then
 * creates and may reserve space. Write and Read loop over partial transfers and retry on EINTR.
 * Close records the file's device, inode and modification time before closing, and Delete unlinks
 * the path only while lstat still reports that same identity. The free functions pass the same
 * prefix on to the platform purge and report the folder's free space.
 */
#include "support/temp_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/temp_files.h"
#include "support/string_util.h"

namespace utils {

namespace {
// Creation and purge use this one prefix, so the purge looks at the same family of names that
// Create makes.
constexpr const char* kPrefix = "zel";
}

TempFile::~TempFile() {
    // Unlinked while still open and locked, so no purge can swap the name in between.
    Delete();
    Close();
}

bool TempFile::Create(int64_t size) {
    // One object makes one file; a second Create starts over rather than leaking the first file.
    Delete();
    Close();
    PurgeTempFiles();
    if (size < 0) {
        return false;
    }
    std::string path;
    int fd = ::CreateTempFile(kPrefix, &path);
    if (fd < 0) {
        return false;
    }
    handle_ = fd;
    name_ = path;
    // handle_ and name_ are set before the reservation, so when it fails the destructor still
    // closes and deletes the half-made file.
    if (size != 0 && !::ReserveFileSpace(fd, static_cast<uint64_t>(size))) {
        return false;
    }
    return true;
}

std::wstring TempFile::GetName() const {
    // A new StringUtil reads the code page at each call.
    return StringUtil().ToWide(name_);
}

bool TempFile::Write(const void* buffer, size_t length) {
    if (handle_ == -1) {
        return false;
    }
    const char* p = static_cast<const char*>(buffer);
    while (length > 0) {
        // write may take fewer bytes than asked; the loop moves on by what it took. Any error
        // other than EINTR returns false with part of the buffer already written.
        ssize_t n = ::write(handle_, p, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool TempFile::Read(void* buffer, size_t length) {
    if (handle_ == -1) {
        return false;
    }
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t n = ::read(handle_, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read past the end would leave the buffer partly unfilled: not a success.
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int64_t TempFile::Seek(int64_t distance, SeekMethod method) {
    if (handle_ == -1) {
        return -1;
    }
    // A value outside the three names maps to -1 and fails before lseek is called.
    int whence = method == Begin ? SEEK_SET : method == Current ? SEEK_CUR : method == End ? SEEK_END : -1;
    if (whence == -1) {
        return -1;
    }
    off_t position = ::lseek(handle_, static_cast<off_t>(distance), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool TempFile::Flush() {
    return handle_ != -1 && ::fsync(handle_) == 0;
}

bool TempFile::Remember() {
    struct stat info {};
    if (handle_ == -1 || ::fstat(handle_, &info) != 0) {
        return false;
    }
    // The modification time is part of the identity, so a file that gets the same inode but a
    // different time does not match.
    identity_ = {info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    return true;
}

void TempFile::Close() {
    if (handle_ != -1) {
        // fstat needs the open descriptor; if it fails, identity_ keeps whatever it held before.
        Remember();
        ::close(handle_);
        handle_ = -1;
    }
}

void TempFile::Delete() {
    if (name_.empty()) {
        return;
    }
    struct stat info {};
    // While open, the identity is refreshed first so that it holds the latest modification time;
    // once closed, the one taken by Close is used. If the refresh fails, nothing is unlinked.
    // lstat judges a symbolic link at the name by the link itself, which does not match the file.
    bool known = handle_ == -1 || Remember();
    if (known && ::lstat(name_.c_str(), &info) == 0 &&
        identity_ == Identity{info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec}) {
        ::unlink(name_.c_str());
    }
    // The name is dropped even when nothing was unlinked, so a second Delete does nothing.
    name_.clear();
}

void PurgeTempFiles() {
    ::PurgeTempFiles(kPrefix);
}

uint64_t GetTempFreeSpace() {
    return ::GetTempFreeSpace();
}

} // namespace utils
