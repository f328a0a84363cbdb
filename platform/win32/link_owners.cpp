#include "platform/win32/link_owners.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/win32/file_access.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// A uid the system has no entry for is asked with each of these as its group and none else: what both
// answers allow, no group gave it.
constexpr gid_t kNoGroups[] = {static_cast<gid_t>(-2), static_cast<gid_t>(-3)};

// What a user may do, as far as it was asked. Untold: root's own environment keeps the question from
// being put (no right to change ids, a filter on the call): the link is followed as it always was, with
// a warning. Unanswered: the answer cannot be had for a cause the link's owner may bring about (no thread
// for the question, a file system of theirs that answers neither yes nor no): refused.
enum class May { Yes, No, Untold, Unanswered };

// A user on the way as the system checks what they may do: their ids and groups, their name for
// messages, and what they were found to be allowed.
struct User {
    uid_t uid = 0;
    bool looked = false; // their entry was looked for
    bool known = false;  // the system has an entry for them
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
    size_t firstLink = SIZE_MAX; // the first of their links on this walk; SIZE_MAX: only earlier ones
    std::string link;            // the name of their first link
    May may = May::Yes;
    std::string why;                           // what they may not do, or why it cannot be told
    std::string blocked;                       // the first folder on the way they may not enter
    std::set<std::pair<dev_t, ino_t>> entered; // the folders asked about

    // Their entry, looked for once. Neither a link's group nor its folder's counts: a link made in a folder
    // whose set-group-id bit is set has the folder's group, whoever made it.
    void LookUp() {
        if (!looked) {
            looked = true;
            name = UserAndGroups(uid, &groups);
            known = !groups.empty();
            gid = known ? groups.front() : 0;
        }
    }
    // What they were found to be allowed, unless something worse is known already.
    void Found(May answer, const std::string& reason) {
        if (answer != May::Yes && (may == May::Yes || (may == May::Untold && answer != May::Untold))) {
            may = answer;
            why = reason;
        }
    }
};

std::string Named(User& user) {
    user.LookUp();
    return "user " + NameAndId(user.name, user.uid);
}

