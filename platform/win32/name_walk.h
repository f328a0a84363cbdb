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
    uid_t owner = 0;
    gid_t group = 0;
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
    int error = 0; // why part could not be looked up (ENOENT: nothing is there)
    bool last = false; // part is the name's last part (nothing after it was still to be walked)
    UniqueFd at;       // the last folder reached, open as a path only (O_PATH)
    // folder and part joined, "" when folder is not known.
    std::string Reached() const;
};

// Follows name as opening it would, the links of its last part too (at most as many links as the system
// follows), through the descriptor of each folder reached, so a name longer than a path may be is
// followed all the same and no part is looked up twice.
// beforeLookUp, when given, is told of each folder a part is looked up in, before it is, with how many
// links were followed until then.
using BeforeLookUp = std::function<void(int folder, size_t linksFollowed)>;
void WalkName(const std::string& name, NameWalk* walk, const BeforeLookUp& beforeLookUp = {});

} // namespace platform
