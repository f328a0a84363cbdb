// Running a piece of a test in a child process of its own, for calls that might block for ever or take
// the memory of the whole process: the child is ended by SIGALRM when it is still running after its
// time, so a fault shows as a failure and never hangs the test program.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

// Runs body() in a forked child and answers its result (0 .. 127), or 128 + the signal that ended it
// (142 for the alarm after `seconds`), or -1 when no child could be made.
template <class Body> int RunInChild(Body body, unsigned seconds = 60) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::alarm(seconds);
        const int result = body();
        std::_Exit(result & 0x7F);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak resident memory of this process so far, in MiB.
inline int64_t PeakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
}

// Runs body() in a child and answers by how many MiB the child's peak resident memory grew during it
// (at most 100; more shows as 100), or a negative number when the child failed (-1) or body() answered
// false (-2).
template <class Body> int PeakGrowthMiB(Body body, unsigned seconds = 60) {
    const int result = RunInChild(
        [&] {
            const int64_t before = PeakResidentMiB();
            if (!body()) {
                return 102;
            }
            const int64_t growth = PeakResidentMiB() - before;
            return static_cast<int>(growth < 0 ? 0 : growth > 100 ? 100 : growth);
        },
        seconds);
    return result == 102 ? -2 : result > 100 ? -1 : result;
}

// A user who may write only what the permission bits allow: the test's own when it runs as someone else
// than root (who may write any file), else nobody (65534). Files for such a check are made for them.
inline uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}
inline gid_t UnprivilegedGid() {
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

// In a child made by RunInChild: becomes that user for good. False when the ids cannot be changed.
inline bool BecomeUnprivileged() {
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedGid()) == 0 &&
           ::setuid(UnprivilegedUid()) == 0;
}

// In a child made by RunInChild: becomes the user uid with group gid for good (root only), for checks
// that need two users besides root. False when the ids cannot be changed.
inline bool BecomeUser(uid_t uid, gid_t gid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}
