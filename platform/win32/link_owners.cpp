#include "platform/win32/link_owners.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/win32/file_access.h"
#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// At most this many folders are asked about for one name; a longer way cannot be told.
constexpr size_t kMaxFoldersAsked = 256;
// A uid the system has no entry for is asked with each of these as its group and none else: what both
// answers allow, no group gave it.
constexpr gid_t kNoGroups[] = {static_cast<gid_t>(-2), static_cast<gid_t>(-3)};

// A user as the system checks what they may do: their ids and groups, and their name for messages.
struct User {
    uid_t uid = 0;
    bool known = false; // the system has an entry for them
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
    size_t firstLink = SIZE_MAX; // the first of their links on this walk; SIZE_MAX: only earlier ones
    const LinkFollowed* link = nullptr;
};

// The owner of a link as the system knows them. Neither the link's group nor its folder's counts: a link
// made in a folder whose set-group-id bit is set has the folder's group, whoever made it.
User UserOf(uid_t uid) {
    User user;
    user.uid = uid;
    user.name = UserAndGroups(uid, &user.groups);
    user.known = !user.groups.empty();
    user.gid = user.known ? user.groups.front() : 0;
    return user;
}

std::string Named(const User& user) {
    return "user " + NameAndId(user.name, user.uid);
}

// The name of the folder open as fd, for a message.
std::string FolderName(int fd) {
    char name[PATH_MAX];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
    return n > 0 && name[0] == '/' ? std::string(name, static_cast<size_t>(n)) : "a folder on its way";
}

// A folder a part was looked up in once a link of another user had been followed: whoever made one of
// the links followed before it must have been able to search it.
struct Searched {
    UniqueFd fd;
    struct stat status {};
    size_t linksBefore = 0; // the most links followed before a look-up in it
};

// A name the change writes in the folder the walk reached.
struct Written {
    std::string part; // "" for a new file: only the folder is asked
    std::string shown;
    bool exists = false;
    bool regular = false;
    struct stat status {};
};

enum class May { Yes, No, CannotTell };

struct Answer {
    May may = May::Yes;
    std::string why; // who may not do what, or what could not be told
};

// Asks the system, with the calling thread's file-system ids and groups, whether part of folder fd ("":
// the folder itself) allows mode.
May Ask(int fd, const std::string& part, int mode, int flags) {
    if (::syscall(SYS_faccessat2, fd, part.c_str(), mode, AT_EACCESS | flags) == 0) {
        return May::Yes;
    }
    // Nobody may write on a read-only file system: nothing is gained there.
    return errno == EACCES || errno == EPERM ? May::No : errno == EROFS ? May::Yes : May::CannotTell;
}

// The file-system ids and groups of the calling thread only: the raw system calls, not the C library's,
// which would change every thread's. Real and saved ids stay root's, so the user may not signal, stop or
// trace the thread.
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
    bool Become(const User& user, gid_t gid) {
        const std::vector<gid_t>& groups = user.groups;
        return known_ && ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0 &&
               Set(SYS_setfsgid, gid) && Set(SYS_setfsuid, user.uid);
    }
    bool BecomeRoot() {
        return Set(SYS_setfsuid, 0) && Set(SYS_setfsgid, gid_) &&
               ::syscall(SYS_setgroups, groups_.size(), groups_.data()) == 0;
    }

private:
    // These calls answer the id they had before; -1 changes nothing and tells whether the change held.
    static bool Set(long call, unsigned id) {
        ::syscall(call, id);
        return static_cast<unsigned>(::syscall(call, -1)) == id;
    }
    std::vector<gid_t> groups_;
    bool known_ = false;
    gid_t gid_ = 0;
};

