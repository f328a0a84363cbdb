// Who may do what with a file, and what a replacement of it keeps. What must be kept: its owner and group
// where the system allows, its permission bits and its access control list (the
// "system.posix_acl_access" attribute), or at least nobody may gain what the old file did not give them.
// What is kept where the system allows: its extended attributes in the user and trusted name spaces;
// one that cannot be read or set is named for a warning and the replacement goes on. Lists are handled
// in the form the system stores them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/regular_file.h"

namespace platform {

// The name of the user uid and the groups they are in, their primary group first; "" and none when the
// system has no entry for them.
std::string UserAndGroups(uid_t uid, std::vector<gid_t>* groups);
// "alice (1000)", or "1000" for an id the system has no name for.
std::string NameAndId(const std::string& name, unsigned id);

// What a file gives whom.
struct FileAccess {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // the permission bits (0777 at most); with a list, the group's bits are its mask
    std::string acl; // the stored access control list; "" when the file has none of its own
};

// How reading a file's access control list went.
enum class AclRead {
    Read,        // *acl holds it, "" when the file has none
    Unsupported, // the file system keeps no lists: the bits say all
    Failed,      // it could not be read (*problem says why): the file may have one or not
};

// Reads what the file whose status is st gives whom: its owner, group and bits from st, its list from the
// file open as fd, or by name (a last symbolic link not followed) when fd < 0. The list is "" unless Read.
AclRead ReadAccess(const struct stat& st, int fd, const std::string& path, FileAccess* access,
                   OpenProblem* problem);

// Gives the file open as fd the stored list acl; false with errno set when the system will not take it.
bool SetAcl(int fd, const std::string& acl);
// Takes the list of the file open as fd away (one a new file got from its folder's default list), so its
// bits say all; true when it has none now, else false with errno set.
bool RemoveAcl(int fd);

// Gives what root has just made (the file or folder open as fd) in a folder of another user's, whose
// status is folder, to that user and the folder's group, as if they had made it; never anything that is
// not root's (one a user put in its place). Does nothing for anyone but root.
void GiveToFolderOwner(int fd, const struct stat& folder);

// The access a file of another group than access's must give so that nobody gains: its group and
// others both get the lesser of the old group's and others' rights, in the bits and in the list.
FileAccess WithGroupLost(FileAccess access);

// Who now lets do something before did not let them do: "" for nobody, else who ("its group", "others",
// "user 1000", "group 100"). When the group differs, its members and the old group's are each held to
// the lesser of before's group and others rights (the new group's members to what an entry of their own
// gave them, where they had one); an entry for the old owner to what the owner had, one for the old
// group to what its members had. A change of owner is not counted: the owner may change the rights
// anyway.
std::string WhoGains(const FileAccess& before, const FileAccess& now);

// The access a file of owner and group must give so that those who owned old keep what it gave them
// and nobody gains: a former owner gets an entry of their own with the owner's rights, a former group
// one with what its members had, and the new group no more than WithGroupLost gives it (nor than an
// entry of its own gave it). Named entries keep what they gave under the old mask, and the mask gives
// no more than they do. old itself when owner and group are old's; no list when old had none and the
// entries would give what the group and others get anyway.
FileAccess WithOwnersLost(const FileAccess& old, uid_t owner, gid_t group);

// Gives the new file open as fd what must be kept of old: its owner and group where the system allows
// (else their rights as WithOwnersLost says), its bits and its list (none when old has none and none is
// needed for them: a list the file got from its folder goes). A call that would change nothing is not
// made. When the system refuses one (a file system without lists), the file is kept if it gives nobody
// more than old did, with *lost saying what was not kept and who of those who owned it may do less now
// (for a warning); else false, with *problem naming who would gain and why the system refused.
bool KeepAccess(int fd, const FileAccess& old, std::string* lost, OpenProblem* problem);

// The extended attributes a replacement keeps where it can, name and value.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// Reads the user and trusted attributes of the file open as fd, or by name when fd < 0 (a file that may
// be written but not read); each one that cannot be read is named in *notKept.
void ReadExtendedAttributes(int fd, const std::string& path, ExtendedAttributes* attributes,
                            std::vector<std::string>* notKept);

// Gives the file open as fd the attributes; each one that cannot be set is named in *notKept.
void CopyExtendedAttributes(int fd, const ExtendedAttributes& attributes, std::vector<std::string>* notKept);

// Permission bits that give the owning group what the list acl gives it: its own entry within the mask
// (a list keeps the mask in the group's bits). mode as it is when acl holds no list.
mode_t GroupBitsWithoutAcl(mode_t mode, const std::string& acl);

// The access of a file only those may use (read and write) whom the file `writable` lets write, for a
// file of owner and group: its owner may; the writers among `writable`'s owner, group, others and list
// entries get read and write through entries of their own where they are not the file's owner or group
// (only with lists: withAcl), nobody else anything. A group that is not `writable`'s gets what
// WithGroupLost gives it.
FileAccess WritersOnly(const FileAccess& writable, uid_t owner, gid_t group, bool withAcl);

} // namespace platform
