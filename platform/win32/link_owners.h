// Root and the symbolic links of other users. Root may write any file, so a link a user made, followed by
// root, could have root change what that user could not (a link in the user's home to a file of root's).
// A name root writes (an output, the registry, its lock file, a folder made for it) that passes through a
// link of another user than root leads only to what that user could have written themselves; links of
// root's own are followed as ever.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/win32/guard.h"
#include "platform/win32/name_walk.h"
#include "platform/win32/replace_file.h"

namespace platform {

// Root's check of a name it is about to write, target being what ResolveWriteTarget found for it. The
// name is walked once, as opening it would be, and what the walk reached must be target (its file, and
// its folder where target knows it; for a new file, the folder it is made in, which is makingFolder when
// given: the nearest existing folder, where the first of the folders still needed is made). Every user
// other than root with a link on that walk, or among the links already in *links (the production's, for
// the title and the credits beside it), must have been able to write it themselves: to search every
// folder the walk looked in after their first link, and to write the file, or to replace it in its
// folder (only as its owner or the folder's, where the folder is shared), or to make files in the folder
// a new one is made in; the same for each name of besides in that folder (the registry's lock file). A
// link counts as its owner's, as the system reports it; a link on a FUSE file system mounted for a user
// as that user's, whatever owner it reports; a link with more than one name also as the owner's of the
// folder it lies in. Each question is put to the system as that user, as the walk passes: their uid,
// primary group and groups (a uid the system has no entry for is in no group), by a thread of this process
// whose file-system ids alone become theirs, so no process of theirs takes part and nothing they do can
// stop or change the answer; however long the way, each folder is asked about as it is passed.
// Safe for anyone but root, and when no other user's link is on the way. Harm naming the first link
// whose owner could not, and who that is (EACCES); also where their answer cannot be had for a cause they
// may bring about (no thread can be started for the question; a file system mounted for a user that
// answers neither yes nor no, or stops the walk); harm with EAGAIN when the walk reached something else
// than target (look it up again); harm with the system's error where the walk meets its limits (too many
// links, a name too long), and where it cannot follow the way the system follows (EACCES). Cannot tell,
// naming the link and its owner, only where root's own set-up keeps the question from being asked (no
// right to change ids, a call that is missing or filtered, no descriptor left, a file system that fails).
// *links receives the links of other users the walk followed, after the ones it held. Where the walk
// reached target's own folder, target->folderHeld holds it from then on.
Verdict CheckLinksOfOtherUsers(const std::string& name, WriteTarget* target, const struct stat* makingFolder,
                               const std::vector<std::string>& besides, std::vector<LinkFollowed>* links);

} // namespace platform
