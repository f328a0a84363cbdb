// Root and the symbolic links of other users. Root may write any file, so a link a user made, followed by
// root, could have root change what that user could not (a link in the user's home to a file of root's).
// A name root writes (an output, the registry, its lock file, a folder made for it) that passes through a
// link of another user than root leads only to what that user could have written themselves; links of
// root's own are followed as ever.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/guard.h"
#include "platform/win32/name_walk.h"
#include "platform/win32/replace_file.h"

namespace platform {

// Adds to *links the links of other users than root that name passes through, the links of its last part
// included, when this process runs as root; none otherwise. A name that cannot be followed to its end
// gives the links met on the way, as far as it goes.
void LinksOfOtherUsers(const std::string& name, std::vector<LinkFollowed>* links);

// Whether every user with a link among links could have written target themselves: an existing file,
// pipe or device they may write, or a file they may replace in its folder; for a new file, its folder (the
// nearest one that exists, when folders are still to be made), in which they may make files. Asked of the
// system as that user, with their groups. Harm names the first link whose owner could not, and who that
// is (EACCES); harm with EAGAIN when what was looked up is no longer there (look it up again). Cannot
// tell when the system cannot be asked.
Verdict CheckLinkOwners(const std::vector<LinkFollowed>& links, const WriteTarget& target);

} // namespace platform
