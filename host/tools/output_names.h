// What an output name of the zelto tool leads to, found before anything is written: one of the tool's
// own open descriptors (/dev/stdout, /dev/fd/3, a link to one), which is written into as it is, and
// the files the run reads, which an output may never replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// The number of the open descriptor of this process that name leads to, or -1 when it leads elsewhere
// (or cannot be followed). The name is followed link by link, as opening it would, up to a bounded
// number of links: a name whose folder is this process's descriptor folder (/proc/self/fd,
// /proc/<its pid>/fd, /proc/thread-self/fd, /dev/fd) and whose last part is the number of an open
// descriptor names that descriptor. A name that leads to the same file as a descriptor does not: the
// file is meant, not the descriptor.
int OwnDescriptorOf(const std::string& name);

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

} // namespace host
