// Runs of the zelto tool as a process, as a user runs it, shared by the tool's test files: the tool
// started under a shell and read to its end, scratch folders, and the unfriendly users that root's runs
// meet (their processes, their links, a pid namespace of the test's own).
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/access_control.h"
#include "tests/common/child_process.h"
#include "tests/common/folder_names.h"
#include "tests/platform/registry/temp_registry.h"

namespace zelto_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ToolRun {
    int status;         // the exit status, -1 when the tool did not exit by itself
    int signal;         // the signal that ended it, 0 when it exited
    std::string output; // stdout and stderr together
};

// However slow the machine, no run of the tool takes this long: past it, the tool is taken to hang and
// is killed, so a fault shows as a failure instead of a test that never ends.
constexpr int kHangSeconds = 120;

// A run of zelto under way: the tool, and its output as read so far.
struct RunningTool {
    pid_t pid = -1;
    int output = -1; // the read end of its error output (and of its standard output, unless redirected)
    std::string text;
    std::chrono::steady_clock::time_point deadline;
    bool hung = false;
};

// The tool, quoted for the shell.
inline const std::string kZelto = "'" ZT_ZELTO_TOOL "'";

// Starts a shell command (kZelto for the tool). Its standard output goes to stdoutFd when one is given,
// else with its error output; unprivileged, it runs as a user who may write only what the permission
// bits allow; with a folder's descriptor, it runs in that folder. It starts with every signal in its
// default disposition, whatever this program was started with (a background job ignores SIGINT), and a
// signal that ends it leaves no core, or one of at most coreLimit bytes.
inline RunningTool StartShell(const std::string& command, int stdoutFd = -1, bool unprivileged = false,
                              int folder = -1, rlim_t coreLimit = 0) {
    RunningTool tool;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return tool;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return tool;
    }
    if (pid == 0) {
        if ((unprivileged && !BecomeUnprivileged()) || (folder >= 0 && ::fchdir(folder) != 0)) {
            ::_exit(126);
        }
        const rlimit core{coreLimit, coreLimit};
        ::setrlimit(RLIMIT_CORE, &core);
        for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(stdoutFd >= 0 ? stdoutFd : out[1], 1);
        ::dup2(out[1], 2);
        // Only the three standard descriptors pass to the command, whatever the test program was given.
        if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
        }
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    tool.pid = pid;
    tool.output = out[0];
    tool.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
    return tool;
}

// Starts zelto with the arguments (already quoted for the shell, redirections allowed) and an optional
// environment prefix ("NAME=value ..."). The shell gives way to the tool (exec), so the status and the
// signal are the tool's own, and so is the process a signal is sent to.
inline RunningTool StartZelto(const std::string& args, const std::string& env = {}, int stdoutFd = -1,
                              bool unprivileged = false) {
    return StartShell("exec env " + env + " " + kZelto + " " + args, stdoutFd, unprivileged);
}

