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
#include "platform/win32/mount_table.h"
#include "platform/win32/name_walk.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/replace_file.h"
#include "platform/win32/unique_fd.h"

namespace host {

namespace {

// A style's data folder holds a few dozen files; past these bounds the rest is not looked at.
constexpr int kMaxFolderDepth = 8;
constexpr int kMaxFolderEntries = 10000;

// Where the styles' settings lie in the registry, and the one that names a scramble key elsewhere.
constexpr const char* kStyleSettings = "SOFTWARE\\Zelto Technologies\\030625\\STY040419";
constexpr const char* kScrambleKeySetting = "ScrambleKeyFile";

// The folder to look up *rest in, *rest made shorter than a path may be: a longer name is walked folder
// by folder, each step shorter than PATH_MAX, and the folder reached is held in *held (else it is the
// working folder). 0, or the system's error number.
int Shorten(std::string* rest, platform::UniqueFd* held) {
    if (!rest->empty() && rest->front() == '/' && rest->size() >= PATH_MAX) {
        held->Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        rest->erase(0, rest->find_first_not_of('/'));
    }
    while (rest->size() >= PATH_MAX) {
        const size_t cut = rest->rfind('/', PATH_MAX - 1);
        if (cut == std::string::npos || cut == 0) {
            return ENAMETOOLONG;
        }
        const int next = ::openat(*held ? held->Get() : AT_FDCWD, rest->substr(0, cut).c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            return errno;
        }
        held->Reset(next);
        rest->erase(0, cut + 1);
    }
    return 0;
}

// Opens a folder by a name of any length; -1 when it cannot be.
int OpenFolder(const std::string& folder, int flags) {
    std::string rest = folder;
    platform::UniqueFd held;
    if (folder.empty() || Shorten(&rest, &held) != 0) {
        return -1;
    }
    return ::openat(held ? held.Get() : AT_FDCWD, rest.empty() ? "." : rest.c_str(), flags);
}

// Failures to look a name up that say it leads to no file that an output could reach by it.
bool LeadsNowhere(int err) {
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == ELOOP ||
           err == ENAMETOOLONG;
}

// Looks path up as opening it would, its links followed, also when it is longer than a path may be
// (PATH_MAX): then folder by folder. 0 with *status set, else the system's error number.
int LookUp(const std::string& path, struct stat* status) {
    std::string rest = path;
    platform::UniqueFd held;
    if (path.empty()) {
        return ENOENT;
    }
    if (const int err = Shorten(&rest, &held); err != 0) {
        return err;
    }
    return ::fstatat(held ? held.Get() : AT_FDCWD, rest.empty() ? "." : rest.c_str(), status, 0) == 0 ? 0
                                                                                                      : errno;
}

// The device of what is mounted on the absolute name mountPoint: false when nothing is, or the mounts
// cannot be read (no /proc); *known says which.
bool MountedDevice(const std::string& mountPoint, dev_t* device, bool* known) {
    std::vector<platform::Mount> mounts;
    *known = platform::ReadMounts(&mounts);
    bool found = false;
    for (const platform::Mount& mount : mounts) {
        if (mount.point == mountPoint) {
            *device = mount.device; // the last mount there is the one seen
            found = true;
        }
    }
    return found;
}

// The file system a name that cannot be looked up lies on, when that can be told: the name is followed
// as the system follows it, links included, to the first part that cannot be looked up, which lies on the
// file system of the folder it is in unless something is mounted on it (a mount that no longer answers),
// as the system's list of mounts tells.
bool DeviceOf(const std::string& path, dev_t* device) {
    platform::NameWalk walk;
    platform::WalkName(path, &walk);
    if (walk.whole) {
        *device = walk.status.st_dev; // it can be looked up after all
        return true;
    }
    if (LeadsNowhere(walk.error) || walk.folder.empty() || walk.part.empty()) {
        return false;
    }
    bool known = false;
    if (MountedDevice(walk.Reached(), device, &known)) {
        return true;
    }
    *device = walk.status.st_dev;
    return known;
}

} // namespace

platform::Verdict CheckUnidentified(dev_t device, const std::vector<UnidentifiedFile>& unidentified) {
    platform::Verdict verdict;
    for (const UnidentifiedFile& file : unidentified) {
        const std::string named = file.path + " (" + file.what + ")";
        if (!file.deviceKnown) {
            verdict = verdict.And(platform::Verdict::CannotTell(
                {named + " cannot be looked up (" + file.reason + "); the output is not checked against it",
                 0}));
        } else if (file.device == device) {
            return platform::Verdict::Harm({"lies on the file system of " + named +
                                                ", which cannot be looked up (" + file.reason +
                                                "), so it cannot be told apart from that file",
                                            0});
        }
    }
    return verdict;
}

void AddReadFile(const std::string& path, const std::string& what, RunInputs* inputs) {
    struct stat st {};
    const int err = LookUp(path, &st);
    if (err == 0 && S_ISREG(st.st_mode)) {
        inputs->files.push_back({st.st_dev, st.st_ino, what});
    } else if (err != 0 && !LeadsNowhere(err)) {
        UnidentifiedFile file{path, what, platform::SystemProblem(err).reason, false, 0};
        file.deviceKnown = DeviceOf(path, &file.device);
        inputs->unidentified.push_back(std::move(file));
    }
}

void AddFolderFiles(const std::string& folder, const std::string& what, RunInputs* inputs) {
    std::vector<ReadFile>* files = &inputs->files;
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
    enter(OpenFolder(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC), 0);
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

RunInputs FilesTheRunReads(const std::string& projectFile, const Project& project,
                           const std::string& modulePath) {
    RunInputs inputs;
    AddReadFile(projectFile, "the project file", &inputs);
    for (const VisualItem& item : project.items) {
        AddReadFile(item.path, item.IsVideo() ? "a video of the project" : "a photo of the project", &inputs);
    }
    for (const MusicTrack& track : project.music) {
        AddReadFile(track.path, "a music file of the project", &inputs);
    }
    const std::string registry = RegistryFilePath();
    AddReadFile(registry, "the registry file", &inputs);
    // The lock file lies beside the file the registry's name leads to.
    platform::WriteTarget target;
    AddReadFile((platform::ResolveWriteTarget(registry, &target, nullptr) ? target.path : registry) + ".lock",
                "the registry's lock file", &inputs);
    if (!modulePath.empty()) {
        AddReadFile(modulePath, "the style's module", &inputs);
        AddFolderFiles(ModuleDataFolder(modulePath), "a data file of the style", &inputs);
    }
    std::string key;
    if (RegReadString(HKEY_LOCAL_MACHINE, kStyleSettings, kScrambleKeySetting, &key) == ERROR_SUCCESS) {
        AddReadFile(key, "the scramble key the registry names", &inputs);
    }
    return inputs;
}

} // namespace host
