#include "host/tools/save_outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/tools/messages.h"
#include "platform/win32/link_owners.h"
#include "platform/win32/unique_fd.h"

namespace host {

namespace {

using platform::SameFile;

// As many links as the system itself follows for one name.
constexpr int kMaxLinks = 40;

// Standard input, output and error as the tool was started with them: false for one that was closed.
bool g_standardOpen[3] = {true, true, true};

// A descriptor number as the descriptor folder spells it: decimal digits, no leading zero.
int DescriptorNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string ErrnoText() {
    return platform::SystemProblem(errno).reason;
}

// Writes all of text into fd (standard output, a pipe, a terminal, a device) as fast as it takes it,
// waiting in the watch, so that a cancel ends a wait for a full pipe whose reader does not read. A
// descriptor that may block gets at most PIPE_BUF bytes a time, which a pipe ready for writing takes at
// once. "" when all is written, else why not; *cancelled when a cancel came first.
std::string WriteInto(int fd, std::string_view text, const CancelWatch& watch, bool* cancelled) {
    *cancelled = false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool mayBlock =
        flags >= 0 && (flags & O_NONBLOCK) == 0 && !(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    while (!text.empty()) {
        if (watch.WaitFor(fd, POLLOUT, -1) == CancelWatch::Wait::Cancelled) {
            *cancelled = true;
            return {};
        }
        const ssize_t n =
            ::write(fd, text.data(), mayBlock ? std::min<size_t>(text.size(), PIPE_BUF) : text.size());
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return ErrnoText();
        }
        if (n == 0) {
            return std::strerror(ENOSPC);
        }
        text.remove_prefix(n > 0 ? static_cast<size_t>(n) : 0);
    }
    return {};
}

// A pipe without a reader is tried again this often, and after this many tries the wait is said.
constexpr int kReaderRetryMs = 100;
constexpr int kReaderTriesBeforeSaying = 10;

// Opens what is not a regular file (a pipe, a terminal, a device) to write into it, without blocking: a
// pipe without a reader is tried again until one comes, or a cancel. What is opened must be what was
// looked up: a file put in its place meanwhile is closed untouched (opening neither creates nor
// truncates). -1 with *problem set on failure, or with *cancelled set.
int OpenInto(const std::string& name, const platform::WriteTarget& target, const CancelWatch& watch,
             bool* cancelled, std::string* problem) {
    *cancelled = false;
    const bool pipe = S_ISFIFO(target.status.st_mode);
    for (int tries = 1;; ++tries) {
        const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat opened {};
            // The same kind of file too: a file made in a removed pipe's place may get its inode number.
            if (::fstat(fd, &opened) != 0 || !SameFile(opened, target.status) ||
                (opened.st_mode & S_IFMT) != (target.status.st_mode & S_IFMT)) {
                ::close(fd);
                *problem = pipe ? "it was replaced by another file while waiting for a reader"
                                : "it was replaced by another file while it was being opened";
                return -1;
            }
            return fd;
        }
        if (errno != EINTR && !(pipe && errno == ENXIO)) {
            *problem = ErrnoText();
            return -1;
        }
        if (pipe && tries == kReaderTriesBeforeSaying) {
            std::fprintf(stderr, "waiting for a reader of %s%s\n", name.c_str(), StopHint().c_str());
        }
        if (watch.WaitFor(-1, 0, kReaderRetryMs) == CancelWatch::Wait::Cancelled) {
            *cancelled = true;
            return -1;
        }
    }
}

// A title or credits timeline lies beside the production's: "holiday.xml" gives "holiday.title.xml".
std::string TextOutputPath(const std::string& output, const char* kind) {
    std::string base = output;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".xml") == 0) {
        base.resize(base.size() - 4);
    }
    return base + "." + kind + ".xml";
}

// Why a file cannot be written, for a message.
std::string WriteProblem(const platform::OpenProblem& problem) {
    // Creating a file in a folder that does not exist.
    return problem.error == ENOENT ? "no such folder" : problem.reason;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        text += (i == from ? "" : i + 1 == to ? " and " : ", ") + names[i];
    }
    return text;
}

