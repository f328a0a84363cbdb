// The library that makes chosen calls fail for tests (tests/common/fail_calls.cpp), preloaded into a
// program that makes those calls: each call fails as its rule says, only where the rule says, or stops
// until the test lets it go; and programs built with the sanitizers run with it too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/call_pause.h"

namespace {

struct Ran {
    int status;
    std::string output; // standard output and error together
};

// Runs a shell command with the library preloaded (unless told not to) and the rules given; a sanitized
// program lets a library be loaded in front of its runtime only when told so.
Ran WithRules(const std::string& rules, const std::string& command, bool preloaded = true) {
    const std::string line =
        std::string(preloaded ? "LD_PRELOAD='" ZT_FAIL_CALLS_LIBRARY "' " : "") + "ZT_FAIL_CALLS='" + rules +
        "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " + command + " 2>&1";
    Ran run{-1, {}};
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What the probe says for each call on path.
std::string Probe(const std::string& rules, const std::string& path, const std::vector<std::string>& calls) {
    std::string command = "'" ZT_FAIL_CALLS_PROBE "' '" + path + "'";
    for (const std::string& call : calls) {
        command += " " + call;
    }
    return WithRules(rules, command).output;
}

std::string Says(const std::vector<std::string>& calls, int error) {
    std::string lines;
    for (const std::string& call : calls) {
        lines += call + ": " + (error == 0 ? "ok" : std::strerror(error)) + "\n";
    }
    return lines;
}

class FailCallsTest : public ::testing::Test {
protected:
    FailCallsTest() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zt-fail-calls-XXXXXX";
        dir = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        std::filesystem::create_directories(dir + "/dead");
        std::filesystem::create_directories(dir + "/live");
        std::ofstream(dir + "/dead/file") << "x";
        std::ofstream(dir + "/live/file") << "x";
        std::filesystem::create_symlink("file", dir + "/dead/link");
    }
    ~FailCallsTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

TEST_F(FailCallsTest, EveryCallFailsByItsNameAndItsFormsByTheirs) {
    struct Case {
        std::string name;
        bool named;                         // whether the call is given a name, which the rule limits
        std::vector<std::string> failing;   // the forms of the call that its rule makes fail
        std::vector<std::string> untouched; // forms of other names that it leaves alone
    };
    const std::string at = "@" + dir + "/dead";
    const Case cases[] = {
        {"flock", false, {"flock"}, {}},
        {"ioctl_flags", false, {"ioctl_flags"}, {}},
        {"fgetxattr", false, {"fgetxattr"}, {"getxattr"}},
        {"getxattr", true, {"getxattr"}, {"lgetxattr"}},
        {"lgetxattr", true, {"lgetxattr"}, {}},
        {"flistxattr", false, {"flistxattr"}, {}},
        {"listxattr", true, {"listxattr"}, {}},
        {"llistxattr", true, {"llistxattr"}, {}},
        {"fsetxattr", false, {"fsetxattr"}, {}},
        {"setxattr", true, {"setxattr"}, {}},
        {"lsetxattr", true, {"lsetxattr"}, {}},
        {"fremovexattr", false, {"fremovexattr"}, {}},
        {"removexattr", true, {"removexattr"}, {}},
        {"lremovexattr", true, {"lremovexattr"}, {}},
        {"fchmod", false, {"fchmod"}, {"chmod", "fchmodat"}},
        {"fchmodat", true, {"fchmodat"}, {}},
        {"chmod", true, {"chmod"}, {}},
        {"fchown", false, {"fchown"}, {"chown", "fchownat"}},
        {"fchownat", true, {"fchownat"}, {}},
        {"chown", true, {"chown"}, {"lchown"}},
        {"lchown", true, {"lchown"}, {}},
        {"mkdir", true, {"mkdir"}, {"mkdirat"}},
        {"mkdirat", true, {"mkdirat"}, {"mkdir"}},
        {"rename", true, {"rename"}, {"renameat"}},
        {"renameat", true, {"renameat"}, {"rename"}},
        {"open", true, {"open", "open64", "__open_2", "__open64_2"}, {"openat"}},
        {"open64", true, {"open64", "__open64_2"}, {"open", "__open_2"}},
        {"openat", true, {"openat", "openat64", "__openat_2", "__openat64_2"}, {"open"}},
        {"openat64", true, {"openat64", "__openat64_2"}, {"openat"}},
        {"stat", true, {"stat", "stat64"}, {"lstat", "fstatat", "statx"}},
        {"stat64", true, {"stat64"}, {"stat"}},
        {"lstat", true, {"lstat", "lstat64"}, {}},
        {"fstatat", true, {"fstatat", "fstatat64"}, {}},
        {"statx", true, {"statx"}, {}},
        {"access", true, {"access"}, {"faccessat"}},
        {"faccessat", true, {"faccessat"}, {}},
        {"realpath", true, {"realpath", "__realpath_chk"}, {}},
    };
    for (const Case& c : cases) {
        const std::string rule = c.name + (c.named ? at : "") + "=ENOTCONN";
        EXPECT_EQ(Probe(rule, dir + "/dead/file", c.failing), Says(c.failing, ENOTCONN)) << rule;
        for (const std::string& other : c.untouched) {
            EXPECT_EQ(Probe(rule, dir + "/dead/file", {other}).find(std::strerror(ENOTCONN)),
                      std::string::npos)
                << rule << " " << other;
        }
    }
    // A link is read by its own name.
    const std::vector<std::string> links = {"readlink", "__readlink_chk", "readlinkat", "__readlinkat_chk"};
    EXPECT_EQ(Probe("readlink" + at + "=ENOTCONN;readlinkat" + at + "=ENOTCONN", dir + "/dead/link", links),
              Says(links, ENOTCONN));
}

TEST_F(FailCallsTest, RulesAreKeptToTheirNamesAndErrors) {
    const std::vector<std::string> lookUps = {"stat", "open", "faccessat"};
    const std::string dead =
        "stat@" + dir + "/dead=ENOTCONN;open@" + dir + "/dead=ENOTCONN;faccessat@" + dir + "/dead=ENOTCONN";
    // A mount that no longer answers: only names below it fail, however they are given: whole, relative
    // to the working folder, or relative to a descriptor of their folder.
    EXPECT_EQ(Probe(dead, dir + "/dead/file", lookUps), Says(lookUps, ENOTCONN));
    EXPECT_EQ(Probe(dead, dir + "/live/file", lookUps), Says(lookUps, 0));
    for (const char* relative : {"dead/file", "live/file"}) {
        EXPECT_EQ(
            WithRules(dead, "env -C '" + dir + "' '" ZT_FAIL_CALLS_PROBE "' " + relative + " stat").output,
            Says({"stat"}, relative[0] == 'd' ? ENOTCONN : 0))
            << relative;
    }
    const std::string throughFolder = "fstatat@" + dir + "/dead=ENOTCONN";
    EXPECT_EQ(Probe(throughFolder, dir + "/dead/file", {"fstatat_in_folder"}),
              Says({"fstatat_in_folder"}, ENOTCONN));
    EXPECT_EQ(Probe(throughFolder, dir + "/live/file", {"fstatat_in_folder"}),
              Says({"fstatat_in_folder"}, 0));
    // A renamed error only when the call fails with it: a lock held elsewhere, as CIFS answers it.
    EXPECT_EQ(Probe("flock=EWOULDBLOCK>EACCES", dir + "/live/file", {"flock"}), Says({"flock"}, EACCES));
    EXPECT_EQ(Probe("flock=EIO>EACCES", dir + "/live/file", {"flock"}), Says({"flock"}, EWOULDBLOCK));
    EXPECT_EQ(Probe("stat@/=ENOENT>EACCES", dir + "/live/file", {"stat"}), Says({"stat"}, 0));
    EXPECT_EQ(Probe("stat@/=ENOENT>EACCES", dir + "/live/none", {"stat"}), Says({"stat"}, EACCES));
    // The first rule that matches decides; an error may be given by number.
    EXPECT_EQ(Probe("stat@" + dir + "/dead=5;stat@/=ENOTCONN", dir + "/dead/file", {"stat"}),
              Says({"stat"}, EIO));
    // Rules that cannot be understood are said and ignored; the others stand.
    const Ran run = WithRules("stat=EIO;nosuch=EIO;flock@/x=EIO;chmod=EIO>EWHAT;stat EIO;;stat@/=EXDEV",
                              "'" ZT_FAIL_CALLS_PROBE "' '" + dir + "/live/file' stat");
    EXPECT_NE(run.output.find("needs a @PREFIX (@/ for every name): stat\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("not a call it knows: nosuch\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("a @PREFIX it cannot use: flock\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("not an error number: EIO>EWHAT\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no '=': stat EIO\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(Says({"stat"}, EXDEV)), std::string::npos) << run.output;
}

// A probe started with the library preloaded, the rules given and a pause's pipes, read once it ends.
struct StartedProbe {
    FILE* pipe = nullptr;
    std::string output;
    StartedProbe(const std::string& rules, const CallPause& pause, const std::string& path,
                 const std::string& calls) {
        const std::string line =
            "LD_PRELOAD='" ZT_FAIL_CALLS_LIBRARY "' ZT_FAIL_CALLS='" + rules + "' " + pause.Variable() +
            " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" +
            ZT_FAIL_CALLS_PROBE "' '" + path + "' " + calls + " 2>&1";
        pipe = ::popen(line.c_str(), "r");
    }
    int Output() const { return pipe != nullptr ? fileno(pipe) : -1; }
    // The whole output, once the probe ends.
    std::string Finish() {
        if (pipe != nullptr) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                output.append(buffer, n);
            }
            ::pclose(pipe);
            pipe = nullptr;
        }
        return output;
    }
    ~StartedProbe() { Finish(); }
};

// A pause stops the first call its rule matches, before the call is made or once it is made as the rule
// says, and says which call with its whole name; the call goes on when the test lets it go. The rule then
// matches no call: a second one stops the second call, and a rule after it decides the calls that follow.
TEST_F(FailCallsTest, ACallStopsWhereItsRuleSaysUntilTheTestLetsItGo) {
    namespace fs = std::filesystem;
    const std::string made = dir + "/live/made";
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after ? "pause-after" : "pause");
        CallPause pause(dir + "/pause" + std::to_string(after));
        ASSERT_TRUE(pause.Made());
        StartedProbe probe("mkdir@" + made + (after ? "=pause-after" : "=pause"), pause, made, "mkdir");
        EXPECT_EQ(pause.Reached(probe.Output(), &probe.output), "mkdir " + made);
        EXPECT_EQ(fs::exists(made), after) << "the call is made only when the rule says so";
        EXPECT_TRUE(pause.Go());
        EXPECT_EQ(probe.Finish(), Says({"mkdir"}, 0));
        EXPECT_TRUE(fs::is_directory(made));
        fs::remove(made);
    }
    {
        SCOPED_TRACE("two rules, then a rule that fails the call");
        CallPause pause(dir + "/pause-twice");
        ASSERT_TRUE(pause.Made());
        const std::string rule = "fstatat@" + dir + "/live";
        StartedProbe probe(rule + "=pause;" + rule + "=pause;" + rule + "=ENOTCONN", pause,
                           dir + "/live/file", "fstatat_in_folder fstatat fstatat");
        // A name looked up through its folder's descriptor is said as the whole name.
        EXPECT_EQ(pause.Reached(probe.Output(), &probe.output), "fstatat " + dir + "/live/file");
        EXPECT_TRUE(pause.Go());
        EXPECT_EQ(pause.Reached(probe.Output(), &probe.output), "fstatat " + dir + "/live/file");
        EXPECT_TRUE(pause.Go());
        EXPECT_EQ(pause.Reached(probe.Output(), &probe.output), "") << "a third stop";
        EXPECT_EQ(probe.Finish(), Says({"fstatat_in_folder", "fstatat"}, 0) + Says({"fstatat"}, ENOTCONN));
    }
    {
        SCOPED_TRACE("a call on a descriptor, and a test that goes away without letting it go");
        auto pause = std::make_unique<CallPause>(dir + "/pause-gone");
        ASSERT_TRUE(pause->Made());
        StartedProbe probe("fchmod=pause", *pause, dir + "/live/file", "fchmod");
        EXPECT_EQ(pause->Reached(probe.Output(), &probe.output), "fchmod -");
        pause.reset();
        EXPECT_EQ(probe.Finish(), Says({"fchmod"}, 0));
    }
    // Without the pipes a pause is said and ignored; the other rules stand.
    const Ran run =
        WithRules("stat@/=pause;stat@/=EXDEV", "'" ZT_FAIL_CALLS_PROBE "' '" + dir + "/live/file' stat");
    EXPECT_NE(run.output.find("a pause without ZT_FAIL_CALLS_PAUSE: stat\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(Says({"stat"}, EXDEV)), std::string::npos) << run.output;
}

TEST_F(FailCallsTest, TheToolRunsWithTheLibraryInFrontOfIt) {
    // Built with the sanitizers or not, the tool starts and ends as it does without the library.
    const std::string command = "'" ZT_ZELTO_TOOL "' frobnicate";
    const Ran alone = WithRules("", command, false);
    const Ran preloaded = WithRules("flock=EIO", command);
    EXPECT_EQ(preloaded.output, alone.output);
    EXPECT_EQ(preloaded.status, alone.status);
    EXPECT_NE(alone.output.find("frobnicate"), std::string::npos) << alone.output;
}

} // namespace
