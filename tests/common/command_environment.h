// What the programs that run a command in an environment made for a test share (user_fuse.cpp,
// call_filter.cpp, task_limit.cpp): their command line `PROGRAM [options] -- COMMAND [ARG...]`, their exit
// statuses, the command's descriptors and signals, and ending as the command ended.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace command_environment {

// A wrong command line.
constexpr int kUsage = 2;
// The environment cannot be made on this machine: a test that needs it skips.
constexpr int kCannotBeMade = 125;

// Where "--" stands in argv (the options before it, the command after it), or 0 when there is none or no
// command follows it.
inline int Dashes(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return i + 1 < argc ? i : 0;
        }
    }
    return 0;
}

// A decimal number in [low, high], nothing else.
inline bool ParseNumber(const char* text, unsigned long long low, unsigned long long high,
                        unsigned long long& value) {
    if (*text < '0' || *text > '9') {
        return false; // strtoull would take a sign or blanks
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == 0 && value >= low && value <= high;
}

// Only the standard descriptors pass to the command, whatever this program was given.
inline void CloseInherited() {
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        rlimit open{};
        const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 1024;
        for (rlim_t fd = 3; fd < limit && fd < (1u << 20); ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
}

// Becomes the command (in a child, or in the program itself when nothing is left to clean up); ends with
// 127 when it is not found and 126 when it cannot be run, as env(1) does.
[[noreturn]] inline void Exec(const char* program, char** command) {
    CloseInherited();
    ::execvp(command[0], command);
    const int error = errno;
    std::fprintf(stderr, "%s: %s: %s\n", program, command[0], std::strerror(error));
    ::_exit(error == ENOENT ? 127 : 126);
}

inline volatile sig_atomic_t g_command = 0;

inline void Forward(int sig) {
    if (g_command > 0) {
        ::kill(g_command, sig);
    }
}

// The signals that ask to stop (a terminal's keys, a kill) go on to the command, which decides; this
// program ends when it does. Signals that were ignored stay ignored, as the command would inherit them.
inline void ForwardSignalsTo(pid_t command) {
    g_command = command;
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            struct sigaction forward {};
            forward.sa_handler = Forward;
            sigemptyset(&forward.sa_mask);
            ::sigaction(sig, &forward, nullptr);
        }
    }
}

// Waits for a child, through the signals being forwarded. False when it cannot be waited for.
inline bool WaitFor(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Ends as the command ended: with its exit status, or by the signal that ended it (without a core of this
// program's own), so the caller's waitpid sees what it would have seen of the command.
[[noreturn]] inline void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::fflush(nullptr);
        ::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(sig);
        ::_exit(128 + sig); // a signal that does not end a process (none ends a command that way)
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : kCannotBeMade);
}

} // namespace command_environment
