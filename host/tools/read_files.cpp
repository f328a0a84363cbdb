#include "host/tools/read_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "host/project.h"
#include "platform/registry/registry.h"
#include "platform/win32/module_path.h"

namespace host {

namespace {

// A style's data folder holds a few dozen files; past these bounds the rest is not looked at.
constexpr int kMaxFolderDepth = 8;
constexpr int kMaxFolderEntries = 10000;

} // namespace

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
        const Level level = open.back();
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

std::string ModuleDataFolder(const std::string& modulePath) {
    std::string folder, name;
    SplitPath(modulePath, nullptr, &folder, &name, nullptr);
    return name.empty() ? modulePath : folder + name;
}

std::vector<ReadFile> FilesTheRunReads(const std::string& projectFile, const Project& project,
                                       const std::string& modulePath) {
    std::vector<ReadFile> files;
    AddReadFile(projectFile, "the project file", &files);
    for (const VisualItem& item : project.items) {
        AddReadFile(item.path, item.IsVideo() ? "a video of the project" : "a photo of the project", &files);
    }
    for (const MusicTrack& track : project.music) {
        AddReadFile(track.path, "a music file of the project", &files);
    }
    AddReadFile(RegistryFilePath(), "the registry file", &files);
    if (!modulePath.empty()) {
        AddReadFile(modulePath, "the style's module", &files);
        AddFolderFiles(ModuleDataFolder(modulePath), "a data file of the style", &files);
    }
    return files;
}

} // namespace host
