// Who may do what with a file beyond its permission bits, and what else a replacement keeps: its access
// control list (the "system.posix_acl_access" attribute) and its extended attributes in the user and
// trusted name spaces. Edits of an access control list work on the attribute as the system stores it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/regular_file.h"

namespace platform {

struct FileAttributes {
    std::string acl; // the access control list attribute; "" when the file has none of its own
    std::vector<std::pair<std::string, std::string>> extended; // name and value
};

// Reads a file's attributes: from fd when it is open for reading, else (fd < 0) by its name, which is
// not followed when it is a symbolic link. The extended ones only when asked for. False with *problem
// set when they cannot be read.
bool ReadFileAttributes(int fd, const std::string& path, bool extended, FileAttributes* attributes,
                        OpenProblem* problem);

// Gives the open file fd the permission bits of mode and the access control list acl ("" for none: a
// list it got from its folder is removed). When the list cannot be set the bits give the owning group no
// more than the list gave it. False with *problem set when the bits cannot be set.
bool SetAccess(int fd, mode_t mode, const std::string& acl, OpenProblem* problem);

// Gives the open file fd the extended attributes. False with *problem naming the one that cannot be set.
bool SetExtendedAttributes(int fd, const FileAttributes& attributes, OpenProblem* problem);

// Permission bits that give the owning group what the access control list acl gives it: its own entry
// within the mask (a list keeps the mask in the group's bits). mode as it is when acl holds no list.
mode_t GroupBitsWithoutAcl(mode_t mode, const std::string& acl);

// For a file whose group changes: the owning group gets the rights of others, in the permission bits and
// in the access control list, so that no other group gains what the old one had.
void GroupAsOthers(mode_t* mode, std::string* acl);

// Permission bits, and an access control list, that let read and write exactly those the originals let
// write, and nobody else do anything: for a file only those who may change another may use.
mode_t WritersOnly(mode_t mode);
std::string AclWritersOnly(const std::string& acl);

} // namespace platform
