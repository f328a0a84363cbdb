// Runs a command under a limit of its tasks, as a container's pids limit (or a process table that is
// full) runs it: a program that wants one more process or thread than it may have is refused one
// (fork, clone and pthread_create fail with EAGAIN).
//   zt_task_limit N -- COMMAND [ARG...]
// N (1 .. 4194304) counts the tasks the command may have at once: its own process (its main thread)
// included, each thread it starts and each process it starts with their threads, each for as long as it
// exists, an ended process until it is reaped. So with N = 1 the command runs but can neither fork nor
// start a thread; `sh -c 'sleep 0 & wait'` needs 2, and so does a python3 that starts one thread (its
// main thread and the new one).
// The command runs in a pids cgroup of its own, made for it below this program's own group: cgroup v2
// where the pids controller is there or can be enabled for the groups below (the controller is then left
// enabled there), else cgroup v1's pids hierarchy. This program waits for the command and then ends what
// the command left running in the group and removes the group, whatever the command's end.
// Exit status: the command's (or this program ends by the signal that ended it); 127 or 126 when the
// command is not found or cannot be run, 125 with the reason on standard error when no such group can be
// made here, 2 for a wrong command line.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/command_environment.h"

namespace {

using namespace command_environment;

constexpr unsigned long long kMaxTasks = 4194304; // the kernel's largest pid
constexpr size_t kMaxFile = 1 << 20;              // /proc/self/cgroup, a group's list of processes

// A kernel file's text, at most kMaxFile bytes; false with error set when it cannot be read.
bool Read(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": " + (fd < 0 ? std::strerror(errno) : "not a file");
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxFile) {
            error = path + ": " + (n < 0 ? std::strerror(errno) : "too long");
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool Write(const std::string& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    ssize_t n = -1;
    if (fd >= 0) {
        while ((n = ::write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
        }
    }
    const int failure = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (n != static_cast<ssize_t>(text.size())) {
        error = "writing '" + text + "' into " + path + ": " + (n < 0 ? std::strerror(failure) : "cut short");
        return false;
    }
    return true;
}

bool HasWord(const std::string& text, const std::string& word) {
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

// This program's own group in a hierarchy of /proc/self/cgroup: cgroup v2's ("0::PATH") when controller
// is empty, else the v1 hierarchy that holds the controller.
bool OwnGroup(const std::string& controller, std::string& path, std::string& error) {
    std::string text;
    if (!Read("/proc/self/cgroup", text, error)) {
        return false;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool match = controller.empty()
                               ? line.compare(0, first, "0") == 0 && controllers.empty()
                               : ("," + controllers + ",").find("," + controller + ",") != std::string::npos;
        if (match) {
            path = line.substr(second + 1);
            // A group outside this program's view of the hierarchy is shown from above its root.
            if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) {
                error = "this program's own group lies outside the hierarchy it sees: " + path;
                return false;
            }
            if (path == "/") {
                path.clear();
            }
            return true;
        }
    }
    error = "this program is in no group of " + (controller.empty() ? "cgroup v2" : controller);
    return false;
}

bool MountedAs(const std::string& path, int64_t magic) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && static_cast<int64_t>(fs.f_type) == magic;
}

std::string GroupName() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return "zt_task_limit." + std::to_string(::getpid()) + "." + std::to_string(now.tv_nsec);
}

// Makes the group with its limit under `parent`; its path, or "" with error set.
std::string MakeIn(const std::string& parent, const std::string& tasks, std::string& error) {
    const std::string group = parent + "/" + GroupName();
    if (::mkdir(group.c_str(), 0755) != 0) {
        error = "making " + group + ": " + std::strerror(errno);
        return "";
    }
    if (!Write(group + "/pids.max", tasks, error)) {
        ::rmdir(group.c_str());
        return "";
    }
    return group;
}

std::string MakeV2(const std::string& tasks, std::string& error) {
    std::string root;
    for (const char* mounted : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (MountedAs(mounted, CGROUP2_SUPER_MAGIC)) {
            root = mounted;
            break;
        }
    }
    std::string own;
    if (root.empty()) {
        error = "no cgroup v2 hierarchy is mounted";
        return "";
    }
    if (!OwnGroup("", own, error)) {
        return "";
    }
    const std::string parent = root + own;
    std::string text;
    if (!Read(parent + "/cgroup.controllers", text, error)) {
        return "";
    }
    if (!HasWord(text, "pids")) {
        error = "the pids controller is not given to " + parent;
        return "";
    }
    if (!Read(parent + "/cgroup.subtree_control", text, error)) {
        return "";
    }
    if (!HasWord(text, "pids") && !Write(parent + "/cgroup.subtree_control", "+pids", error)) {
        return "";
    }
    return MakeIn(parent, tasks, error);
}

std::string MakeV1(const std::string& tasks, std::string& error) {
    const std::string root = "/sys/fs/cgroup/pids";
    std::string own;
    if (!MountedAs(root, CGROUP_SUPER_MAGIC)) {
        error = "no pids hierarchy is mounted on " + root;
        return "";
    }
    if (!OwnGroup("pids", own, error)) {
        return "";
    }
    return MakeIn(root + own, tasks, error);
}

void Pause() {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
}

// Ends what is left in the group and removes it; what was killed ends as a child of this program, a
// subreaper, and is reaped here. A message when the group stays.
std::string Remove(const std::string& group) {
    std::string error;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        if (!Read(group + "/cgroup.procs", text, error)) {
            break;
        }
        std::istringstream pids(text);
        bool any = false;
        for (long pid; pids >> pid;) {
            if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                any = true;
            }
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!any) {
            break;
        }
        Pause();
    }
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (::rmdir(group.c_str()) == 0) {
            return "";
        }
        if (errno != EBUSY) {
            break;
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        Pause();
    }
    return "the group " + group + " stays: " + std::strerror(errno);
}

} // namespace

