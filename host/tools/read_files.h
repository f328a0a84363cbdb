// The files a run of the zelto tool reads, which an output may never replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32/guard.h"

namespace host {

// A file the run reads, by its device and inode, and what it is for a message ("the project file").
struct ReadFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::string what;
};

// A file the run reads that exists but cannot be looked up (an input/output error, a mount that no
// longer answers): what it is, why, and the file system it lies on, when that can be told.
struct UnidentifiedFile {
    std::string path;
    std::string what;
    std::string reason;
    bool deviceKnown = false;
    dev_t device = 0;
};

// The files a run reads, and those it names that exist but could not be looked up.
struct RunInputs {
    std::vector<ReadFile> files;
    std::vector<UnidentifiedFile> unidentified;
};

// Adds the file path leads to (links followed) when it is a regular file; anything else is no file an
// output could replace. A name that leads nowhere (nothing there, a folder on the way the user may not
// enter, a loop of links) names no file an output could reach by it either; any other failure to look
// it up leaves it unidentified, with the file system it lies on where that can be told.
void AddReadFile(const std::string& path, const std::string& what, RunInputs* inputs);

// Adds the regular files of a folder and of its folders, a few levels deep and up to a bounded number
// of entries; links are not followed, so nothing outside the folder is added.
void AddFolderFiles(const std::string& folder, const std::string& what, RunInputs* inputs);

// The read file that status (of an existing file) is, or null.
const ReadFile* FindReadFile(const struct stat& status, const std::vector<ReadFile>& files);

// Whether an output on the file system device (that of the file, or of the folder a new file is made in)
// could be a file the run reads but could not look up: harm when that file lies on the same file system
// (the output could be that file: "lies on the file system of ..."), cannot tell when where it lies is
// not known, else safe.
platform::Verdict CheckUnidentified(dev_t device, const std::vector<UnidentifiedFile>& unidentified);

// The data folder of a module: beside it, named after it without its extension.
std::string ModuleDataFolder(const std::string& modulePath);

struct Project;

// The files a make reads: the project, the media it names, the registry and its lock file, the style's
// module (when it is known), the files of its data folder and the scramble key the registry names.
RunInputs FilesTheRunReads(const std::string& projectFile, const Project& project,
                           const std::string& modulePath);

} // namespace host