// Whether two targets are one file: the same file, or the same name in the same folder when neither
// exists yet.
bool SameTarget(const platform::WriteTarget& a, const platform::WriteTarget& b) {
    if (a.exists || b.exists) {
        return a.exists && b.exists && SameFile(a.status, b.status);
    }
    return platform::LastNameOf(a.path) == platform::LastNameOf(b.path) && a.folderFound && b.folderFound &&
           SameFile(a.folderStatus, b.folderStatus);
}

// The tool's descriptor n, for a message.
std::string DescriptorName(int n) {
    return n == 0   ? "standard input"
           : n == 1 ? "standard output"
           : n == 2 ? "standard error"
                    : "descriptor " + std::to_string(n);
}

// Why the timeline may not be written into the tool's descriptor fd, as what the descriptor "is ...";
// "" when it may. Not when it is closed, not into the tool's messages (standard error or the same file),
// and not over a file the run reads.
std::string DescriptorProblem(int fd, const RunInputs& inputs) {
    if ((fd <= 2 && !g_standardOpen[fd]) || ::fcntl(fd, F_GETFD) < 0) {
        return "is closed";
    }
    if (fd == STDERR_FILENO) {
        return "is where its messages go";
    }
    struct stat st {};
    struct stat messages {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    if (g_standardOpen[STDERR_FILENO] && ::fstat(STDERR_FILENO, &messages) == 0 && SameFile(st, messages)) {
        return "is the same file as standard error, where the tool writes its messages";
    }
    if (const ReadFile* read = FindReadFile(st, inputs.files)) {
        return "is " + read->what + ", which this run reads";
    }
    if (const platform::Verdict verdict = CheckUnidentified(st.st_dev, inputs.unidentified);
        verdict.IsHarm()) {
        return verdict.why.reason;
    }
    return {};
}

// The descriptor a name from a descriptor folder names when the folder cannot be looked at (no /proc):
// /proc/self/fd/N, /proc/thread-self/fd/N, /proc/<this process>/fd/N and /dev/fd/N by their text, and
// /dev/stdin, /dev/stdout and /dev/stderr when they are missing too. -1 for any other name.
int DescriptorByText(const std::string& name) {
    const std::string folder = platform::FolderOf(name);
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd";
    if (folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" || folder == own ||
        folder == "/dev/fd") {
        return DescriptorNumber(platform::LastNameOf(name));
    }
    const char* standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int n = 0; n < 3; ++n) {
        if (name == standard[n]) {
            return n;
        }
    }
    return -1;
}

// One of the tool's descriptors that the save writes into: "" when it may be, else the message.
std::string DescriptorRefused(const std::string& name, int fd, const OutputKinds& kinds,
                              const RunInputs& inputs) {
    const std::string prefix = name + ": cannot be written: ";
    // What the tool was given has no close-on-exec flag; what it opened itself (its cancel pipes) has,
    // and is no output.
    if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) != 0 && fd > 2) {
        return prefix + "it leads to a descriptor the tool opened itself";
    }
    if (const std::string problem = DescriptorProblem(fd, inputs); !problem.empty()) {
        return prefix + "the tool's " + DescriptorName(fd) + " " + problem;
    }
    struct stat st {};
    if (kinds.size() > 1 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return prefix + "it leads to the tool's " + DescriptorName(fd) +
               ", not to a file the title and the credits can be saved beside";
    }
    if (kinds.size() > 1) {
        return prefix + "it is not a regular file";
    }
    return {};
}

// How long a save waits for the lock on its folder before it saves without it: a save of this tool holds
// it for the moment its renames take, but any program may lock a folder (flock(1), cron wrappers) and
// hold it for as long as it likes.
constexpr int kFolderLockWaitMs = 5000;

enum class FolderLock { Held, NotHeld, Cancelled };