int main(int argc, char** argv) {
    const int dashes = Dashes(argc, argv);
    unsigned long long tasks = 0;
    if (dashes != 2 || !ParseNumber(argv[1], 1, kMaxTasks, tasks)) {
        std::fprintf(stderr, "usage: %s N -- COMMAND [ARG...]   (N: the tasks it may have, 1 .. %llu)\n",
                     argv[0], kMaxTasks);
        return kUsage;
    }
    std::string v2Error;
    std::string v1Error;
    std::string group = MakeV2(std::to_string(tasks), v2Error);
    if (group.empty()) {
        group = MakeV1(std::to_string(tasks), v1Error);
    }
    if (group.empty()) {
        std::fprintf(stderr, "%s: no pids cgroup can be made here: cgroup v2: %s; cgroup v1: %s\n", argv[0],
                     v2Error.c_str(), v1Error.c_str());
        return kCannotBeMade;
    }
    // What the command leaves running when it ends becomes this program's, to be ended and reaped: a
    // zombie nobody reaps would count against the command's limit and keep the group.
    std::string error;
    int go[2];
    pid_t pid = -1;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        error = std::string("the command's process cannot be prepared: ") + std::strerror(errno);
    } else if ((pid = ::fork()) < 0) {
        error = std::string("the command's process cannot be made: ") + std::strerror(errno);
        ::close(go[0]);
        ::close(go[1]);
    } else if (pid == 0) {
        // The command starts once it is in the group.
        ::close(go[1]);
        char byte = 0;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (byte != 1) {
            ::_exit(kCannotBeMade);
        }
        Exec(argv[0], argv + dashes + 1);
    } else {
        ::close(go[0]);
        const char byte = 1;
        if (!Write(group + "/cgroup.procs", std::to_string(pid), error) || ::write(go[1], &byte, 1) != 1) {
            error =
                "the command cannot be put into its group: " + (error.empty() ? std::strerror(errno) : error);
            ::kill(pid, SIGKILL);
        }
        ::close(go[1]);
    }
    int status = 0;
    if (pid > 0) {
        ForwardSignalsTo(pid);
        for (;;) {
            int ended = 0;
            const pid_t who = ::waitpid(-1, &ended, 0);
            if (who < 0 && errno == EINTR) {
                continue;
            }
            if (who < 0) {
                error = std::string("waiting for the command: ") + std::strerror(errno);
                break;
            }
            if (who == pid) {
                status = ended;
                break;
            }
        }
    }
    const std::string stays = Remove(group);
    if (!stays.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], stays.c_str());
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return kCannotBeMade;
    }
    EndAs(status);
}
