// Replacing a file the user named (an output, the registry) as a whole: the new content is written under
// a temporary name beside the real file and renamed over it once complete, so a reader finds the old
// file or the new one, never half of one. What the user set up stays: a symbolic link is followed to its
// final target, which is the file replaced (the link stays a link); the file keeps its permission bits,
// its access control list, its extended attributes, and its owner and group where the system allows; a
// file the user may not write, or one its flags or its folder's keep from being replaced, is refused.
// Every step after the look-up goes through the folder's descriptor: a folder renamed meanwhile takes
// the file with it, and nothing is left behind in it. The process's hooks learn of every temporary file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/guard.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace platform {

// Where writing to a name leads once its symbolic links are followed.
struct WriteTarget {
    // The final target: the file to replace or create. For a regular file behind links it is the name
    // of the last link's target, a relative one joined to the folder of its link ("d/out.xml" leading to
    // "../x/y.xml" gives "d/../x/y.xml"), so a relative name stays relative. For anything but a regular
    // file it is the name as given, to be opened and written into as it is (a terminal, a pipe,
    // /dev/stdout of a pipe).
    std::string path;
    bool exists = false;
    struct stat status {}; // of the final target, when it exists
    bool folderFound = false;
    struct stat folderStatus {}; // of the folder the final target lies in, when it was found
    // That folder as a check found it (open as a path only), when one did: what is written goes into it,
    // not into whatever its name leads to later.
    std::shared_ptr<const UniqueFd> folderHeld;
    bool IsRegular() const { return exists && S_ISREG(status.st_mode); }
};

// The folder a name lies in, as a name: "." for a bare name, "/" for one in the root.
std::string FolderOf(const std::string& path);
// The last part of a name, the name in its folder.
std::string LastNameOf(const std::string& path);

// The first part on path's way that does not exist, where the first of the folders it needs would be
// made (path itself when its folder exists): 0 with *missing set to it and *folder to the status of the
// folder it would be made in, else the error that stops the search (a folder that cannot be looked up; a
// working folder or root that is gone; ENOENT for a symbolic link to a folder that does not exist, where
// nothing is made).
int FirstMissing(const std::string& path, std::string* missing, struct stat* folder);

// Follows the links of name as opening it would (the system's rules for links in shared folders
// included), without /proc and without making the name absolute, so it works in a folder whose absolute
// name is longer than a path may be. A name that does not exist is created as it is; a link whose final
// target does not exist is refused (nothing is created where a link happens to point); so is a name that
// cannot be looked up. False with *problem set (reason and system error number) on failure.
bool ResolveWriteTarget(const std::string& name, WriteTarget* target, OpenProblem* problem);

// Every check Begin makes before it creates anything: the target is a regular file or does not exist,
// it is no mount point, neither it nor its folder is immutable or append-only, the user may write it, and
// its folder lets a file be made there and renamed over it (in a folder whose sticky bit is set, only the
// owner of the file or of the folder may). Harm names what refuses the replacement: EACCES or EPERM for a
// permission or a flag, "its folder may not be written" in the reason when the folder's permissions are
// what refuse. What cannot be asked (flags where the file cannot be opened or its file system keeps none,
// a mount point where the system does not tell) cannot be told, and is left to the system.
Verdict CheckReplaceable(const WriteTarget& target);

// Makes the temporary file ".<name>.<process>-<n>.tmp" beside name in the folder open as folder (the start
// of a long name stands for it), exclusively, open for access (O_WRONLY, O_RDWR) with mode, and tells
// the process's hooks of it: *token is theirs, for temporaryGone once it is renamed into place or removed.
// -1 with errno set when it cannot be made.
int MakeTemporary(int folder, const std::string& name, int access, mode_t mode, std::string* temporary,
                  int* token);

// One replacement of a regular file: Begin, Write, then Commit; without Commit (an error, a cancel) the
// temporary file goes with the object and the target is left as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Creates the temporary file ".<name>.<process>-<n>.tmp" beside target.path (the start of a long
    // name stands for it). A target CheckReplaceable refuses is refused before anything is made, and so
    // is one whose folder or file is no longer the one looked up (EAGAIN). An existing one's permission
    // bits (set-user-id, set-group-id and sticky bits dropped), access control list, owner and group are
    // given to the temporary file as KeepAccess gives them: what the system refuses is refused only when
    // somebody would gain access by it. Its extended attributes are kept where they can be. A new file
    // gets newMode less the umask; with forFolderOwner, one root makes in a folder of another user's is
    // that user's, with the folder's group, as if they had made it.
    bool Begin(const WriteTarget& target, mode_t newMode, OpenProblem* problem, bool forFolderOwner = false);
    // What Begin could not keep of the file replaced (an extended attribute, a list the system would
    // not take), each for a warning: "its extended attribute user.x cannot be kept (...)".
    const std::vector<std::string>& NotKept() const { return notKept_; }
    // Writes all of data to the temporary file and flushes it to the disk.
    bool Write(std::string_view data, OpenProblem* problem);
    // Renames the temporary file over the target and flushes the folder; *written, when given, is the
    // status of the file now in place.
    bool Commit(OpenProblem* problem, struct stat* written = nullptr);

    // The temporary file's name, joined to its folder's name as looked up.
    std::string TemporaryPath() const;
    // The descriptor of the target's folder, from Begin on.
    int Folder() const { return folder_; }

private:
    void Discard();

    std::string folderName_;
    std::string name_;
    std::string temporary_; // the name in the folder
    int folder_ = -1;
    int fd_ = -1;
    int token_ = -1; // the process hooks' for the temporary file
    std::vector<std::string> notKept_;
};

} // namespace platform
