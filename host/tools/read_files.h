// The files a run of the zelto tool reads, which an output may never replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// A file the run reads, by its device and inode, and what it is for a message ("the project file").
struct ReadFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::string what;
};

// The files a run reads, and the first one that exists but could not be looked up: no output can be
// checked against it, so the run is refused ("" when every file was looked up).
struct RunInputs {
    std::vector<ReadFile> files;
    std::string unidentified;
};

// Adds the file path leads to (links followed) when it is a regular file; anything else is no file an
// output could replace. A name that leads nowhere (nothing there, a folder on the way the user may not
// enter, a loop of links) names no file an output could reach by it either; any other failure to look
// it up leaves it unidentified.
void AddReadFile(const std::string& path, const std::string& what, RunInputs* inputs);

// Adds the regular files of a folder and of its folders, a few levels deep and up to a bounded number
// of entries; links are not followed, so nothing outside the folder is added.
void AddFolderFiles(const std::string& folder, const std::string& what, RunInputs* inputs);

// The read file that status (of an existing file) is, or null.
const ReadFile* FindReadFile(const struct stat& status, const std::vector<ReadFile>& files);

// The data folder of a module: beside it, named after it without its extension.
std::string ModuleDataFolder(const std::string& modulePath);

struct Project;

// The files a make reads: the project, the media it names, the registry and its lock file, the style's
// module (when it is known), the files of its data folder and the scramble key the registry names.
RunInputs FilesTheRunReads(const std::string& projectFile, const Project& project,
                           const std::string& modulePath);

} // namespace host
