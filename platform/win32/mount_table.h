// The system's list of mounts as this process sees them (/proc/self/mountinfo): where each file system
// is mounted, what it is, and for a FUSE file system the user it was mounted for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct Mount {
    dev_t device = 0;
    std::string point;   // the absolute name it is mounted on, as this process sees it
    std::string type;    // "ext4", "fuse.sshfs", ...
    std::string options; // the file system's own ("rw,user_id=1000,group_id=1000,allow_other")
};

// The mounts in the order they were made (a later one on the same point covers an earlier one); false
// when the list cannot be read (no /proc).
bool ReadMounts(std::vector<Mount>* mounts);

// For a FUSE file system, the user it was mounted for (its user_id option: the user whose program
// answers for it, whatever owners it reports); -1 for any other file system, or when none is named.
long long FuseUserOf(const Mount& mount);

} // namespace platform
