#include "platform/win32/link_owners.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// A user as the system checks what they may do: their ids and groups, and their name for messages.
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
};

// A user has at most this many groups (the system's own limit).
constexpr int kMaxGroups = 65536;

// The owner of link as the system knows them; a user the system has no entry for is taken with the
// link's group, as the program that made it had.
User UserOf(const LinkFollowed& link) {
    User user;
    user.uid = link.owner;
    user.gid = link.group;
    user.groups = {link.group};
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(link.owner, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return user;
    }
    user.gid = entry.pw_gid;
    user.name = entry.pw_name;
    int count = 32;
    for (;;) {
        user.groups.assign(static_cast<size_t>(count), 0);
        const int asked = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, user.groups.data(), &count) >= 0) {
            user.groups.resize(static_cast<size_t>(count));
            break;
        }
        if (count <= asked || count > kMaxGroups) {
            user.groups = {entry.pw_gid};
            break;
        }
    }
    return user;
}

std::string Named(const User& user) {
    return "user " +
           (user.name.empty() ? std::to_string(user.uid) : user.name + " (" + std::to_string(user.uid) + ")");
}

enum class May { Yes, No, Replaced, CannotTell };

// Whether user may reach path and do mode (W_OK, X_OK) with it, asked of the system by a child process
// that becomes the user; Replaced when path no longer leads to the file expected (when given). The child
// makes only system calls, as a child of a process with threads may, with every signal blocked.
May AsUser(const User& user, const std::string& path, int mode, const struct stat* expected) {
    enum Exit { kYes = 0, kNo = 1, kReplaced = 2, kCannotTell = 3 };
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) != 0 ||
            ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0 ||
            ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0) {
            ::_exit(kCannotTell);
        }
        if (::syscall(SYS_faccessat, AT_FDCWD, path.c_str(), mode) != 0) {
            ::_exit(errno == EACCES || errno == EPERM ? kNo : errno == ENOENT ? kReplaced : kCannotTell);
        }
        struct stat now {};
        if (expected != nullptr && (::syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &now, 0) != 0 ||
                                    now.st_dev != expected->st_dev || now.st_ino != expected->st_ino)) {
            ::_exit(kReplaced);
        }
        ::_exit(kYes);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child < 0 || !WIFEXITED(status)) {
        return May::CannotTell;
    }
    switch (WEXITSTATUS(status)) {
    case kYes:
        return May::Yes;
    case kNo:
        return May::No;
    case kReplaced:
        return May::Replaced;
    default:
        return May::CannotTell;
    }
}

// The folder a new file is made in: its own, else the nearest one on its way that exists, where the first
// of the folders it needs is made. False when none can be found.
bool MakingFolder(const WriteTarget& target, std::string* folder, struct stat* status) {
    if (target.folderFound) {
        *folder = FolderOf(target.path);
        *status = target.folderStatus;
        return true;
    }
    std::string missing;
    if (FirstMissing(target.path, &missing, status) != 0) {
        return false;
    }
    *folder = FolderOf(missing);
    return true;
}

} // namespace

void LinksOfOtherUsers(const std::string& name, std::vector<LinkFollowed>* links) {
    if (::geteuid() != 0) {
        return;
    }
    NameWalk walk;
    WalkName(name, &walk);
    for (const LinkFollowed& link : walk.links) {
        if (link.owner != 0) {
            links->push_back(link);
        }
    }
}

Verdict CheckLinkOwners(const std::vector<LinkFollowed>& links, const WriteTarget& target) {
    if (links.empty()) {
        return Verdict::Safe();
    }
    std::string folder;
    struct stat folderStatus {};
    const bool folderKnown = MakingFolder(target, &folder, &folderStatus);
    if (!target.exists && !folderKnown) {
        return Verdict::CannotTell({"the folder it would be made in cannot be found", ENOENT});
    }
    Verdict verdict;
    std::vector<uid_t> asked;
    for (const LinkFollowed& link : links) {
        if (std::find(asked.begin(), asked.end(), link.owner) != asked.end()) {
            continue;
        }
        asked.push_back(link.owner);
        const User user = UserOf(link);
        May may = target.exists ? AsUser(user, target.path, W_OK, &target.status) : May::No;
        // A file the user may not write they could still have replaced, in a folder they may write (only
        // as its owner or the folder's, where the folder is shared).
        const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && user.uid != folderStatus.st_uid &&
                            (!target.exists || user.uid != target.status.st_uid);
        if (may == May::No && folderKnown && (!target.exists || (target.IsRegular() && !shared))) {
            may = AsUser(user, folder, W_OK | X_OK, &folderStatus);
        }
        const std::string through =
            "it is reached through the symbolic link " + link.name + " of " + Named(user);
        switch (may) {
        case May::Yes:
            break;
        case May::No:
            return Verdict::Harm({through + (target.exists ? ", who may not write " + target.path
                                                           : ", who may not make files in " + folder),
                                  EACCES});
        case May::Replaced:
            return Verdict::Harm({"it was replaced while it was being looked up", EAGAIN});
        case May::CannotTell:
            verdict = verdict.And(
                Verdict::CannotTell({"whether " + Named(user) + " may write it cannot be told", 0}));
            break;
        }
    }
    return verdict;
}

} // namespace platform
