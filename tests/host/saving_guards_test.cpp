// What guards a save and a registration as root, and the files a run reads: the link owners asked only
// about their own way, the process left as dumpable as it was, standard error and the inputs that cannot
// be looked up told apart from an output by their file systems.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/folder_names.h"
#include "tests/common/xtl_check.h"
#include "tests/host/zelto_runs.h"

namespace {

using namespace zelto_test;

// As large as a core of only its headers grows, with room to spare.
constexpr rlim_t kCoreLimit = 16u << 20;

// Why a core left or not says nothing here about whether a process was marked dumpable; "" when it does:
// the system then writes a core, into the working folder of the process a signal ends, only for a
// process not marked otherwise.
std::string WhyCoresTellNothing() {
    std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
    if (!pattern.empty() && pattern.back() == '\n') {
        pattern.pop_back();
    }
    const std::string suid = ReadFile("/proc/sys/fs/suid_dumpable");
    if (suid.empty() || suid[0] != '0') {
        return "fs.suid_dumpable is " + suid + ": a process marked not dumpable may leave a core too";
    }
    if (pattern.empty()) {
        return "kernel.core_pattern is empty: no process leaves a core";
    }
    if (pattern[0] == '|' || pattern.find('/') != std::string::npos) {
        return "kernel.core_pattern is '" + pattern + "': cores go elsewhere than the working folder";
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max < kCoreLimit) {
        return "cores are limited to less than the headers of one";
    }
    return {};
}

// A run of the tool ended by a signal, and whether the system left a core of it.
struct Quit {
    ToolRun run;
    bool coreDumped = false; // as the wait status says
    bool coreLeft = false;   // a file in its working folder
};

// Runs the tool with the arguments and environment given, in folder (empty), where it may leave a core of
// its headers only; once it says `waiting`, ends it with SIGQUIT, and tells whether it left a core there.
// The folder is emptied after.
Quit QuitWhileWaiting(const std::string& args, const std::string& env, const std::string& waiting,
                      const std::string& folder) {
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The filter, which exec keeps, leaves every mapping out of the core; a sanitized tool would lower the
    // limit to nothing without being told.
    RunningTool tool = StartShell("echo 0 > /proc/self/coredump_filter && exec env " + env +
                                      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}disable_coredump=0\" " +
                                      kZelto + " " + args,
                                  -1, false, at, kCoreLimit);
    if (at >= 0) {
        ::close(at);
    }
    Quit quit;
    if (tool.pid < 0) {
        quit.run = FinishZelto(tool);
        return quit;
    }
    const bool waits = ReadOutput(tool, waiting);
    if (waits) {
        ::kill(tool.pid, SIGQUIT);
    }
    ReadOutput(tool);
    if (tool.hung || !waits) {
        ::kill(tool.pid, SIGKILL);
    }
    ::close(tool.output);
    int raw = 0;
    while (::waitpid(tool.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    quit.run = {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0,
                tool.text + (waits ? "" : "\n[it never said: " + waiting + "]")};
    quit.coreDumped = WIFSIGNALED(raw) && WCOREDUMP(raw);
    const std::vector<std::string> left = FolderNames(folder);
    quit.coreLeft = !left.empty();
    for (const std::string& name : left) {
        std::filesystem::remove_all(folder + "/" + name);
    }
    return quit;
}

// The link check's thread takes the link owner's file-system ids for a moment, and the system then marks
// the whole process as one that may hold another user's secrets, which leaves no core. Once the thread has
// given its ids back the tool is as dumpable as before: SIGQUIT during the wait that follows the check (for
// a reader of the user's pipe, for the lock of the user's registry, which the test holds) leaves a core as
// it does when root's own link leads to the same file, where nobody else is asked.
TEST_F(RootThroughLinksTest, ACheckedLinkLeavesTheProcessAsDumpableAsBefore) {
    if (const std::string why = WhyCoresTellNothing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string home = top + "/home";
    const std::string cores = top + "/cores";
    ASSERT_TRUE(Folder(home + "/real", 0755, uid, gid) && Folder(home, 0755, uid, gid) &&
                Folder(cores, 0700));
    ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::chown((home + "/pipe").c_str(), uid, gid), 0);
    ASSERT_TRUE(File(home + "/real/registry.txt", "", 0644, uid, gid));
    ASSERT_TRUE(Link("pipe", home + "/theirs.pipe", uid, gid));
    ASSERT_TRUE(Link("pipe", home + "/roots.pipe", 0, 0));
    ASSERT_TRUE(Link("real/registry.txt", home + "/theirs.txt", uid, gid));
    ASSERT_TRUE(Link("real/registry.txt", home + "/roots.txt", 0, 0));
    auto registryAt = [](const std::string& name) { return "ZELTO_REGISTRY='" + name + "'"; };
    // A first registration through the user's link makes the lock file as the registry's writers need it.
    ASSERT_EQ(Zelto("register " + kModule, registryAt(home + "/theirs.txt")).status, 0);
    const int held = ::open((home + "/real/registry.txt.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct Run {
        std::string args;
        std::string env;
    };
    const struct {
        const char* what;
        Run roots; // through root's own link
        Run users; // through the user's link to the same file
        std::string waiting;
    } cases[] = {
        {"a make into the user's pipe",
         {MakeInto(home + "/roots.pipe"), ""},
         {MakeInto(home + "/theirs.pipe"), ""},
         "waiting for a reader of "},
        {"a registration into the user's registry",
         {"register " + kModule, registryAt(home + "/roots.txt")},
         {"register " + kModule, registryAt(home + "/theirs.txt")},
         "waiting for the registry lock "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Quit roots = QuitWhileWaiting(c.roots.args, c.roots.env, c.waiting, cores);
        const Quit users = QuitWhileWaiting(c.users.args, c.users.env, c.waiting, cores);
        ExpectCancelled(roots.run, SIGQUIT);
        ExpectCancelled(users.run, SIGQUIT);
        EXPECT_TRUE(roots.coreDumped && roots.coreLeft) << "no core even without another user's link";
        EXPECT_EQ(users.coreDumped, roots.coreDumped) << users.run.output;
        EXPECT_EQ(users.coreLeft, roots.coreLeft) << users.run.output;
    }
    ::close(held);
}

// Each owner of a link on the way is asked about the folders the name passes through after their link,
// every one of them, and about none before it: the user's link into their own folder, which holds another
// user's link to that user's file, saves that file, though the other user may not enter the first user's
// folder (the file is one both may write, so that only this decides). A link whose way enters a folder its
// owner may not search and leaves it again by `..` leads only to what they could not have reached: refused,
// naming that folder, for their own file and for a new one beside it alike.
TEST_F(RootThroughLinksTest, ALinksOwnerIsAskedAboutTheWholeWayAfterTheirLinkAndNoMore) {
    const uid_t other = UidWithoutEntry(54321);
    const std::string home = top + "/home";
    const std::string own = top + "/own"; // only the user may enter it
    const std::string othersHome = top + "/other";
    const std::string rootOnly = top + "/root-only";
    const std::string shared = top + "/shared";
    ASSERT_TRUE(Folder(home, 0755, uid, gid) && Folder(own, 0700, uid, gid) &&
                Folder(othersHome, 0755, other, other) && Folder(rootOnly, 0700) &&
                Folder(shared, 0755, uid, gid));
    ASSERT_TRUE(File(othersHome + "/theirs.xml", "theirs", 0666, other, other));
    ASSERT_TRUE(File(shared + "/out.xml", "mine", 0644, uid, gid));
    ASSERT_TRUE(Link(othersHome + "/theirs.xml", own + "/theirs.xml", other, other));
    ASSERT_TRUE(Link(own, home + "/own", uid, gid));
    ASSERT_TRUE(Link(rootOnly + "/../shared/out.xml", home + "/out.xml", uid, gid));
    ASSERT_TRUE(Link(rootOnly + "/../shared", home + "/shared", uid, gid));
    const struct {
        const char* what;
        std::string output;
        std::string refused; // the message, "" when saved
        std::string saved;   // the file saved
    } cases[] = {
        {"the user's link into their folder, to another user's link to that user's file",
         home + "/own/theirs.xml", "", othersHome + "/theirs.xml"},
        {"the user's link into a folder they may not enter and out of it by .., to their file",
         home + "/out.xml",
         "error: " + home + "/out.xml: cannot be written: " + Through(home + "/out.xml", uid) + "write " +
             shared + "/out.xml (they may not enter " + rootOnly + ")\n",
         ""},
        {"the same way to a new file in their folder", home + "/shared/new.xml",
         "error: " + home + "/shared/new.xml: cannot be written: " + Through(home + "/shared", uid) +
             "make files in " + shared + " (they may not enter " + rootOnly + ")\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = Zelto(MakeInto(c.output));
        EXPECT_EQ(r.status, c.refused.empty() ? 0 : 1) << r.output;
        EXPECT_NE(r.output.find(c.refused), std::string::npos) << r.output;
        if (!c.saved.empty()) {
            EXPECT_EQ(xtl_check::Faults(ReadFile(c.saved)), "");
        }
    }
    EXPECT_TRUE(ReadFile(shared + "/out.xml") == "mine") << "the user's file is left as it was";
    EXPECT_EQ(FolderNames(shared), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(FolderNames(rootOnly), std::vector<std::string>{});
}

// Standard error's file and an output are told apart by file system and inode number: two fresh tmpfs
// number their first files alike, and with standard error a file on one, the timeline is saved into the
// file with its number on the other, behind standard output (with or without -o /dev/stdout), where the
// tool writes into the descriptor it was given, and named by -o, where it replaces the file.
TEST_F(ZeltoToolTest, AnOutputOnAnotherDeviceWithTheInodeNumberOfStandardErrorIsSaved) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string project = Write("p.json", ProjectWithoutTexts());
    const std::string a = registry.Dir() + "/a", b = registry.Dir() + "/b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    const struct {
        const char* what;
        std::string output;
    } cases[] = {
        {"named by -o", "-o '" + b + "/o.xml'"},
        {"behind standard output", "> '" + b + "/o.xml'"},
        {"behind standard output, named by -o", "-o /dev/stdout > '" + b + "/o.xml'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tool's messages are shown after it, then the start of what it saved; its status is the shell's.
        const ToolRun r =
            Shell("exec unshare -m --propagation private sh -c \"set -e; mount -t tmpfs none '" + a +
                  "'; mount -t tmpfs none '" + b + "'; : > '" + a + "/err'; echo old > '" + b +
                  "/o.xml'; echo inodes \\$(stat -c %d:%i '" + a + "/err') \\$(stat -c %d:%i '" + b +
                  "/o.xml'); set +e; " + kZelto + " make '" + project +
                  "' --style K79001_TestStyle.TestStyle " + c.output + " 2> '" + a +
                  "/err'; status=\\$?; cat '" + a + "/err'; head -c 9 '" + b + "/o.xml'; exit \\$status\"");
        const auto inodes = InodesSaid(r.output);
        ASSERT_FALSE(inodes.first.empty()) << r.output;
        if (!OneInodeOnTwoDevices(inodes)) {
            GTEST_SKIP() << "the two file systems numbered their files apart: " << inodes.first << " "
                         << inodes.second;
        }
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("standard error"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("<timeline"), std::string::npos) << r.output;
    }
}

// Where an input that cannot be looked up lies is found by following its name as the system does, however
// the name is spelt: a video named `./mnt/dead/...` lies on the dead mount as one named `mnt/dead/...`
// does; a link whose way climbs by `..` up to the root folder and back down into the mount (or into a
// folder that fails) leads there too, so an output on that file system is refused and one elsewhere is
// saved. A name whose look-up fails though its way, walked part by part, reaches the file (its link's
// way fails) lies on that file's file system: the video named by its own name as the output is refused and
// kept byte for byte.
TEST_F(ZeltoToolTest, AnInputThatCannotBeLookedUpLiesWhereItsNameLeadsHoweverItIsSpelt) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string mounts = registry.Dir() + "/mnt";
    const std::string dead = mounts + "/dead";     // a mount of its own that no longer answers
    const std::string broken = mounts + "/broken"; // a folder that fails
    const std::string project = mounts + "/proj";  // the project's folder, where its links lie
    const std::string videos = registry.Dir() + "/videos";
    std::filesystem::create_directories(mounts);
    std::filesystem::create_directories(videos);
    const std::string video = std::string("a video\0\n\r\xff kept", 16);
    std::ofstream(videos + "/arrival.mp4", std::ios::binary) << video;
    auto projectWith = [&](const std::string& file) {
        return Write(std::to_string(std::hash<std::string>()(file)) + ".json", ProjectWithVideo(file));
    };
    auto unanswered = Unanswered;
    // The way from the project's folder up to the root folder, one `..` for each folder of its name: the
    // last one leaves a folder right below the root folder.
    std::string up;
    for (const char c : project) {
        up += c == '/' ? "../" : "";
    }
    const std::string setUp = "mount -t tmpfs none '" + mounts + "' && cd '" + mounts +
                              "' && mkdir dead broken fuse proj && mount -t tmpfs none dead";
    const bool fuseDies =
        Shell("exec unshare -m sh -c \"" + setUp + " && '" ZT_DEAD_MOUNT "' fuse && ! test -e fuse/x\"")
            .status == 0;
    // The system fails a name through a link into a folder that fails: the rules make the names below the
    // link fail, not the link itself.
    const std::string throughLink = unanswered(project + "/nas/");
    auto refused = RefusedBesideUnanswered;
    const struct {
        const char* what;
        std::string video; // as the project names it, from its own folder (registry.Dir())
        std::string links; // "ln -s ..." commands run in the project's folder, or ""
        std::string output;
        std::string rules;
        bool needsFuse;
        std::string refused; // "" when saved
    } cases[] = {
        {"a dead mount named from the project's folder", "mnt/dead/arrival.mp4", "", mounts + "/beside.xml",
         unanswered(dead), false, ""},
        {"a dead mount named from ./", "./mnt/dead/arrival.mp4", "", mounts + "/beside.xml",
         unanswered(dead) + unanswered(registry.Dir() + "/./mnt/dead"), false, ""},
        {"a dead FUSE mount named from ./", "./mnt/fuse/arrival.mp4", "", mounts + "/beside.xml", "", true,
         ""},
        {"a link up to the root folder and into a dead mount", project + "/nas/arrival.mp4",
         "ln -s '" + up + dead.substr(1) + "/videos' nas", mounts + "/beside.xml",
         unanswered(dead) + throughLink, false, ""},
        {"a link up to the root folder and into a dead FUSE mount", project + "/nas/arrival.mp4",
         "ln -s '" + up + mounts.substr(1) + "/fuse/videos' nas", project + "/beside.xml", "", true, ""},
        {"a link up to the root folder and into a failing folder, the output on its file system",
         project + "/nas/arrival.mp4", "ln -s '" + up + broken.substr(1) + "/videos' nas",
         project + "/beside.xml", unanswered(broken) + throughLink, false,
         refused(project + "/beside.xml", project + "/nas/arrival.mp4")},
        {"a link up to the root folder and into a failing folder, the output elsewhere",
         project + "/nas/arrival.mp4", "ln -s '" + up + broken.substr(1) + "/videos' nas",
         registry.Dir() + "/elsewhere.xml", unanswered(broken) + throughLink, false, ""},
        {"a link whose way fails, the output the video it leads to", project + "/nas/arrival.mp4",
         "ln -s '" + videos + "' nas", videos + "/arrival.mp4", throughLink, false,
         refused(videos + "/arrival.mp4", project + "/nas/arrival.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFuse && !fuseDies) {
            continue; // no FUSE mount can be made here
        }
        const std::string links = c.links.empty() ? "" : " && (cd proj && " + c.links + ")";
        const ToolRun r =
            Shell("exec unshare -m sh -c \"" + setUp + (c.needsFuse ? " && '" ZT_DEAD_MOUNT "' fuse" : "") +
                  links + " && exec env " + FailingCalls(c.rules) + " " + kZelto + " make '" +
                  projectWith(c.video) + "' --style K79001_TestStyle.TestStyle -o '" + c.output + "'\"");
        EXPECT_EQ(r.status, c.refused.empty() ? 0 : 1) << r.output;
        EXPECT_NE(r.output.find(c.refused), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
    EXPECT_TRUE(ReadFile(videos + "/arrival.mp4") == video) << "the video is left as it was";
    EXPECT_EQ(FolderNames(videos), std::vector<std::string>{"arrival.mp4"});
    EXPECT_EQ(xtl_check::Faults(ReadFile(registry.Dir() + "/elsewhere.xml")), "");
}

// A filter that answers the access call with EPERM, as some container profiles do, changes no answer of
// a save's checks: the user's own file is saved, while their read-only file and a new file in a folder
// they may not write are refused, as without the filter (their permission bits read as the system would).
TEST_F(ZeltoToolTest, AFilterOnTheAccessCallChangesNoAnswerOfASave) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    UserScratch scratch(registry.Path());
    ASSERT_TRUE(scratch.Made());
    const std::string folder = scratch.dir + "/out";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(UserScratch::GiveToUser(folder, 0755));
    auto file = [&](const std::string& name, mode_t bits) {
        std::ofstream(folder + "/" + name) << "earlier";
        EXPECT_TRUE(UserScratch::GiveToUser(folder + "/" + name, bits));
        return folder + "/" + name;
    };
    const std::string own = file("own.xml", 0644);
    const std::string locked = file("locked.xml", 0444);
    const std::string roots = scratch.dir + "/new.xml"; // in a folder of root's
    const struct {
        std::string output;
        std::string refused; // "" when saved
    } cases[] = {
        {own, ""},
        {locked, "error: " + locked + ": cannot be written: permission denied\n"},
        {roots,
         "error: " + roots + ": cannot be written: permission denied: its folder may not be written\n"},
    };
    for (const std::string filter : {"", "faccessat2=EPERM"}) {
        SCOPED_TRACE(filter.empty() ? "without a filter" : filter);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.output);
            const ToolRun r = Shell("exec " + (filter.empty() ? "" : kCallFilter + " " + filter + " -- ") +
                                        "env " + scratch.Env() + " " + kZelto + " make " + kExample +
                                        " --style K79001_TestStyle.TestStyle -o '" + c.output + "'",
                                    true);
            if (r.status == kCannotMakeHere) {
                GTEST_SKIP() << "no filter of the calls can be made here: " << r.output;
            }
            EXPECT_EQ(r.status, c.refused.empty() ? 0 : 1) << r.output;
            EXPECT_NE(r.output.find(c.refused), std::string::npos) << r.output;
        }
        EXPECT_EQ(ReadFile(locked), "earlier");
        EXPECT_FALSE(std::filesystem::exists(roots));
    }
}

} // namespace