// What user may do with the way and the names written, with this thread's ids theirs already.
Answer AskAsUser(const User& user, const std::vector<Searched>& searched, int folder,
                 const struct stat& folderStatus, const std::string& folderShown,
                 const std::vector<Written>& written) {
    Answer answer;
    // Called right after the question, whose error number tells what could not be asked.
    auto add = [&answer](May may, const std::string& no) {
        if (may == May::No) {
            answer = {May::No, no};
        } else if (may == May::CannotTell && answer.may == May::Yes) {
            answer = {May::CannotTell, "the system answered: " + SystemProblem(errno).reason};
        }
        return may != May::No;
    };
    // A folder on the way they may not search is one they could not have written in.
    std::string blocked;
    for (const Searched& s : searched) {
        if (user.firstLink >= s.linksBefore) {
            continue;
        }
        const May may = Ask(s.fd.Get(), "", X_OK, AT_EMPTY_PATH);
        if (may == May::No) {
            blocked = FolderName(s.fd.Get());
            break;
        }
        add(may, {});
    }
    const std::string makeIn = "who may not make files in " + folderShown;
    for (const Written& w : written) {
        if (!blocked.empty()) {
            // The folder is said where the message does not name it already.
            const std::string enter = " (they may not enter " + blocked + ")";
            add(May::No, w.exists ? "who may not write " + w.shown + enter
                                  : makeIn + (blocked == folderShown ? "" : enter));
            return answer;
        }
        if (!w.exists) {
            if (!add(Ask(folder, "", W_OK | X_OK, AT_EMPTY_PATH), makeIn)) {
                return answer;
            }
            continue;
        }
        May may = Ask(folder, w.part, W_OK, AT_SYMLINK_NOFOLLOW);
        // A file they may not write they could still have replaced, in a folder they may write (only as
        // its owner or the folder's, where the folder is shared).
        const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && user.uid != folderStatus.st_uid &&
                            user.uid != w.status.st_uid;
        if (may == May::No && w.regular && !shared) {
            may = Ask(folder, "", W_OK | X_OK, AT_EMPTY_PATH);
        }
        if (!add(may, "who may not write " + w.shown)) {
            return answer;
        }
    }
    return answer;
}

// Each user's answer, asked in a thread of its own whose ids become theirs in turn. Every signal is
// blocked in it: nothing else runs with a user's ids.
std::vector<Answer> AskAll(const std::vector<User>& users, const std::vector<Searched>& searched, int folder,
                           const struct stat& folderStatus, const std::string& folderShown,
                           const std::vector<Written>& written) {
    std::vector<Answer> answers(users.size(), {May::CannotTell, "its thread could not be started"});
    auto ask = [&] {
        ThreadIds ids;
        for (size_t i = 0; i < users.size(); ++i) {
            const User& user = users[i];
            Answer answer;
            // A uid with no entry is asked once with each of two groups nobody has, and gets only what
            // both allow.
            const std::vector<gid_t> gids =
                user.known ? std::vector<gid_t>{user.gid} : std::vector<gid_t>(std::begin(kNoGroups),
                                                                              std::end(kNoGroups));
            for (const gid_t gid : gids) {
                Answer one = ids.Become(user, gid)
                                 ? AskAsUser(user, searched, folder, folderStatus, folderShown, written)
                                 : Answer{May::CannotTell, "its ids could not be taken"};
                if (!ids.BecomeRoot()) {
                    // The thread ends here, and its ids with it.
                    answers[i] = {May::CannotTell, "the check's ids could not be given back"};
                    return;
                }
                if (one.may == May::No || (one.may == May::CannotTell && answer.may == May::Yes)) {
                    answer = one;
                }
            }
            answers[i] = answer;
        }
    };
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // The system takes a process whose ids changed for one that may hold another user's secrets, and
    // stops it from leaving a core file; the thread has given its ids back by now.
    const int dumpable = ::prctl(PR_GET_DUMPABLE);
    try {
        std::thread(ask).join();
    } catch (const std::system_error&) {
        // answers say it could not be asked
    }
    if (dumpable > 0 && ::prctl(PR_GET_DUMPABLE) != dumpable) {
        ::prctl(PR_SET_DUMPABLE, dumpable);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return answers;
}

std::string Joined(const std::string& folder, const std::string& part) {
    return folder == "/" ? "/" + part : folder + "/" + part;
}

} // namespace

