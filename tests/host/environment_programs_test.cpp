// The programs that put a command into an environment made for the tool's tests (tests/common/
// user_fuse.cpp, call_filter.cpp, task_limit.cpp): each makes what it promises, passes the command only
// its standard descriptors, ends as the command ended and leaves nothing behind. A program that cannot
// make its environment here says why with status 125, and the test skips with that reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/zelto_runs.h"

namespace {

using zelto_test::ReadFile;
using zelto_test::Shell;
using zelto_test::ToolRun;

const std::string kProbe = "'" ZT_CALL_PROBE "'";

struct Probe {
    std::string call; // the probe's arguments
    std::string says; // its line
};

// A shell script that runs the probes one after the other, and the lines they print.
std::string Script(const std::vector<Probe>& probes, std::string& says) {
    std::string script;
    for (const Probe& p : probes) {
        script += kProbe + " " + p.call + "; ";
        says += p.says + "\n";
    }
    return script;
}

// A folder the user of the mount may reach (the test's temporary folder is root's alone).
class ScratchFolder : public ::testing::Test {
protected:
    ScratchFolder() {
        char pattern[] = "/tmp/zt_environment_XXXXXX";
        dir = ::mkdtemp(pattern) != nullptr && ::chmod(pattern, 0755) == 0 ? pattern : "";
    }
    ~ScratchFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

using UserFuseTest = ScratchFolder;

// The user's file system says what a user's sshfs may say: its links are root's, its folders answer
// access as their modes say and an eio entry answers EIO, to root too. The mount shows as the user's, and
// only inside the program: the folder it was on is left empty and unmounted.
TEST_F(UserFuseTest, AUsersMountSaysWhatItsUserWants) {
    ASSERT_FALSE(dir.empty());
    const std::string m = dir + "/m";
    std::filesystem::create_directory(m);
    const std::string user = std::to_string(UnprivilegedUid()) + ":" + std::to_string(UnprivilegedGid());
    const std::string owner =
        "uid=" + std::to_string(UnprivilegedUid()) + " gid=" + std::to_string(UnprivilegedGid());
    std::string says;
    const std::string script = Script(
        {
            {"readlink " + m + "/out.xml", "/etc/hostname"},
            {"lstat " + m + "/out.xml", "link 777 uid=0 gid=0 nlink=1"},
            {"lstat " + m + "/d/h", "link 777 uid=0 gid=0 nlink=2"},
            {"lstat " + m + "/d", "folder 755 uid=0 gid=0 nlink=2"},
            {"lstat " + m + "/d/x.xml", "file 666 " + owner + " nlink=1"},
            {"lstat " + m, "folder 755 " + owner + " nlink=2"},
            {"lstat " + m + "/none", "ENOENT"},
            // The owner's bits, the group's, the others'; root passes wherever no EIO is said.
            {"--as " + user + " faccessat2 " + m + " rwx", "ok"},
            {"--as 4242:" + std::to_string(UnprivilegedGid()) + " faccessat2 " + m + " w", "EACCES"},
            {"--as 4242:4242 faccessat2 " + m + "/d/x.xml rw", "ok"},
            {"--as 4242:4242 faccessat2 " + m + "/d/x.xml x", "EACCES"},
            {"faccessat2 " + m + "/d/x.xml x", "ok"},
            {"--as " + user + " faccessat2 " + m + "/d x", "EIO"},
            {"--as " + user + " faccessat " + m + "/d f", "EIO"},
            {"faccessat2 " + m + "/d r", "EIO"},
            {"descriptors", "0 1 2"},
        },
        says);
    const ToolRun r =
        Shell("exec 5</dev/null; exec '" ZT_USER_FUSE "' '" + m + "' " + std::to_string(UnprivilegedUid()) +
              " " + std::to_string(UnprivilegedGid()) +
              " link:out.xml=/etc/hostname hardlink:d/h=x dir:d file:d/x.xml eio:d -- sh -c \"" + script +
              "grep ' - fuse.zt_user_fuse ' /proc/self/mountinfo | sed 's/.* - //'; exit 3\"");
    if (r.status == 125) {
        GTEST_SKIP() << r.output;
    }
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_EQ(r.output, says +
                            "fuse.zt_user_fuse zt_user_fuse rw,user_id=" + std::to_string(UnprivilegedUid()) +
                            ",group_id=" + std::to_string(UnprivilegedGid()) + ",allow_other\n");
    EXPECT_EQ(ReadFile("/proc/self/mountinfo").find("zt_user_fuse"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(m));
}

// Whatever ends the command, the program ends the same way and takes its mount and its answering
// process with it (were that process left, it would hold the output open and the run would hang).
TEST_F(UserFuseTest, EndsAsItsCommandEnded) {
    ASSERT_FALSE(dir.empty());
    const std::string run = "exec '" ZT_USER_FUSE "' '" + dir + "' 1000 1000 file:f -- ";
    const ToolRun killed = Shell(run + "sh -c 'kill -KILL $$'");
    if (killed.status == 125) {
        GTEST_SKIP() << killed.output;
    }
    EXPECT_EQ(killed.signal, SIGKILL) << killed.output;
    const ToolRun missing = Shell(run + "/nonexistent/command");
    EXPECT_EQ(missing.status, 127) << missing.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    for (const char* wrong : {"1000 -- true", "1000 1000 link:a -- true", "1000 1000 eio:b -- true",
                              "1000 1000 file:a file:a -- true", "1000 1000 file:a dir:a/b -- true",
                              "1000 1000 dir:../a -- true", "x 1000 -- true", "1000 1000 file:a"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Shell("exec '" ZT_USER_FUSE "' '" + dir + "' " + wrong).status, 2);
    }
}

// Each call named fails with its error, without being made, in the command and what it starts; the
// calls not named are made.
TEST(CallFilterTest, NamedCallsFailWithTheirErrors) {
    const struct {
        std::string rules;
        std::vector<Probe> probes;
    } cases[] = {
        {"faccessat2=EPERM",
         {{"faccessat2 / r", "EPERM"}, {"faccessat / r", "ok"}, {"descriptors", "0 1 2"}}},
        {"faccessat2=ENOSYS,faccessat=EACCES", {{"faccessat2 / r", "ENOSYS"}, {"faccessat / r", "EACCES"}}},
        {"faccessat2=5", {{"faccessat2 /nonexistent f", "EIO"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        std::string says;
        const std::string script = Script(c.probes, says);
        const ToolRun r = Shell("exec 5</dev/null; exec '" ZT_CALL_FILTER "' " + c.rules + " -- sh -c \"" +
                                script + "exit 4\"");
        if (r.status == 125) {
            GTEST_SKIP() << r.output;
        }
        EXPECT_EQ(r.status, 4) << r.output;
        EXPECT_EQ(r.output, says);
    }
    // Without clone the shell could start nothing: the probe is the command. A thread is tried with clone3
    // first, then with clone.
    for (const char* call : {"fork", "thread"}) {
        const ToolRun r =
            Shell("exec '" ZT_CALL_FILTER "' clone=EAGAIN,clone3=ENOSYS -- " + kProbe + " " + call);
        EXPECT_EQ(r.output, "EAGAIN\n") << call;
    }
    EXPECT_EQ(Shell("exec '" ZT_CALL_FILTER "' faccessat2=EPERM -- sh -c 'kill -TERM $$'").signal, SIGTERM);
    EXPECT_EQ(Shell("exec '" ZT_CALL_FILTER "' faccessat2=EPERM -- /nonexistent/command").status, 127);
    for (const char* wrong :
         {"faccessat2=EBOGUS -- true", "faccessat2=0 -- true", "unknowncall=EPERM -- true",
          "faccessat2=EPERM,faccessat2=EIO -- true", "faccessat2 -- true", "faccessat2=EPERM"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Shell(std::string("exec '" ZT_CALL_FILTER "' ") + wrong).status, 2);
    }
}

// N counts every task of the command, its own first: 1 lets it run but start nothing, 2 lets it start
// one process or one thread.
TEST(TaskLimitTest, TheCommandHasAtMostNTasks) {
    const struct {
        int tasks;
        const char* call;
        const char* says;
    } cases[] = {
        {1, "fork", "EAGAIN"}, {1, "thread", "EAGAIN"},     {2, "fork", "ok"},
        {2, "thread", "ok"},   {1, "descriptors", "0 1 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tasks) + " " + c.call);
        const ToolRun r = Shell("exec 5</dev/null; exec '" ZT_TASK_LIMIT "' " + std::to_string(c.tasks) +
                                " -- " + kProbe + " " + c.call);
        if (r.status == 125) {
            GTEST_SKIP() << r.output;
        }
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::string(c.says) + "\n");
    }
    for (const char* wrong : {"0 -- true", "-1 -- true", "x -- true", "2 true", "2 --"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Shell(std::string("exec '" ZT_TASK_LIMIT "' ") + wrong).status, 2);
    }
}

// What the command leaves running is ended and its group removed; the program ends as the command did.
TEST(TaskLimitTest, TheGroupGoesWithTheCommand) {
    const ToolRun left =
        Shell("exec '" ZT_TASK_LIMIT "' 3 -- sh -c 'cat /proc/self/cgroup; sleep 1000 & exit 4'");
    if (left.status == 125) {
        GTEST_SKIP() << left.output;
    }
    EXPECT_EQ(left.status, 4) << left.output;
    const ToolRun killed =
        Shell("exec '" ZT_TASK_LIMIT "' 3 -- sh -c 'cat /proc/self/cgroup; kill -KILL $$'");
    EXPECT_EQ(killed.signal, SIGKILL) << killed.output;
    int groups = 0;
    for (const std::string& output : {left.output, killed.output}) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("/zt_task_limit.");
            if (at == std::string::npos) {
                continue;
            }
            ++groups;
            // The path is relative to the hierarchy's root, which is one of these.
            for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/pids"}) {
                EXPECT_FALSE(std::filesystem::exists(root + line.substr(line.rfind(':') + 1))) << line;
            }
        }
    }
    EXPECT_EQ(groups, 2) << left.output << killed.output;
}

} // namespace