// The name of the folder open as fd, for a message.
std::string FolderName(int fd) {
    char name[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
    return n > 0 && name[0] == '/' ? std::string(name, static_cast<size_t>(n)) : "a folder on its way";
}

std::string Joined(const std::string& folder, const std::string& part) {
    return folder == "/" ? "/" + part : folder + "/" + part;
}

// A folder the walk passes, as every question about it needs it: its file system's type and its status,
// read once.
struct FolderSeen {
    bool known = false;
    long type = 0; // the file system's magic number
    struct stat status {};
};

FolderSeen See(int fd) {
    FolderSeen folder;
    struct statfs fs {};
    folder.known = ::fstatfs(fd, &fs) == 0 && ::fstat(fd, &folder.status) == 0;
    folder.type = static_cast<long>(fs.f_type);
    return folder;
}

// The user a process of /proc runs for, when folder (seen as seen) is its folder in /proc or one below
// it (its descriptors, its name spaces): the first of its real, effective, saved and file-system uids
// that is not root's; 0 for root's processes and anything else.
uid_t ProcessOwner(int folder, const FolderSeen& seen) {
    if (!seen.known || seen.type != PROC_SUPER_MAGIC) {
        return 0;
    }
    for (const char* status : {"status", "../status"}) {
        const UniqueFd fd(::openat(folder, status, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        char text[4096];
        const ssize_t n = fd ? ::read(fd.Get(), text, sizeof text - 1) : -1;
        if (n <= 0) {
            continue;
        }
        text[n] = '\0';
        // Its name, the first line, cannot hold a line feed: the system writes one as "\n".
        const char* uids = std::strstr(text, "\nUid:");
        unsigned long id[4] = {};
        if (uids == nullptr ||
            std::sscanf(uids + 5, "%lu %lu %lu %lu", &id[0], &id[1], &id[2], &id[3]) != 4) {
            continue;
        }
        for (const unsigned long one : id) {
            if (one != 0) {
                return static_cast<uid_t>(one);
            }
        }
        return 0;
    }
    return 0;
}

// The file systems users mounted for themselves (FUSE: sshfs, bindfs, ...): whatever owners such a file
// system reports, its links and folders are that user's, and its answers are theirs to choose.
class UserMounts {
public:
    // The user the file system of a folder was mounted for: 0 for root's and every other file system; -1
    // for a FUSE file system whose user cannot be told (no list of mounts, or one mounted where this
    // process does not see it, as in another mount namespace).
    long long UserOf(const FolderSeen& folder) {
        if (!folder.known || folder.type != FUSE_SUPER_MAGIC) {
            return 0;
        }
        const Mount* mount = OfDevice(folder.status.st_dev);
        return mount == nullptr ? -1 : FuseUserOf(*mount);
    }
    // The user the file system mounted on the absolute name point was mounted for, 0 when none was.
    long long UserMountedOn(const std::string& point) {
        long long user = 0;
        Read();
        for (const Mount& mount : mounts_) {
            if (mount.point == point) {
                user = std::max(FuseUserOf(mount), 0LL); // the last one there is the one seen
            }
        }
        return user;
    }
    // Where the file system of fd is mounted, for a message.
    std::string PointOf(int fd) {
        struct stat st {};
        const Mount* mount = ::fstat(fd, &st) == 0 ? OfDevice(st.st_dev) : nullptr;
        return mount == nullptr ? FolderName(fd) : mount->point;
    }

private:
    // The list, read once; empty when it cannot be read.
    void Read() {
        if (!read_) {
            read_ = true;
            if (!ReadMounts(&mounts_)) {
                mounts_.clear();
            }
        }
    }
    const Mount* OfDevice(dev_t device) {
        const Mount* found = nullptr;
        Read();
        for (const Mount& mount : mounts_) {
            if (mount.device == device) {
                found = &mount;
            }
        }
        return found;
    }
    bool read_ = false;
    std::vector<Mount> mounts_;
};

// The file-system ids and groups of the calling thread only: the raw system calls, not the C library's,
// which would change every thread's. Real and saved ids stay root's, so the user may not signal, stop or
// trace the thread. Only what was taken is given back.
class ThreadIds {
public:
    ThreadIds() {
        const long count = ::syscall(SYS_getgroups, 0, nullptr);
        if (count >= 0) {
            groups_.resize(static_cast<size_t>(count));
            known_ = ::syscall(SYS_getgroups, count, groups_.data()) == count;
        }
        gid_ = static_cast<gid_t>(::syscall(SYS_setfsgid, -1));
    }
    // False with errno set when they cannot all be taken (give back what was, with BecomeRoot).
    bool Become(const User& user, gid_t gid) {
        if (!known_) {
            errno = EPERM;
            return false;
        }
        const std::vector<gid_t>& groups = user.groups;
        if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
            return false;
        }
        groupsTaken_ = true;
        gidTaken_ = true;
        if (!Set(SYS_setfsgid, gid)) {
            return false;
        }
        uidTaken_ = true;
        return Set(SYS_setfsuid, user.uid);
    }
    // False when what was taken cannot all be given back.
    bool BecomeRoot() {
        if (uidTaken_ && Set(SYS_setfsuid, 0)) {
            uidTaken_ = false;
        }
        if (gidTaken_ && Set(SYS_setfsgid, gid_)) {
            gidTaken_ = false;
        }
        if (groupsTaken_ && ::syscall(SYS_setgroups, groups_.size(), groups_.data()) == 0) {
            groupsTaken_ = false;
        }
        return !uidTaken_ && !gidTaken_ && !groupsTaken_;
    }

private:
    // These calls answer the id they had before; -1 changes nothing and tells whether the change held.
    static bool Set(long call, unsigned id) {
        ::syscall(call, id);
        if (static_cast<unsigned>(::syscall(call, -1)) == id) {
            return true;
        }
        errno = EPERM;
        return false;
    }
    std::vector<gid_t> groups_;
    bool known_ = false;
    gid_t gid_ = 0;
    bool groupsTaken_ = false;
    bool gidTaken_ = false;
    bool uidTaken_ = false;
};

// A name the change writes in the folder the walk reached.
struct Written {
    std::string part; // "" for a new file: only the folder is asked
    std::string shown;
    bool exists = false;
    bool regular = false;
    struct stat status {};
};

// Why the ids or the question cannot be had, as the user is told.
std::string IdsNotTaken(int err) {
    return "the check's ids cannot be taken: " + SystemProblem(err).reason;
}

// One check of one name: the walk, the users on it and their answers.
class Check {
public:
    Check(const WriteTarget& target, const struct stat* makingFolder, const std::vector<std::string>& besides,
          const std::vector<LinkFollowed>& earlier)
        : target_(target), makingFolder_(makingFolder), besides_(besides) {
        for (const LinkFollowed& link : earlier) {
            Add(link.owner, SIZE_MAX, link.name);
            Add(link.alsoOf, SIZE_MAX, link.name);
        }
    }

    // Follows name; with ids, asks each user on the way, as the walk passes each folder after their first
    // link, whether they may search it, then what they may do with what is written.
    void Walk(const std::string& name, ThreadIds* ids) {
        ids_ = ids;
        WalkName(
            name, &walk_, [this](int folder, size_t followed) { return BeforeLookUp(folder, followed); },
            [this](int folder, const struct stat& st, LinkFollowed* link) { OnLink(folder, st, link); });
        if (ids_ != nullptr && !broken_) {
            AskWritten();
        }
    }
    bool OthersOnTheWay() const { return !users_.empty(); }
    const NameWalk& Walked() const { return walk_; }
    // Every user's answer cannot be had, for why.
    void NoAnswers(May may, const std::string& why) {
        for (User& user : users_) {
            user.Found(may, why);
        }
    }
    // The verdict, once the walk is done: see CheckLinksOfOtherUsers.
    Verdict Judge(WriteTarget* checked, std::vector<LinkFollowed>* links);

private:
    void Add(uid_t uid, size_t link, const std::string& linkName) {
        if (uid == 0) {
            return;
        }
        auto user = std::find_if(users_.begin(), users_.end(), [uid](const User& u) { return u.uid == uid; });
        if (user == users_.end()) {
            users_.emplace_back();
            user = users_.end() - 1;
            user->uid = uid;
        }
        if (user->link.empty() || (link != SIZE_MAX && user->firstLink == SIZE_MAX)) {
            user->link = linkName;
        }
        user->firstLink = std::min(user->firstLink, link);
    }

    // A link as it is met: whose it counts as.
    void OnLink(int folder, const struct stat& st, LinkFollowed* link) {
        // A file system a user mounted is theirs: its links too, whatever owners it reports.
        const FolderSeen seen = See(folder);
        const long long mountedFor = mounts_.UserOf(seen);
        if (mountedFor > 0) {
            link->owner = static_cast<uid_t>(mountedFor);
        } else if (mountedFor < 0 && link->owner == 0) {
            unknownMount_ = true;
        }
        // A link of /proc is its process's, whoever the system shows as its owner (root, for a process
        // that made itself undumpable).
        if (const uid_t process = ProcessOwner(folder, seen); process != 0 && process != link->owner) {
            link->alsoOf = link->owner;
            link->owner = process;
        }
        // A link with more than one name may have been given one by whoever owns the folder it lies in.
        if (st.st_nlink > 1 && seen.known) {
            const uid_t placer = mountedFor > 0 ? static_cast<uid_t>(mountedFor) : seen.status.st_uid;
            if (placer != 0 && placer != link->owner) {
                link->alsoOf = placer;
            }
        }
        const size_t index = walk_.links.size() - 1;
        Add(link->owner, index, link->name);
        Add(link->alsoOf, index, link->name);
    }

    // Before a part is looked up in folder: every user whose link came before asks whether they may
    // search it. False ends the walk: the ids could not be given back.
    bool BeforeLookUp(int folder, size_t followed) {
        if (ids_ == nullptr || broken_) {
            return !broken_;
        }
        if (std::none_of(users_.begin(), users_.end(),
                         [followed](const User& u) { return u.firstLink < followed; })) {
            return true; // before every user's link
        }
        const FolderSeen seen = See(folder);
        const long long mountedFor = mounts_.UserOf(seen);
        for (User& user : users_) {
            if (user.firstLink >= followed || user.may == May::No || user.may == May::Unanswered) {
                continue;
            }
            // A way down and back up passes each folder twice: once is asked.
            if (seen.known && !user.entered.insert({seen.status.st_dev, seen.status.st_ino}).second) {
                continue;
            }
            const May may = AskAs(user, folder, "", X_OK, AT_EMPTY_PATH, mountedFor);
            if (broken_) {
                return false;
            }
            if (may == May::No) {
                user.may = May::No;
                user.blocked = FolderName(folder);
                user.why = "who may not enter " + user.blocked;
            }
        }
        return true;
    }

    // Asks the system, as user, whether part of folder fd ("": the folder itself) allows mode. A file system
    // mounted for a user (mountedFor) answers as that user's program chooses: anything but yes or no is a
    // refusal there.
    May AskAs(User& user, int fd, const std::string& part, int mode, int flags, long long mountedFor) {
        user.LookUp();
        // A uid with no entry is asked once with each of two groups nobody has, and gets only what both
        // allow.
        const std::vector<gid_t> gids = user.known
                                            ? std::vector<gid_t>{user.gid}
                                            : std::vector<gid_t>(std::begin(kNoGroups), std::end(kNoGroups));
        May answer = May::Yes;
        for (const gid_t gid : gids) {
            May one = May::Yes;
            if (!ids_->Become(user, gid)) {
                const int err = errno;
                // Without the right to change ids, or with too many groups, it is root's own set-up.
                one = err == ENOMEM ? May::Unanswered : May::Untold;
                user.Found(one, IdsNotTaken(err));
            } else if (::syscall(SYS_faccessat2, fd, part.c_str(), mode, AT_EACCESS | flags) != 0) {
                const int err = errno;
                // Nobody may write on a read-only file system: nothing is gained there.
                one = err == EACCES || err == EPERM ? May::No
                      : err == EROFS                ? May::Yes
                      : mountedFor > 0              ? May::Unanswered
                                                    : May::Untold;
                if (one == May::Unanswered) {
                    User mounter;
                    mounter.uid = static_cast<uid_t>(mountedFor);
                    user.Found(one, "the file system " + Named(mounter) + " mounted on " +
                                        mounts_.PointOf(fd) + " answered: " + SystemProblem(err).reason);
                } else if (one == May::Untold) {
                    user.Found(one, "the system answered: " + SystemProblem(err).reason);
                }
            }
            if (!ids_->BecomeRoot()) {
                // The thread ends here, and its ids with it.
                broken_ = true;
                NoAnswers(May::Untold, "the check's ids could not be given back");
                return May::Untold;
            }
            if (one == May::No || (answer == May::Yes && one != May::Yes)) {
                answer = one;
            }
        }
        return answer;
    }

    // What each user may do with the names written, once the walk reached them.
    void AskWritten();

    const WriteTarget& target_;
    const struct stat* makingFolder_;
    const std::vector<std::string>& besides_;
    NameWalk walk_;
    std::vector<User> users_;
    UserMounts mounts_;
    ThreadIds* ids_ = nullptr;
    bool broken_ = false;
    bool unknownMount_ = false; // a link on a FUSE file system whose user cannot be told
};

void Check::AskWritten() {
    // Only a way that reached what was looked up, or the folder where the first part missing is to be
    // made, is asked about; anything else is judged without it.
    if (!walk_.at || (!walk_.whole && walk_.error != ENOENT)) {
        return;
    }
    const FolderSeen seen = See(walk_.at.Get());
    if (!seen.known) {
        return;
    }
    const struct stat& folderStatus = seen.status;
    const std::string folderShown = walk_.folder.empty() ? FolderOf(target_.path) : walk_.folder;
    std::vector<Written> written;
    Written main;
    main.exists = target_.exists;
    main.part = walk_.part;
    main.status = walk_.status;
    main.regular = target_.IsRegular();
    main.shown = walk_.folder.empty() || walk_.part.empty() ? target_.path : walk_.Reached();
    if (target_.exists && walk_.part.empty()) {
        main.exists = false; // a folder: refused as one later; only making files in it is asked
    }
    written.push_back(main);
    for (const std::string& part : besides_) {
        Written w;
        w.part = part;
        w.shown = walk_.folder.empty() ? Joined(FolderOf(target_.path), part) : Joined(walk_.folder, part);
        w.exists =
            target_.exists && ::fstatat(walk_.at.Get(), part.c_str(), &w.status, AT_SYMLINK_NOFOLLOW) == 0;
        w.regular = w.exists && S_ISREG(w.status.st_mode);
        written.push_back(w);
    }
    const int folder = walk_.at.Get();
    const long long theirs = mounts_.UserOf(seen);
    const std::string makeIn = "who may not make files in " + folderShown;
    for (User& user : users_) {
        if (!user.blocked.empty()) {
            // The folder is said where the message does not name it already.
            const std::string enter = " (they may not enter " + user.blocked + ")";
            user.why = main.exists ? "who may not write " + main.shown + enter
                                   : makeIn + (user.blocked == folderShown ? "" : enter);
            continue;
        }
        for (const Written& w : written) {
            if (user.may == May::No || user.may == May::Unanswered || broken_) {
                break;
            }
            May may;
            std::string no = makeIn;
            if (!w.exists) {
                may = AskAs(user, folder, "", W_OK | X_OK, AT_EMPTY_PATH, theirs);
            } else if (&w == &written.front() && walk_.jumped) {
                // What one of /proc's links jumped to has no name to ask by.
                may = AskAs(user, walk_.jumped.Get(), "", W_OK, AT_EMPTY_PATH, theirs);
                no = "who may not write " + w.shown;
            } else {
                may = AskAs(user, folder, w.part, W_OK, AT_SYMLINK_NOFOLLOW, theirs);
                no = "who may not write " + w.shown;
                // A file they may not write they could still have replaced, in a folder they may write
                // (only as its owner or the folder's, where the folder is shared).
                const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 &&
                                    user.uid != folderStatus.st_uid && user.uid != w.status.st_uid;
                if (may == May::No && w.regular && !shared) {
                    may = AskAs(user, folder, "", W_OK | X_OK, AT_EMPTY_PATH, theirs);
                }
            }
            if (may == May::No) {
                user.may = May::No;
                user.why = no;
            }
        }
    }
}

Verdict Check::Judge(WriteTarget* checked, std::vector<LinkFollowed>* links) {
    const WriteTarget& target = *checked;
    const NameWalk& walk = walk_;
    for (const LinkFollowed& link : walk.links) {
        if (link.owner != 0 || link.alsoOf != 0) {
            links->push_back(link);
        }
    }
    // The system's own limits fail the write as they fail any open.
    if (!walk.whole && (walk.error == ELOOP || walk.error == ENAMETOOLONG)) {
        return Verdict::Harm(SystemProblem(walk.error));
    }
    // The walk must have reached what was looked up, links or none: else it was replaced meanwhile, and
    // the links seen may not be the ones that lead to what is written.
    const Verdict replaced = Verdict::Harm({"it was replaced while it was being looked up", EAGAIN});
    // A part gone, no longer a folder, or no longer a link while it was read: changed under the walk.
    const bool changed = walk.error == ENOENT || walk.error == ENOTDIR || walk.error == EINVAL;
    // A way that cannot be followed: where a user's own file system stops it, they may have chosen so.
    Verdict untold;
    if (!walk.whole && !changed) {
        long long owner = walk.at ? mounts_.UserOf(See(walk.at.Get())) : 0;
        if (owner == 0 && !walk.folder.empty() && !walk.part.empty()) {
            owner = mounts_.UserMountedOn(walk.Reached()); // a mount of theirs that does not answer
        }
        const std::string unfollowed =
            "its way cannot be followed to its end: " + SystemProblem(walk.error).reason;
        if (owner > 0) {
            User mounter;
            mounter.uid = static_cast<uid_t>(owner);
            return Verdict::Harm({"its way cannot be followed to its end on a file system " + Named(mounter) +
                                      " mounted: " + SystemProblem(walk.error).reason,
                                  EACCES});
        }
        if (walk.error == ECANCELED || users_.empty()) {
            untold = Verdict::CannotTell(
                {walk.error == ECANCELED
                     ? "whether the users whose symbolic links are on its way may write it "
                       "cannot be told (the check's ids could not be given back)"
                     : "the symbolic links on its way cannot be told: " + unfollowed,
                 walk.error});
        } else {
            User& user = users_.front();
            untold =
                Verdict::CannotTell({"whether " + Named(user) + ", whose symbolic link " + user.link +
                                         " is on its way, may write it cannot be told (" + unfollowed + ")",
                                     walk.error});
        }
    }
    struct stat folderStatus {};
    const bool folderKnown = walk.at && ::fstat(walk.at.Get(), &folderStatus) == 0;
    const struct stat* expectedFolder = makingFolder_ != nullptr ? makingFolder_
                                        : target.folderFound     ? &target.folderStatus
                                                                 : nullptr;
    if (target.exists) {
        if (!walk.whole && !changed) {
            return untold;
        }
        if (!walk.whole || !SameFile(walk.status, target.status) ||
            (target.IsRegular() && target.folderFound &&
             (!folderKnown || !SameFile(folderStatus, target.folderStatus)))) {
            return replaced;
        }
    } else if (walk.whole) {
        return replaced;
    } else if (walk.error != ENOENT || !folderKnown) {
        return changed ? replaced : untold;
    } else if (expectedFolder != nullptr &&
               (!SameFile(folderStatus, *expectedFolder) || (makingFolder_ == nullptr && !walk.last))) {
        return replaced;
    }
    // What is written goes into the folder checked, whatever its name leads to by then.
    if (folderKnown && target.folderFound && SameFile(folderStatus, target.folderStatus) &&
        (target.IsRegular() || (!target.exists && walk.last))) {
        checked->folderHeld = std::make_shared<UniqueFd>(::fcntl(walk.at.Get(), F_DUPFD_CLOEXEC, 0));
    }
    Verdict verdict;
    if (unknownMount_) {
        verdict = Verdict::CannotTell(
            {"a symbolic link on its way lies on a FUSE file system whose user cannot be told (no list of "
             "mounts)",
             0});
    }
    for (User& user : users_) {
        const std::string through =
            "it is reached through the symbolic link " + user.link + " of " + Named(user);
        if (user.may == May::No) {
            return Verdict::Harm({through + ", " + user.why, EACCES});
        }
    }
    for (User& user : users_) {
        if (user.may == May::Unanswered) {
            return Verdict::Harm({"it is reached through the symbolic link " + user.link + " of " +
                                      Named(user) +
                                      ", and whether they may write it cannot be asked: " + user.why,
                                  EACCES});
        }
        if (user.may == May::Untold) {
            verdict = verdict.And(
                Verdict::CannotTell({"whether " + Named(user) + ", whose symbolic link " + user.link +
                                         " is on its way, may write it cannot "
                                         "be told (" +
                                         user.why + ")",
                                     0}));
        }
    }
    return verdict;
}

// Runs work in a thread of its own with every signal blocked, so that nothing else runs with a user's
// ids; the process is as dumpable as before once it ends. False with *err set when no thread can be
// started.
bool InCheckingThread(const std::function<void()>& work, int* err) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // The system takes a process whose ids changed for one that may hold another user's secrets, and
    // stops it from leaving a core file; the thread has given its ids back by now.
    const int dumpable = ::prctl(PR_GET_DUMPABLE);
    bool started = true;
    try {
        std::thread(work).join();
    } catch (const std::system_error& e) {
        started = false;
        *err = e.code().value();
    }
    if (dumpable > 0 && ::prctl(PR_GET_DUMPABLE) != dumpable) {
        ::prctl(PR_SET_DUMPABLE, dumpable);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Whether two look-ups of a name found the same: the same file in the same folder, or nothing in the same
// folder.
bool SameTarget(const WriteTarget& a, const WriteTarget& b) {
    return a.exists == b.exists && (!a.exists || SameFile(a.status, b.status)) &&
           a.folderFound == b.folderFound && (!a.folderFound || SameFile(a.folderStatus, b.folderStatus));
}

// A walk that stopped at a part that vanished while the system's own look-up still finds what it found:
// when a second walk stops at the same part for the same reason, nothing was replaced; the way is one
// this check cannot follow as the system does, and is refused for it, never written unchecked.
Verdict Confirmed(const std::string& name, const WriteTarget& target, const NameWalk& walked,
                  Verdict verdict) {
    const bool stopped = walked.error == ENOENT || walked.error == ENOTDIR || walked.error == EINVAL;
    if (!verdict.IsHarm() || verdict.why.error != EAGAIN || walked.whole || !stopped) {
        return verdict;
    }
    WriteTarget again;
    OpenProblem ignored;
    NameWalk walk;
    if (!ResolveWriteTarget(name, &again, &ignored) || !SameTarget(again, target)) {
        return verdict;
    }
    WalkName(name, &walk);
    if (walk.whole || walk.error != walked.error || walk.Reached() != walked.Reached() ||
        walk.part != walked.part) {
        return verdict;
    }
    const std::string where = walk.Reached().empty() ? walk.part : walk.Reached();
    return Verdict::Harm({"its way cannot be followed as the system follows it (" + where + ": " +
                              SystemProblem(walk.error).reason + ")",
                          EACCES});
}

} // namespace

Verdict CheckLinksOfOtherUsers(const std::string& name, WriteTarget* checked, const struct stat* makingFolder,
                               const std::vector<std::string>& besides, std::vector<LinkFollowed>* links) {
    if (::geteuid() != 0) {
        return Verdict::Safe();
    }
    const std::vector<LinkFollowed> earlier = *links;
    // Most names pass through no other user's link: a walk tells, and nothing is asked.
    Check first(*checked, makingFolder, besides, earlier);
    first.Walk(name, nullptr);
    if (!first.OthersOnTheWay()) {
        return Confirmed(name, *checked, first.Walked(), first.Judge(checked, links));
    }
    // Asked again as the walk goes, each question as the user whose link came before.
    Check check(*checked, makingFolder, besides, earlier);
    int err = 0;
    const bool asked = InCheckingThread(
        [&] {
            ThreadIds ids;
            // A question whose answer is known tells a call that does not answer from a real answer.
            if (::syscall(SYS_faccessat2, AT_FDCWD, "/", F_OK, AT_EACCESS) != 0) {
                const std::string why =
                    "the system does not answer its question (faccessat2: " + SystemProblem(errno).reason +
                    ")";
                check.Walk(name, nullptr);
                check.NoAnswers(May::Untold, why);
                return;
            }
            check.Walk(name, &ids);
        },
        &err);
    if (!asked) {
        first.NoAnswers(May::Unanswered,
                        "no thread can be started for the question (" + SystemProblem(err).reason + ")");
        return Confirmed(name, *checked, first.Walked(), first.Judge(checked, links));
    }
    return Confirmed(name, *checked, check.Walked(), check.Judge(checked, links));
}

} // namespace platform