Verdict CheckLinksOfOtherUsers(const std::string& name, WriteTarget* checked,
                               const struct stat* makingFolder, const std::vector<std::string>& besides,
                               std::vector<LinkFollowed>* links) {
    if (::geteuid() != 0) {
        return Verdict::Safe();
    }
    const WriteTarget& target = *checked;
    NameWalk walk;
    std::vector<Searched> searched;
    bool tooMany = false;
    auto others = [&walk](size_t followed) {
        return std::any_of(walk.links.begin(), walk.links.begin() + static_cast<long>(followed),
                           [](const LinkFollowed& link) { return link.owner != 0; });
    };
    WalkName(name, &walk, [&](int folder, size_t followed) {
        if (!others(followed) || tooMany) {
            return;
        }
        struct stat st {};
        if (::fstat(folder, &st) != 0) {
            tooMany = true; // cannot be asked about: cannot tell
            return;
        }
        for (Searched& s : searched) {
            if (SameFile(s.status, st)) {
                s.linksBefore = std::max(s.linksBefore, followed);
                return;
            }
        }
        UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (searched.size() == kMaxFoldersAsked || !copy) {
            tooMany = true;
            return;
        }
        searched.push_back({std::move(copy), st, followed});
    });
    for (const LinkFollowed& link : walk.links) {
        if (link.owner != 0) {
            links->push_back(link);
        }
    }
    // The walk must have reached what was looked up, links or none: else it was replaced meanwhile, and
    // the links seen may not be the ones that lead to what is written.
    const Verdict replaced = Verdict::Harm({"it was replaced while it was being looked up", EAGAIN});
    // A part gone, no longer a folder, or no longer a link while it was read: changed under the walk.
    const bool changed = walk.error == ENOENT || walk.error == ENOTDIR || walk.error == EINVAL;
    const std::string unfollowed = "its way cannot be followed to its end: " + SystemProblem(walk.error).reason;
    const Verdict untold = Verdict::CannotTell(
        {links->empty() ? "the symbolic links on its way cannot be told: " + unfollowed
                        : "whether " + Named(UserOf(links->front().owner)) + ", whose symbolic link " +
                              links->front().name + " is on its way, may write it cannot be told (" +
                              unfollowed + ")",
         walk.error});
    struct stat folderStatus {};
    const bool folderKnown = walk.at && ::fstat(walk.at.Get(), &folderStatus) == 0;
    const struct stat* expectedFolder =
        makingFolder != nullptr ? makingFolder : target.folderFound ? &target.folderStatus : nullptr;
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
               (!SameFile(folderStatus, *expectedFolder) || (makingFolder == nullptr && !walk.last))) {
        return replaced;
    }
    // What is written goes into the folder checked, whatever its name leads to by then.
    if (folderKnown && target.folderFound && SameFile(folderStatus, target.folderStatus) &&
        (target.IsRegular() || (!target.exists && walk.last))) {
        checked->folderHeld = std::make_shared<UniqueFd>(::fcntl(walk.at.Get(), F_DUPFD_CLOEXEC, 0));
    }
    if (links->empty()) {
        return Verdict::Safe();
    }

    const std::string folderShown = walk.folder.empty() ? FolderOf(target.path) : walk.folder;
    std::vector<Written> written;
    Written main;
    main.exists = target.exists;
    main.part = walk.part;
    main.status = walk.status;
    main.regular = target.IsRegular();
    main.shown = walk.folder.empty() || walk.part.empty() ? target.path : walk.Reached();
    if (target.exists && walk.part.empty()) {
        main.exists = false; // a folder: refused as one later; only making files in it is asked
    }
    written.push_back(main);
    for (const std::string& part : besides) {
        Written w;
        w.part = part;
        w.shown = walk.folder.empty() ? Joined(FolderOf(target.path), part) : Joined(walk.folder, part);
        w.exists = target.exists && ::fstatat(walk.at.Get(), part.c_str(), &w.status, AT_SYMLINK_NOFOLLOW) == 0;
        w.regular = w.exists && S_ISREG(w.status.st_mode);
        written.push_back(w);
    }

    std::vector<User> users;
    for (const LinkFollowed& link : *links) {
        if (std::none_of(users.begin(), users.end(), [&](const User& u) { return u.uid == link.owner; })) {
            users.push_back(UserOf(link.owner));
            users.back().link = &link;
        }
    }
    // Whose links come when on the walk (counted among all it followed, root's too).
    for (size_t i = 0; i < walk.links.size(); ++i) {
        for (User& user : users) {
            if (user.uid == walk.links[i].owner) {
                user.firstLink = std::min(user.firstLink, i);
            }
        }
    }
    if (tooMany) {
        const User& user = users.front();
        return Verdict::CannotTell({"whether " + Named(user) + ", whose symbolic link " + user.link->name +
                                        " is on its way, may write it cannot be told: too many folders on "
                                        "its way",
                                    0});
    }
    const std::vector<Answer> answers =
        AskAll(users, searched, walk.at.Get(), folderStatus, folderShown, written);
    Verdict verdict;
    for (size_t i = 0; i < users.size(); ++i) {
        const User& user = users[i];
        const std::string through =
            "it is reached through the symbolic link " + user.link->name + " of " + Named(user);
        if (answers[i].may == May::No) {
            return Verdict::Harm({through + ", " + answers[i].why, EACCES});
        }
        if (answers[i].may == May::CannotTell) {
            verdict = verdict.And(Verdict::CannotTell(
                {"whether " + Named(user) + ", whose symbolic link " + user.link->name +
                     " is on its way, may write it cannot be told (" + answers[i].why + ")",
                 0}));
        }
    }
    return verdict;
}

} // namespace platform
