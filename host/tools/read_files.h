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

// Adds the file path leads to (links followed) when it is a regular file; anything else is no file an
// output could replace.
void AddReadFile(const std::string& path, const std::string& what, std::vector<ReadFile>* files);

// Adds the regular files of a folder and of its folders, a few levels deep and up to a bounded number
// of entries; links are not followed, so nothing outside the folder is added.
void AddFolderFiles(const std::string& folder, const std::string& what, std::vector<ReadFile>* files);

// The read file that status (of an existing file) is, or null.
const ReadFile* FindReadFile(const struct stat& status, const std::vector<ReadFile>& files);

// The data folder of a module: beside it, named after it without its extension.
std::string ModuleDataFolder(const std::string& modulePath);

struct Project;

// The files a make reads: the project, the media it names, the registry, the style's module (when it is
// known) and the files of its data folder.
std::vector<ReadFile> FilesTheRunReads(const std::string& projectFile, const Project& project,
                                       const std::string& modulePath);

} // namespace host
