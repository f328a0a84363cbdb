// Opening files that come from outside the program (projects, photos, media, data and key files).
// Such a name may denote a FIFO, a device or a directory: opening one of those blocking would hang or
// read without end. Files are opened without blocking, checked to be regular files, and only then read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Why a file could not be opened: "" on success, else a short reason for a message ("no such file",
// "not a regular file", "permission denied", ...), and the system's error number when the system
// refused (0 when the file is of the wrong kind or size). Callers decide on the number, never the text.
struct OpenProblem {
    std::string reason;
    int error = 0;
    explicit operator bool() const { return !reason.empty(); }
};

// The problem the system's error number err stands for.
OpenProblem SystemProblem(int err);

// Whether two statuses are of one file: the same file system and inode number.
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a file of the kind mode gives is, when a regular file was wanted: "is a pipe, not a regular file".
std::string NotARegularFile(mode_t mode);

// Opens path read-only as a regular file: O_NONBLOCK during the open (a FIFO without a writer neither
// hangs nor is accepted), then fstat; anything but a regular file is refused. Returns the descriptor
// (blocking mode restored, close-on-exec) or -1 with *problem set when problem is not null.
int OpenRegularFile(const std::string& path, OpenProblem* problem = nullptr);

// The same, as a stdio stream for libraries that read one ("rb"). Null when it cannot be opened.
FILE* OpenRegularFileStream(const std::string& path, OpenProblem* problem = nullptr);

// Reads a whole regular file of at most maxBytes bytes into *out. A larger file is refused without
// being read ("larger than N bytes"). False with *problem set on any failure; *out is then empty.
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* out,
                     OpenProblem* problem = nullptr);

} // namespace platform