// The lock a save holds on its folder while it renames its files into place, so that two saves of the
// same files by this tool never mix their sets: tried without waiting, then waited for, as long as no
// cancel comes and at most kFolderLockWaitMs. A folder that cannot be locked (one that may not be read, a
// file system without locks) is saved into without it, as is one another program keeps locked.
FolderLock LockFolder(int folder, const std::string& name, CancelWatch& watch) {
    const std::string saying = "waiting for another program saving into " + name + StopHint();
    int waited = 0;
    for (int step = 1;;) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            return FolderLock::Held;
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        // CIFS answers a held lock with EACCES.
        if (err != EWOULDBLOCK && err != EAGAIN && err != EACCES) {
            return FolderLock::NotHeld;
        }
        if (waited >= kFolderLockWaitMs) {
            std::fprintf(stderr, "another program has held a lock on %s for %d s; saving without it\n",
                         name.c_str(), kFolderLockWaitMs / 1000);
            return FolderLock::NotHeld;
        }
        if (!watch.WaitForLock(saying, step, waited)) {
            return FolderLock::Cancelled;
        }
        waited += step;
        step = std::min(step * 2, 100);
    }
}

// A file replaced by another program between the plan and the save is looked up and checked again, at
// most this often.
constexpr int kPlanRounds = 20;

// Looks name up as ResolveWriteTarget does, again when it was replaced during the look-up, and, for root,
// refuses it when it passes through a link of another user who could not have written what it leads to;
// *links receives those links, after the ones given in it already (the production's, for the title and
// the credits named after the file it leads to). What that check cannot tell is added to *cannotTell.
bool LookUpTarget(const std::string& name, platform::WriteTarget* target,
                  std::vector<platform::LinkFollowed>* links, platform::OpenProblem* problem,
                  std::vector<std::string>* cannotTell) {
    const size_t earlier = links->size();
    for (int tries = 0;; ++tries) {
        links->resize(earlier);
        if (platform::ResolveWriteTarget(name, target, problem)) {
            const platform::Verdict verdict =
                platform::CheckLinksOfOtherUsers(name, target, nullptr, {}, links);
            if (verdict.IsCannotTell()) {
                cannotTell->push_back(name + ": " + verdict.why.reason + "; it is written as it is");
            }
            if (!verdict.IsHarm()) {
                return true;
            }
            *problem = verdict.why;
        }
        if (problem->error != EAGAIN || tries == kPlanRounds) {
            return false;
        }
    }
}

} // namespace

void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        g_standardOpen[fd] = false;
        // Messages to a closed standard error go nowhere; what is written to a closed standard input or
        // output fails as it would have.
        int held = fd == STDERR_FILENO ? ::open("/dev/null", O_WRONLY) : -1;
        if (held < 0) {
            held = ::open("/", O_PATH);
        }
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

bool StandardDescriptorClosed(int fd) {
    return fd >= 0 && fd <= 2 && !g_standardOpen[fd];
}

