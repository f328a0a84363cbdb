/*
 * Finds which of the process's own descriptors a path names, and records files by device and
 * inode. OwnDescriptorOf follows the path one link at a time until it reaches a folder that is the
 * same inode as /proc/self/fd or /proc/thread-self/fd. AddReadFile and AddFolderFiles collect
 * ReadFile entries, and FindReadFile matches a later stat against them. Because matching uses
 * identity and not spelling, a file reached through another path or a link still matches.
 */
#include "host/tools/output_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "platform/win32/module_path.h"
#include "platform/win32/replace_file.h"
#include "platform/win32/unique_fd.h"

namespace host {

namespace {

// As many links as the system itself follows for one name.
constexpr int kMaxLinks = 40;
// A style's data folder holds a few dozen files; past these bounds the rest is not looked at.
constexpr int kMaxFolderDepth = 8;
constexpr int kMaxFolderEntries = 10000;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor number as the descriptor folder spells it: decimal digits, no leading zero.
int DescriptorNumber(const std::string& text) {
    // Nine digits at most keep n * 10 within int. For example, "12" gives 12, while "07" and "1a"
    // give -1.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

// For example, /dev/stdin links to /proc/self/fd/0. Its folder matches /proc/self/fd, so the
// answer is 0 if descriptor 0 is open. Any other result is -1.
int OwnDescriptorOf(const std::string& name) {
    // This process's descriptor folders, held open while the name is followed, so each keeps its inode.
    std::vector<struct stat> fdFolders;
    platform::UniqueFd held[2];
    // Comparing the inodes of these folders also catches spellings such as /proc/<pid>/fd.
    const char* folders[] = {"/proc/self/fd", "/proc/thread-self/fd"};
    for (int i = 0; i < 2; ++i) {
        held[i].Reset(::open(folders[i], O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (held[i] && ::fstat(held[i].Get(), &st) == 0) {
            fdFolders.push_back(st);
        }
    }
    if (fdFolders.empty()) {
        return -1; // without /proc no name leads to a descriptor
    }
    platform::UniqueFd base; // the folder a relative link is read from; the working folder at first
    std::string current = name;
    for (int hop = 0; hop <= kMaxLinks && !current.empty(); ++hop) {
        const std::string last = platform::LastNameOf(current);
        // A relative target is resolved from the folder that held the link, which becomes base
        // below. An absolute target ignores base.
        platform::UniqueFd dir(::openat(base ? base.Get() : AT_FDCWD, platform::FolderOf(current).c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!dir || ::fstat(dir.Get(), &st) != 0) {
            return -1;
        }
        for (const struct stat& fdFolder : fdFolders) {
            if (SameFile(st, fdFolder)) {
                const int n = DescriptorNumber(last);
                // A name in the descriptor folder counts only if that number is open in this
                // process now.
                return n >= 0 && ::fcntl(n, F_GETFD) != -1 ? n : -1;
            }
        }
        struct stat link {};
        // A last name that is not a link ends the search: the path names a file that is not one of
        // the process's descriptors.
        if (last.empty() || ::fstatat(dir.Get(), last.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode)) {
            return -1;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dir.Get(), last.c_str(), target, sizeof target);
        // A target that fills the whole buffer may be cut short, so it is refused.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            return -1;
        }
        current.assign(target, static_cast<size_t>(n));
        base = std::move(dir);
    }
    return -1;
}

void AddReadFile(const std::string& path, const std::string& what, std::vector<ReadFile>* files) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        files->push_back({st.st_dev, st.st_ino, what});
    }
}

void AddFolderFiles(const std::string& folder, const std::string& what, std::vector<ReadFile>* files) {
    struct Level {
        DIR* dir;
        int depth;
    };
    std::vector<Level> open;
    // enter owns fd: it is closed here if fdopendir fails, and otherwise by closedir when its
    // level is done.
    auto enter = [&open](int fd, int depth) {
        if (fd < 0) {
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        open.push_back({dir, depth});
    };
    enter(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC), 0);
    int entries = 0;
    while (!open.empty()) {
        // The level is copied because enter's push_back may reallocate open. Depth-first: a folder
        // just entered is read to its end before its parent goes on.
        const Level level = open.back();
        // Past kMaxFolderEntries no more entries are read, so every open level is closed and the
        // walk ends.
        const dirent* entry = entries < kMaxFolderEntries ? ::readdir(level.dir) : nullptr;
        if (entry == nullptr) {
            ::closedir(level.dir);
            open.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        ++entries;
        const int dirFd = ::dirfd(level.dir);
        struct stat st {};
        // Links are not followed here or by O_NOFOLLOW below. A link to a file is not recorded,
        // and a link to a folder is not entered, so no loop can form.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            files->push_back({st.st_dev, st.st_ino, what});
        } else if (S_ISDIR(st.st_mode) && level.depth < kMaxFolderDepth) {
            enter(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                  level.depth + 1);
        }
    }
}

const ReadFile* FindReadFile(const struct stat& status, const std::vector<ReadFile>& files) {
    for (const ReadFile& file : files) {
        if (file.device == status.st_dev && file.inode == status.st_ino) {
            return &file;
        }
    }
    return nullptr;
}

// When SplitPath gives no name, the module path itself is the answer.
std::string ModuleDataFolder(const std::string& modulePath) {
    std::string folder, name;
    SplitPath(modulePath, nullptr, &folder, &name, nullptr);
    return name.empty() ? modulePath : folder + name;
}

} // namespace host