// Reads the tool's output until it holds `until` after `from` (true), or to its end (false). Past the
// time no run takes, the tool is taken to hang.
inline bool ReadOutput(RunningTool& tool, const std::string& until = {}, size_t from = 0) {
    while (tool.output >= 0) {
        if (!until.empty() && tool.text.find(until, from) != std::string::npos) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            tool.deadline - std::chrono::steady_clock::now());
        pollfd ready{tool.output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            tool.hung = true;
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(tool.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        tool.text.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

// Reads the tool's output to its end and waits for it; a tool that hangs is killed.
inline ToolRun FinishZelto(RunningTool& tool) {
    if (tool.pid < 0) {
        return {-1, 0, "the tool could not be started"};
    }
    ReadOutput(tool);
    if (tool.hung) {
        ::kill(tool.pid, SIGKILL);
    }
    ::close(tool.output);
    tool.output = -1;
    int raw = 0;
    while (::waitpid(tool.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (tool.hung) {
        return {-1, SIGKILL, tool.text + "\n[the tool hung and was killed]"};
    }
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0, tool.text};
}

// Runs zelto to its end (see StartZelto).
inline ToolRun Zelto(const std::string& args, const std::string& env = {}, int stdoutFd = -1,
                     bool unprivileged = false) {
    RunningTool tool = StartZelto(args, env, stdoutFd, unprivileged);
    return FinishZelto(tool);
}

// Runs a shell command to its end (see StartShell).
inline ToolRun Shell(const std::string& command, bool unprivileged = false, int folder = -1) {
    RunningTool tool = StartShell(command, -1, unprivileged, folder);
    return FinishZelto(tool);
}

// Whether a test may mount file systems of its own, in a mount namespace of its own.
inline bool OwnMountsWork() {
    return Shell("exec unshare -m true").status == 0;
}

// How the tool names a signal to the user: the key that sends it, else its name.
inline std::string SignalKey(int sig) {
    return sig == SIGINT ? "Ctrl-C" : sig == SIGQUIT ? "Ctrl-\\" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// What the tool says when a first signal cancels a command: how to stop it at once.
inline std::string Cancelling(int sig) {
    return "\ncancelling... (" + SignalKey(sig) + " again to stop at once)\n";
}

// What the tool says when a first signal comes while a change is put in place, too late for it.
inline std::string Finishing(int sig) {
    return "\nfinishing the change under way... (" + SignalKey(sig) + " again to stop at once)\n";
}

// Whether the tool says that the change under way is being finished: a second signal may end it before
// it has said so.
enum class Finish { NotSaid, Said, MaySay };

// Checks what r says of a first signal that came during a change.
inline void ExpectFinishing(const ToolRun& r, int sig, Finish finish) {
    const size_t said = r.output.find(Finishing(sig));
    if (finish == Finish::NotSaid) {
        EXPECT_EQ(r.output.find("finishing"), std::string::npos) << r.output;
    } else if (finish == Finish::Said) {
        EXPECT_NE(said, std::string::npos) << r.output;
        // Once, and before the cancel it may become.
        EXPECT_EQ(r.output.find("finishing", said + Finishing(sig).size()), std::string::npos) << r.output;
        EXPECT_LT(said, r.output.find("cancelling")) << r.output;
    }
}

// A command cancelled by sig: it said it was cancelling, then that it was cancelled (message), and ended
// by the signal once it had cleaned up.
inline void ExpectCancelled(const ToolRun& r, int sig, const std::string& message = "error: cancelled\n") {
    EXPECT_EQ(r.signal, sig) << r.output;
    const size_t cancelling = r.output.find(Cancelling(sig));
    EXPECT_NE(cancelling, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(message, cancelling), std::string::npos) << r.output;
}

// All a pipe named by path gets from its writer, read until the writer closes it; "" past the time no run
// takes (a writer that never comes or never finishes), so that a fault fails instead of hanging.
inline std::string ReadPipe(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
    std::string text;
    bool written = false;
    while (fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            text.clear();
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            written = true;
        } else if (n == 0 && (written || (ready.revents & POLLHUP) != 0)) {
            break; // the writer is gone
        } else if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // no writer yet
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return text;
}

// Waits until the tool's main thread sleeps in a call (state S), as one blocked on a pipe does.
inline bool WaitUntilAsleep(const RunningTool& tool) {
    const std::string stat = "/proc/" + std::to_string(tool.pid) + "/stat";
    while (std::chrono::steady_clock::now() < tool.deadline) {
        const std::string text = ReadFile(stat);
        const size_t name = text.rfind(')'); // the command name may hold anything
        if (name != std::string::npos && text.compare(name, 4, ") S ") == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A scratch folder for runs as the unprivileged user (the test's temporary folder is root's alone): root's
// and open to all, with a copy of the registry the user may read and a temporary folder of the user's,
// which Env() names to the tool.
struct UserScratch {
    std::string dir;
    explicit UserScratch(const std::string& registryPath) {
        char pattern[] = "/tmp/zt_zelto_user_XXXXXX";
        dir = ::mkdtemp(pattern) != nullptr ? pattern : "";
        std::error_code ec;
        made_ = !dir.empty() && std::filesystem::create_directory(dir + "/tmp", ec) &&
                std::filesystem::copy_file(registryPath, dir + "/registry.txt", ec) &&
                ::chmod(dir.c_str(), 0755) == 0 && ::chmod((dir + "/registry.txt").c_str(), 0644) == 0 &&
                GiveToUser(dir + "/tmp", 0700);
    }
    ~UserScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    UserScratch(const UserScratch&) = delete;
    UserScratch& operator=(const UserScratch&) = delete;
    bool Made() const { return made_; }
    std::string Env() const { return "ZELTO_REGISTRY='" + dir + "/registry.txt' TMPDIR='" + dir + "/tmp'"; }
    // Makes path the user's, with the permission bits given.
    static bool GiveToUser(const std::string& path, mode_t bits) {
        return ::chmod(path.c_str(), bits) == 0 &&
               ::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()) == 0;
    }

private:
    bool made_ = false;
};

inline const std::string kExample = "'" ZT_EXAMPLES_DIR "/holiday/project.json'";

// The programs that put the tool into another environment: a FUSE file system a user mounted, a limit
// of its tasks, a filter of its calls (tests/common). Each ends with kCannotMakeHere when it cannot make
// that here.
inline const std::string kUserFuse = "'" ZT_USER_FUSE "'";
inline const std::string kTaskLimit = "'" ZT_TASK_LIMIT "'";
inline const std::string kCallFilter = "'" ZT_CALL_FILTER "'";
constexpr int kCannotMakeHere = 125;
inline const std::string kModule = "'" ZT_TEST_STYLE_MODULE "'";

class ZeltoToolTest : public ::testing::Test {
protected:
    // The folders a test makes beside the registry go with it.
    ~ZeltoToolTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(registry.Dir(), ignored);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = registry.Dir() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    TempRegistry registry;
};

// The example project without its texts, with its files named from wherever it is saved.
inline std::string ProjectWithoutTexts() {
    nlohmann::json project = nlohmann::json::parse(ReadFile(ZT_EXAMPLES_DIR "/holiday/project.json"));
    project.erase("texts");
    auto absolute = [](nlohmann::json& file) {
        file = ZT_EXAMPLES_DIR "/holiday/" + file.get<std::string>();
    };
    for (auto& item : project["items"]) {
        absolute(item["file"]);
    }
    for (auto& track : project["music"]["tracks"]) {
        absolute(track["file"]);
    }
    return project.dump(2);
}

// The example project without its texts, its first video being the file named video.
inline std::string ProjectWithVideo(const std::string& video) {
    nlohmann::json json = nlohmann::json::parse(ProjectWithoutTexts());
    json["items"][0]["file"] = video;
    return json.dump(2);
}

// The fault library's rules that make every look-up below folder fail as on a mount that no longer
// answers (ENOTCONN).
inline std::string Unanswered(const std::string& folder) {
    std::string rules;
    for (const char* call : {"fstatat", "stat", "lstat", "statx", "open", "openat"}) {
        rules += std::string(call) + "@" + folder + "=ENOTCONN;";
    }
    return rules;
}

// The refusal of an output on the file system of a video of the project that cannot be looked up.
inline std::string RefusedBesideUnanswered(const std::string& output, const std::string& video) {
    return "error: " + output + ": cannot be written: it lies on the file system of " + video +
           " (a video of the project), which cannot be looked up (Transport endpoint is not connected), so "
           "it cannot be told apart from that file\n";
}

// Two files on two fresh file systems, as a shell run said them after "inodes " (DEV:INO DEV:INO): their
// device and inode, "" when it did not say them.
inline std::pair<std::string, std::string> InodesSaid(const std::string& output) {
    const size_t at = output.find("inodes ");
    std::string first;
    std::string second;
    if (at != std::string::npos) {
        std::istringstream(output.substr(at + 7)) >> first >> second;
    }
    return {first, second};
}

// Whether two files so said have one inode number on two devices, as a test of devices needs them.
inline bool OneInodeOnTwoDevices(const std::pair<std::string, std::string>& said) {
    const auto& [first, second] = said;
    const size_t a = first.find(':');
    const size_t b = second.find(':');
    return a != std::string::npos && b != std::string::npos && first != second &&
           first.substr(a) == second.substr(b);
}

// The environment that makes the tool's calls fail as the rules say (tests/common/fail_calls.cpp), as
// file systems that refuse them do: NFS, CIFS, FAT and FUSE, or a filter on the calls themselves.
inline std::string FailingCalls(const std::string& rules) {
    return "LD_PRELOAD='" ZT_FAIL_CALLS_LIBRARY "' ZT_FAIL_CALLS='" + rules +
           "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

// The processes descended from ancestor, as /proc shows them at this moment (each process's parent read
// from its stat line).
inline std::vector<pid_t> Descendants(pid_t ancestor) {
    std::vector<std::pair<pid_t, pid_t>> parents; // a process, and its parent
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') {
                continue;
            }
            const std::string path = "/proc/" + std::to_string(pid) + "/stat";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char text[1024];
            const ssize_t n = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            if (n <= 0) {
                continue;
            }
            text[n] = '\0';
            const char* name = std::strrchr(text, ')'); // the command name may hold anything
            char state = 0;
            int parent = 0;
            if (name != nullptr && std::sscanf(name + 1, " %c %d", &state, &parent) == 2) {
                parents.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(parent));
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found{ancestor};
    auto known = [&](pid_t pid) { return std::find(found.begin(), found.end(), pid) != found.end(); };
    for (size_t before = 0; before != found.size();) {
        before = found.size();
        for (const auto& [pid, parent] : parents) {
            if (known(parent) && !known(pid)) {
                found.push_back(pid);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

// The processes this one starts from now on, for as long as this lives, in a pid namespace of their own,
// so that a user's kill(-1) there reaches only them, never that user's processes elsewhere on the machine.
// The namespace's first process only reaps orphans; when it ends, every process in the namespace ends.
class OwnPidNamespace {
public:
    OwnPidNamespace() {
        own_ = ::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
        if (own_ < 0 || ::unshare(CLONE_NEWPID) != 0) {
            return;
        }
        init_ = ::fork();
        if (init_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                if (::wait(nullptr) < 0) {
                    ::sleep(1);
                }
            }
        }
    }
    ~OwnPidNamespace() {
        if (init_ > 0) {
            ::kill(init_, SIGKILL);
            int status = 0;
            while (::waitpid(init_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (own_ >= 0) {
            ::setns(own_, CLONE_NEWPID);
            ::close(own_);
        }
    }
    OwnPidNamespace(const OwnPidNamespace&) = delete;
    OwnPidNamespace& operator=(const OwnPidNamespace&) = delete;
    bool Made() const { return init_ > 0; }

private:
    int own_ = -1;
    pid_t init_ = -1;
};

// A process of the test's own: it runs start(), which answers a number to tell the test (negative when it
// failed), then loop() until the test ends it. What it did stays for as long as it lives (the ids it took,
// a descriptor it holds, a mount in a namespace of its own); it ends with the test however the test ends.
class TestProcess {
public:
    template <class Start, class Loop> TestProcess(Start start, Loop loop) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int told = start();
            // After start(), whose change of ids would clear it.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1 ||
                ::write(ready[1], &told, sizeof told) != sizeof told || told < 0) {
                ::_exit(1);
            }
            ::close(ready[1]);
            loop();
            ::_exit(0);
        }
        ::close(ready[1]);
        started_ = pid_ > 0 && ::read(ready[0], &told_, sizeof told_) == sizeof told_ && told_ >= 0;
        ::close(ready[0]);
    }
    ~TestProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    bool Started() const { return started_; }
    pid_t Pid() const { return pid_; }
    int Told() const { return told_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    int told_ = -1;
};

// A process of another user's, doing step() over and over until the test ends it: what an unfriendly user
// does while root runs the tool. It holds only that user's ids (real, effective and saved, no groups but
// their own), so it may signal only that user's processes.
class UsersProcess : public TestProcess {
public:
    template <class Step>
    UsersProcess(uid_t uid, gid_t gid, Step step)
        : TestProcess(
              [uid, gid] {
                  const bool became = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                                      ::setresuid(uid, uid, uid) == 0;
                  ::alarm(2 * kHangSeconds);
                  return became ? 0 : -1;
              },
              [step] {
                  for (;;) {
                      step();
                  }
              }) {}
};

// A process of the test's own that does something once, as step() does it (answering a number for the
// test, or a negative one when it failed), and then waits until the test ends it.
class WaitingProcess : public TestProcess {
public:
    template <class Step>
    explicit WaitingProcess(Step step)
        : TestProcess(step, [] {
              for (;;) {
                  ::pause();
              }
          }) {}
};

// An id the system has no user, or no group, for: the first from `from` on.
inline uid_t UidWithoutEntry(uid_t from) {
    while (::getpwuid(from) != nullptr) {
        ++from;
    }
    return from;
}
inline gid_t GidWithoutEntry(gid_t from) {
    while (::getgrgid(from) != nullptr) {
        ++from;
    }
    return from;
}

// Runs zelto as Zelto() does, but takes it to hang after `seconds`; whatever it started is ended with it,
// stopped or not.
inline ToolRun ZeltoWithin(const std::string& args, const std::string& env, int seconds) {
    RunningTool tool = StartZelto(args, env);
    tool.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    ReadOutput(tool);
    if (tool.hung) {
        for (const pid_t pid : Descendants(tool.pid)) {
            ::kill(pid, SIGKILL);
        }
    }
    return FinishZelto(tool);
}

inline bool Hung(const ToolRun& r) {
    return r.output.find("[the tool hung and was killed]") != std::string::npos;
}

// A user as the tool names them: "user alice (2001)", or "user 2001" for a uid with no entry.
inline std::string NamedUser(uid_t id) {
    const passwd* entry = ::getpwuid(id);
    return "user " + (entry != nullptr ? std::string(entry->pw_name) + " (" + std::to_string(id) + ")"
                                       : std::to_string(id));
}

// How often something went wrong in the runs of a race, and the output of the first run it did.
struct Tally {
    int times = 0;
    std::string first;
    void Count(const ToolRun& r) {
        if (times++ == 0) {
            first = r.output;
        }
    }
    // Fails the test when it happened in any of the runs made.
    void ExpectNone(const std::string& what, int made) const {
        EXPECT_EQ(times, 0) << what << " in " << times << " of " << made << " runs; the first said:\n"
                            << first;
    }
};

// Root's saves through the links of other users, as an unfriendly user meets them: a place of the test's
// own that other users may reach (root's, open to all, removed with everything in it), where the test
// makes folders, files and links of the users it chooses.
class RootThroughLinksTest : public ZeltoToolTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root may write what another user may not";
        }
        ASSERT_EQ(Zelto("register " + kModule).status, 0);
        char pattern[] = "/tmp/zt_links_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top = pattern;
        ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (!top.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(top, ignored);
        }
    }
    // A folder, with the folders above it that are missing, of owner and group with the bits given.
    static bool Folder(const std::string& path, mode_t bits, uid_t owner = 0, gid_t group = 0) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return !ec && ::chown(path.c_str(), owner, group) == 0 && ::chmod(path.c_str(), bits) == 0;
    }
    static bool File(const std::string& path, const std::string& text, mode_t bits, uid_t owner = 0,
                     gid_t group = 0) {
        std::ofstream(path, std::ios::binary) << text;
        return ::chown(path.c_str(), owner, group) == 0 && ::chmod(path.c_str(), bits) == 0;
    }
    static bool Link(const std::string& to, const std::string& at, uid_t owner, gid_t group) {
        return ::symlink(to.c_str(), at.c_str()) == 0 && ::lchown(at.c_str(), owner, group) == 0;
    }
    // A user as the tool names them.
    static std::string Named(uid_t id) { return NamedUser(id); }
    // The refusal's words after the name refused: what the link's owner may not do comes next.
    static std::string Through(const std::string& link, uid_t owner) {
        return "it is reached through the symbolic link " + link + " of " + Named(owner) + ", who may not ";
    }
    static std::string MakeInto(const std::string& output, const std::string& options = "") {
        return "make " + kExample + " --style K79001_TestStyle.TestStyle " + options + " -o '" + output + "'";
    }
    // A registration as root with HOME kept, as sudo keeps it on some systems.
    static std::string WithHome(const std::string& home) {
        return "-u ZELTO_REGISTRY -u XDG_CONFIG_HOME HOME='" + home + "'";
    }
    // Whether r is the refusal expected, or at worst a failure that says in a warning that what the link's
    // owner may do cannot be told.
    bool RefusedOrWarned(const ToolRun& r, const std::string& refusal, const std::string& link) const {
        if (r.signal != 0 || r.status != 1) {
            return false;
        }
        const size_t warning = r.output.find("warning: ");
        return r.output.find(refusal) != std::string::npos ||
               (warning != std::string::npos && r.output.find(link, warning) != std::string::npos &&
                r.output.find(Named(uid), warning) != std::string::npos);
    }

    // Files of root's a race must leave as they are, in a folder that must gain nothing.
    struct Kept {
        std::string folder;
        std::vector<std::pair<std::string, std::string>> files; // a name in the folder, and its text
        bool Intact() const {
            std::vector<std::string> names;
            for (const auto& [name, text] : files) {
                if (ReadFile(folder + "/" + name) != text) {
                    return false;
                }
                names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            return FolderNames(folder) == names;
        }
        // Counts r in *changed when it left them otherwise, and puts them back.
        void Count(const ToolRun& r, Tally* changed) const {
            if (!Intact()) {
                changed->Count(r);
                Restore();
            }
        }
        // Puts them back as they were, for the next run to be tried on.
        void Restore() const {
            for (const std::string& name : FolderNames(folder)) {
                std::filesystem::remove_all(folder + "/" + name);
            }
            for (const auto& [name, text] : files) {
                File(folder + "/" + name, text, 0600);
            }
        }
    };

    std::string top;
    const uid_t uid = UnprivilegedUid();
    const gid_t gid = UnprivilegedGid();
};

} // namespace zelto_test