int OwnDescriptorOf(const std::string& name) {
    // This process's descriptor folders, held open while the name is followed, so each keeps its inode.
    std::vector<struct stat> fdFolders;
    platform::UniqueFd held[2];
    const char* folders[] = {"/proc/self/fd", "/proc/thread-self/fd"};
    for (int i = 0; i < 2; ++i) {
        held[i].Reset(::open(folders[i], O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (held[i] && ::fstat(held[i].Get(), &st) == 0) {
            fdFolders.push_back(st);
        }
    }
    platform::UniqueFd base; // the folder a relative link is read from; the working folder at first
    std::string current = name;
    for (int hop = 0; hop <= kMaxLinks && !current.empty(); ++hop) {
        const std::string last = platform::LastNameOf(current);
        platform::UniqueFd dir(::openat(base ? base.Get() : AT_FDCWD, platform::FolderOf(current).c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!dir || ::fstat(dir.Get(), &st) != 0) {
            // Without /proc its names are known by their text.
            return fdFolders.empty() ? DescriptorByText(current) : -1;
        }
        for (const struct stat& fdFolder : fdFolders) {
            if (SameFile(st, fdFolder)) {
                return DescriptorNumber(last);
            }
        }
        struct stat link {};
        if (last.empty() || ::fstatat(dir.Get(), last.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return fdFolders.empty() && errno == ENOENT ? DescriptorByText(current) : -1;
        }
        if (!S_ISLNK(link.st_mode)) {
            return -1;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dir.Get(), last.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            return -1;
        }
        current.assign(target, static_cast<size_t>(n));
        base = std::move(dir);
    }
    return -1;
}

int PlanOutputs(const std::string& name, const OutputKinds& kinds, const RunInputs& inputs,
                OutputPlan* plan) {
    *plan = OutputPlan();
    // Standard output, by default.
    if (NamesStandardOutput(name)) {
        if (const std::string problem = DescriptorProblem(STDOUT_FILENO, inputs); !problem.empty()) {
            return Fail("standard output " + problem);
        }
        plan->descriptor = STDOUT_FILENO;
        return 0;
    }
    // A name that leads to one of the tool's descriptors (/dev/stdout) is written into it, at its place,
    // as standard output is, never replaced by name: the shell that opened it meant it so.
    if (const int own = OwnDescriptorOf(name); own >= 0) {
        if (const std::string refused = DescriptorRefused(name, own, kinds, inputs); !refused.empty()) {
            return Fail(refused);
        }
        plan->descriptor = own;
        return 0;
    }
    struct stat given {};
    const bool givenIsLink = ::lstat(name.c_str(), &given) == 0 && S_ISLNK(given.st_mode);
    std::vector<platform::LinkFollowed> production; // links of other users the production's name follows
    for (const char* kind : kinds) {
        // The title and the credits lie beside the file the production goes to, never beside a link, so
        // they are reached through the links the production is.
        const std::string path =
            kind == nullptr ? name : TextOutputPath(givenIsLink ? plan->targets.front().path : name, kind);
        platform::WriteTarget target;
        platform::OpenProblem problem;
        std::vector<platform::LinkFollowed> links = production;
        if (!LookUpTarget(path, &target, &links, &problem, &plan->cannotTell)) {
            return Fail(path + ": cannot be written: " + problem.reason);
        }
        if (target.exists && S_ISDIR(target.status.st_mode)) {
            return Fail(path + ": cannot be written: it is a folder");
        }
        // A socket is no file that can be opened to write into.
        if (target.exists && S_ISSOCK(target.status.st_mode)) {
            return Fail(path + ": cannot be written: it is a socket");
        }
        if (target.exists && !target.IsRegular() && kinds.size() > 1) {
            return Fail(path + ": cannot be written: it is not a regular file");
        }
        for (size_t i = 0; i < plan->targets.size(); ++i) {
            if (SameTarget(plan->targets[i], target)) {
                return Fail(path + ": cannot be written: it is the same file as " + plan->names[i]);
            }
        }
        if (target.IsRegular()) {
            if (const ReadFile* read = FindReadFile(target.status, inputs.files)) {
                return Fail(path + ": cannot be written: it is " + read->what + ", which this run reads");
            }
        }
        // A file the run reads but cannot look up may be this one when it lies on the same file system.
        if (target.IsRegular() || (!target.exists && target.folderFound)) {
            const platform::Verdict verdict = CheckUnidentified(
                target.exists ? target.status.st_dev : target.folderStatus.st_dev, inputs.unidentified);
            if (verdict.IsHarm()) {
                return Fail(path + ": cannot be written: it " + verdict.why.reason);
            }
            const std::vector<std::string>& told = plan->cannotTell;
            if (verdict.IsCannotTell() &&
                std::find(told.begin(), told.end(), verdict.why.reason) == told.end()) {
                plan->cannotTell.push_back(verdict.why.reason);
            }
        }
        // Whatever would refuse a file's replacement (its permissions, its flags or its folder's, a mount
        // point) is found for every file before anything is made for one.
        if (!target.exists || target.IsRegular()) {
            if (const platform::Verdict verdict = platform::CheckReplaceable(target); verdict.IsHarm()) {
                return Fail(path + ": cannot be written: " + WriteProblem(verdict.why));
            }
        }
        if (kind == nullptr) {
            production = std::move(links);
        }
        plan->names.push_back(path);
        plan->targets.push_back(std::move(target));
    }
    return 0;
}

int SaveOutputs(const std::string& name, const OutputKinds& kinds, const std::vector<std::string>& timelines,
                const RunInputs& inputs, CancelWatch& watch) {
    for (int round = 1;; ++round) {
        if (watch.Cancelled()) {
            return watch.Exit();
        }
        OutputPlan plan;
        if (const int status = PlanOutputs(name, kinds, inputs, &plan); status != 0) {
            return status;
        }
        const std::vector<std::string>& names = plan.names;
        const std::vector<platform::WriteTarget>& targets = plan.targets;
        bool cancelled = false;
        if (plan.descriptor >= 0 || (targets.front().exists && !targets.front().IsRegular())) {
            std::string problem;
            platform::UniqueFd opened;
            if (plan.descriptor < 0) {
                opened.Reset(OpenInto(name, targets.front(), watch, &cancelled, &problem));
            }
            const int fd = plan.descriptor >= 0 ? plan.descriptor : opened.Get();
            if (!cancelled && fd >= 0) {
                problem = WriteInto(fd, timelines.front(), watch, &cancelled);
            }
            if (cancelled) {
                return watch.Exit();
            }
            if (problem.empty() && !opened.Close()) {
                problem = ErrnoText();
            }
            if (!problem.empty() && NamesStandardOutput(name)) {
                return Fail("the timeline cannot be written to standard output: " + problem);
            }
            if (!problem.empty()) {
                return Fail(name + ": cannot be written: " + problem);
            }
            // Written: a signal from now on is too late.
            return watch.BeginCommit() ? 0 : watch.Exit();
        }
        // Every temporary file is known to the process's hooks: one not renamed into place goes with its
        // replacement, however this ends, and a second signal, which ends the process at once, removes it.
        std::vector<platform::FileReplacement> replacements(timelines.size());
        bool replaced = false; // a file another program replaced since the plan
        for (size_t i = 0; i < timelines.size() && !replaced; ++i) {
            if (watch.Cancelled()) {
                return watch.Exit();
            }
            platform::OpenProblem problem;
            if (!replacements[i].Begin(targets[i], 0666, &problem) && problem.error == EAGAIN) {
                if (round == kPlanRounds) {
                    return Fail(names[i] + ": cannot be written: it kept being replaced by another program "
                                           "while it was being saved");
                }
                replaced = true;
            } else if (problem || !replacements[i].Write(timelines[i], &problem)) {
                return Fail(names[i] + ": cannot be written: " + WriteProblem(problem));
            }
        }
        if (replaced) {
            continue;
        }
        // The renames complete the output, under the folder's lock: a cancel before them saves nothing;
        // once they have begun, every signal waits until they are done, so the files are all old or all
        // new. Nothing is said while the lock is held or a hard stop waits: a stopped terminal or a full
        // pipe of messages must keep no other save waiting.
        const int folder = replacements.front().Folder();
        const FolderLock lock = LockFolder(folder, platform::FolderOf(targets.front().path), watch);
        if (lock == FolderLock::Cancelled) {
            return watch.Exit();
        }
        DelayHardStop();
        if (!watch.BeginCommit()) {
            if (lock == FolderLock::Held) {
                ::flock(folder, LOCK_UN);
            }
            AllowHardStop();
            return watch.Exit();
        }
        std::string failed;
        size_t saved = 0;
        for (; saved < timelines.size(); ++saved) {
            platform::OpenProblem problem;
            if (!replacements[saved].Commit(&problem)) {
                // Rare (a file system that refuses the rename): every check was made before the first.
                const std::string what = saved == 0 ? "nothing was saved"
                                                    : "saved " + Listed(names, 0, saved) + ", not " +
                                                          Listed(names, saved, names.size());
                failed = names[saved] + ": cannot be written: " + WriteProblem(problem) + "; " + what;
                break;
            }
        }
        if (lock == FolderLock::Held) {
            ::flock(folder, LOCK_UN);
        }
        AllowHardStop();
        for (size_t i = 0; i < saved; ++i) {
            std::fprintf(stderr, "saved %s\n", names[i].c_str());
        }
        for (size_t i = 0; i < saved; ++i) {
            for (const std::string& lost : replacements[i].NotKept()) {
                Warn(names[i] + ": " + lost);
            }
        }
        return failed.empty() ? 0 : Fail(failed);
    }
}

} // namespace host
