// The registry file's lock: the lock file beside the file the registry's name leads to, who may use it,
// how a change waits for it, and whether it is still the lock every other change takes. The lock file
// lets exactly those read and write it who may write the registry file as it is now (its group's bits,
// and list entries for writers that are not its owner or group), so nobody who may only read the
// registry can keep its writers waiting, and no writer is refused for it: a lock file with other rights,
// or one this user may not open, is replaced by a new one with the right rights (never changed in place,
// so other names of it keep theirs), after whoever holds it has finished. A lock held by another program
// (EWOULDBLOCK, or EACCES as CIFS answers) is waited for as long as the process's hooks let it wait. A
// lock file removed or replaced meanwhile (as people remove "stale" locks) may be another program's lock
// now: whoever finds that starts its change over.
#pragma once

#include <string>

#include "platform/win32/regular_file.h"
#include "platform/win32/replace_file.h"
#include "platform/win32/unique_fd.h"

namespace platform {

class RegistryLock {
public:
    enum class Result {
        Locked,     // held until the object goes
        CannotOpen, // the lock file cannot be opened or made: the problem says why
        Cancelled,  // the process's hooks gave the wait up (the user cancelled)
        NoLocks,    // the file system refuses the lock
    };

    // The lock file of the registry file target leads to: beside that file.
    static std::string PathOf(const WriteTarget& target);

    // Whether a change could use the lock file, found without making anything: a missing one, or one to
    // be replaced, answers true. False with *problem set when it is no regular file (a link included).
    static bool Usable(const WriteTarget& target, OpenProblem* problem);

    // Opens the lock file (making it when it is missing, replacing it when its rights are not the ones it
    // must have) and takes its exclusive lock: tried without waiting, then again and again, a little
    // longer each time, for as long as the process's hooks let it wait. CannotOpen with EAGAIN when it
    // kept being removed or replaced while it was being opened.
    Result Take(const WriteTarget& target, OpenProblem* problem);

    // Whether the lock file's name still leads to the file locked.
    bool StillNamed() const;

    // Removes the lock file, while it is held, when Take made it where there was none and it is still the
    // file there, in the folder it was made in: for a change that fails on its way, which leaves nothing
    // behind.
    void RemoveIfMade();

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    UniqueFd folder_; // the folder it lies in, as looked up
    UniqueFd fd_;
    bool made_ = false; // made by Take where there was none
};

} // namespace platform
