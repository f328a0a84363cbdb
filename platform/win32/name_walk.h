// A name followed part by part, as the system follows it when it opens it, to learn what it passes
// through: the symbolic links it follows and whose they are, the folder it ends in, and, when a part
// cannot be looked up (a mount that no longer answers, a folder that fails), which part and where.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/unique_fd.h"

namespace platform {

// A symbolic link a name passes through.
struct LinkFollowed {
    std::string name; // as an absolute name where the walk knows where it is, else its last part
    uid_t owner = 0;  // whose link it counts as: its owner as the system reports it, unless told otherwise
    uid_t alsoOf = 0; // another user it counts as (0: none)
};

struct NameWalk {
    std::vector<LinkFollowed> links; // in the order they were followed
    bool whole = false;              // every part was found: status is what the name leads to
    struct stat status {};           // that, else the status of the last folder reached
    // The absolute name of the last folder reached (no link in it), "" when it is not known (a working
    // folder whose name cannot be had), and the last part looked up in it: what the name leads to, or the
    // part that could not be looked up.
    std::string folder;
    std::string part;
    int error = 0;     // why part could not be looked up (ENOENT: nothing is there)
    bool last = false; // part is the name's last part (nothing after it was still to be walked)
    UniqueFd at;       // the last folder reached, open as a path only (O_PATH)
    // What the name leads to when one of /proc's links jumped to it and it is no folder (a pipe,
    // another process's descriptor): open as a path only, for it has no name in a folder.
    UniqueFd jumped;
    // folder and part joined, "" when folder is not known.
    std::string Reached() const;
};

// Follows name as opening it would, the links of its last part too (at most as many links as the system
// follows), through the descriptor of each folder reached, so a name longer than a path may be is
// followed all the same and no part is looked up twice. A link of /proc (a process's descriptor, root or
// working folder) is followed as the system follows it, by opening it, not by its text, which names
// what it leads to as that process sees it, if at all; a regular file it leads to is then looked up by
// that text, for its folder, and must be the file the link opened.
// beforeLookUp, when given, is told of each folder a part is looked up in, before it is, with how many
// links were followed until then, and may end the walk there (false: error ECANCELED); onLink is told of
// each link as it is met (before its text is read), with the folder it lies in and its status, and may
// say whose link it counts as.
using BeforeLookUp = std::function<bool(int folder, size_t linksFollowed)>;
using OnLink = std::function<void(int folder, const struct stat& link, LinkFollowed* followed)>;
void WalkName(const std::string& name, NameWalk* walk, const BeforeLookUp& beforeLookUp = {},
              const OnLink& onLink = {});

} // namespace platform
