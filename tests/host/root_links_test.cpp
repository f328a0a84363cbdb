// Root's saves and registrations through the links of other users, where that user chooses the way: a
// way of any length, a second name of root's own link, the links of /proc, a registry name that leads
// nowhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/folder_names.h"
#include "tests/common/xtl_check.h"
#include "tests/host/zelto_runs.h"

namespace {

using namespace zelto_test;

// The runs of a shell script that runs the tool several times and ends each run's output with a line
// "[status N]": each run's output and status, in order.
std::vector<ToolRun> Runs(const ToolRun& script) {
    std::vector<ToolRun> runs;
    size_t from = 0;
    for (size_t at; (at = script.output.find("[status ", from)) != std::string::npos;) {
        const size_t end = script.output.find("]\n", at);
        runs.push_back({std::atoi(script.output.c_str() + at + 8), 0, script.output.substr(from, at - from)});
        from = end == std::string::npos ? script.output.size() : end + 2;
    }
    return runs;
}

// A shell script in folder that runs each of runs (shell commands) in turn, each followed by its status,
// for a program that runs one command; the command that runs it.
std::string Script(const std::string& folder, const std::vector<std::string>& runs) {
    const std::string path = folder + "/runs.sh";
    std::ofstream script(path);
    for (const std::string& run : runs) {
        script << run << "\necho \"[status $?]\"\n";
    }
    return "sh '" + path + "'";
}

// The tool in such a script, in a subshell of its own, with env set ("NAME=value ..."). A sanitized
// tool's leak check is left out: it needs /proc as the machine shows it, and a thread of its own.
std::string ToolWith(const std::string& env, const std::string& args) {
    return "(exec env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + env + " " + kZelto +
           " " + args + ")";
}

// A file system a user mounted (FUSE, as sshfs mounts one with allow_other) answers as that user's own
// program chooses: it may say its links are root's, and answer the question what a user may do with an
// error. Its links are that user's all the same, and an answer other than yes or no is a refusal: root's
// make and registration through its links to root's files are refused, as is a name whose way passes a
// folder of it that answers an input/output error; its link to the user's own file is saved into.
TEST_F(RootThroughLinksTest, AFileSystemAUserMountedIsTheirs) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    const std::string mounted = home + "/mnt";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(mounted, 0755, uid, gid) && Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"registry.txt", ""}, {"secret.xml", "secret"}}};
    kept.Restore();
    ASSERT_TRUE(File(home + "/mine.xml", "mine", 0644, uid, gid));
    const ToolRun script =
        Shell("exec " + kUserFuse + " '" + mounted + "' " + std::to_string(uid) + " " + std::to_string(gid) +
              " 'link:out.xml=" + rootOnly + "/secret.xml' 'link:registry.txt=" + rootOnly +
              "/registry.txt' dir:d file:d/x.xml eio:d link:odd.xml=d/x.xml 'link:stopped.xml=" + rootOnly +
              "/secret.xml' 'link:mine.xml=" + home + "/mine.xml' -- " +
              Script(top, {ToolWith("", MakeInto(mounted + "/out.xml")),
                           ToolWith("ZELTO_REGISTRY='" + mounted + "/registry.txt'", "register " + kModule),
                           ToolWith("", MakeInto(mounted + "/odd.xml")),
                           // The user's program makes the way fail where root's check follows it.
                           ToolWith(FailingCalls("readlinkat@" + mounted + "/stopped.xml=EIO"),
                                    MakeInto(mounted + "/stopped.xml")),
                           ToolWith("", MakeInto(mounted + "/mine.xml"))}));
    if (script.status == kCannotMakeHere) {
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << script.output;
    }
    const std::vector<ToolRun> runs = Runs(script);
    ASSERT_EQ(runs.size(), 5u) << script.output;
    const std::string refused[] = {
        "error: " + mounted + "/out.xml: cannot be written: " + Through(mounted + "/out.xml", uid) +
            "write " + rootOnly + "/secret.xml",
        rootOnly + "/registry.txt: " + Through(mounted + "/registry.txt", uid) + "write " + rootOnly +
            "/registry.txt",
        "error: " + mounted + "/odd.xml: cannot be written: it is reached through the symbolic link " +
            mounted + "/odd.xml of " + Named(uid) +
            ", and whether they may write it cannot be asked: the file system " + Named(uid) +
            " mounted on " + mounted + " answered: Input/output error\n",
        "error: " + mounted +
            "/stopped.xml: cannot be written: its way cannot be followed to its end on a file "
            "system " +
            Named(uid) + " mounted: Input/output error\n",
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].status, 1) << runs[i].output;
        EXPECT_NE(runs[i].output.find(refused[i]), std::string::npos) << runs[i].output;
    }
    EXPECT_EQ(runs[4].status, 0) << runs[4].output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(home + "/mine.xml")), "");
    EXPECT_TRUE(kept.Intact()) << "root's files are left as they were";
}

// The question needs a thread of its own: where the tool may start no more (a limit on its tasks, or a
// process table a user filled, which the user may do), a name through another user's link is refused,
// saying why, and root's file is left as it is, while a name through no such link is saved. Where the
// tool may start no thread at all, every command that needs one says so and ends with status 1, having
// written nothing; listing the styles needs none.
TEST_F(RootThroughLinksTest, NoThreadForTheQuestionRefusesTheName) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"secret.xml", "secret"}}};
    kept.Restore();
    ASSERT_TRUE(Link(rootOnly + "/secret.xml", home + "/out.xml", uid, gid));
    // A sanitized tool's leak check needs a thread of its own as the tool ends.
    const std::string noLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"";
    auto limited = [&](int tasks, const std::string& args, const std::string& env = {}) {
        return Shell("exec " + kTaskLimit + " " + std::to_string(tasks) + " -- env " + noLeakCheck + " " +
                     env + " " + kZelto + " " + args);
    };
    // The tool's own cancel watch is one thread besides the main one; the question's would be the third.
    const ToolRun through = limited(2, MakeInto(home + "/out.xml"));
    if (through.status == kCannotMakeHere) {
        GTEST_SKIP() << "no limit of tasks can be made here: " << through.output;
    }
    EXPECT_EQ(through.status, 1) << through.output;
    EXPECT_NE(through.output.find("error: " + home +
                                  "/out.xml: cannot be written: it is reached through the "
                                  "symbolic link " +
                                  home + "/out.xml of " + Named(uid) +
                                  ", and whether they may write it cannot be asked: no thread can be started "
                                  "for the question (Resource temporarily unavailable)\n"),
              std::string::npos)
        << through.output;
    EXPECT_TRUE(kept.Intact()) << "root's file is left as it is";
    const ToolRun plain = limited(2, MakeInto(top + "/plain.xml"));
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(top + "/plain.xml")), "");

    const std::string registry = "ZELTO_REGISTRY='" + top + "/registry.txt'";
    const struct {
        const char* what;
        std::string args;
        std::string env;
        bool needsOne;
    } commands[] = {
        {"a make", MakeInto(top + "/none.xml"), "", true},
        {"a registration", "register " + kModule, registry, true},
        {"an unregistration", "unregister " + kModule, registry, true},
        {"the list of styles", "styles", registry, false},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        const ToolRun r = limited(1, c.args, c.env);
        if (c.needsOne) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_EQ(r.output,
                      "error: no thread can be started for the command: Resource temporarily unavailable\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
        }
    }
    EXPECT_EQ(FolderNames(top), (std::vector<std::string>{"home", "plain.xml", "root-only"}))
        << "nothing written";
}

// Where only root's own set-up keeps the question from being asked, the link is followed as it always
// was, with a warning that says why: a filter that answers the access call with EPERM (as older container
// profiles do) or ENOSYS, and root without the right to change ids. Root's make through the user's link to
// the user's own file is saved in each.
TEST_F(RootThroughLinksTest, RootsOwnSetUpFollowsTheLinkSayingWhy) {
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(home + "/real", 0755, uid, gid) && Folder(home, 0755, uid, gid));
    ASSERT_TRUE(Link("real/mine.xml", home + "/out.xml", uid, gid));
    const struct {
        const char* what;
        std::string before;
        std::string why;
    } cases[] = {
        {"a filter answering EPERM", kCallFilter + " faccessat2=EPERM --",
         "the system does not answer its question (faccessat2: permission denied)"},
        {"a filter answering ENOSYS", kCallFilter + " faccessat2=ENOSYS --",
         "the system does not answer its question (faccessat2: Function not implemented)"},
        {"no right to change ids", "setpriv --bounding-set=-setuid,-setgid --",
         "the check's ids cannot be taken: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(File(home + "/real/mine.xml", "mine", 0644, uid, gid));
        const ToolRun r = Shell("exec " + c.before + " " + kZelto + " " + MakeInto(home + "/out.xml"));
        if (r.status == kCannotMakeHere) {
            GTEST_SKIP() << "no such set-up can be made here: " << r.output;
        }
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("warning: " + home + "/out.xml: whether " + Named(uid) +
                                ", whose symbolic link " + home +
                                "/out.xml is on its way, may write it cannot be told (" + c.why +
                                "); it is written as it is\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(xtl_check::Faults(ReadFile(home + "/real/mine.xml")), "");
    }
}

// A way of any length is asked about folder by folder as it is passed: the link's owner makes 300
// folders of their own and a link down through them and back up by `..` to a file of root's, or to its
// registry; root's make and registration through such a link are refused and root's files stay as they
// were. The same kind of way to the user's own file is saved.
TEST_F(RootThroughLinksTest, AWayOfAnyLengthIsAskedFolderByFolder) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"registry.txt", ""}, {"secret.xml", "secret"}}};
    kept.Restore();
    ASSERT_TRUE(File(home + "/mine.xml", "mine", 0644, uid, gid));
    constexpr int kDepth = 300;
    std::string down = "deep";
    for (int i = 0; i < kDepth; ++i) {
        down += "/d";
    }
    std::string up;
    for (int i = 0; i <= kDepth; ++i) {
        up += "../";
    }
    // Made as the user makes them: their folders, and their links.
    const int made = RunInChild([&] {
        if (!BecomeUser(uid, gid) || ::chdir(home.c_str()) != 0) {
            return 1;
        }
        std::string folder;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t slash = down.find('/', at + 1);
            folder = down.substr(0, slash);
            if (::mkdir(folder.c_str(), 0755) != 0) {
                return 2;
            }
            at = slash;
        }
        const std::string back = down + "/" + up;
        return ::symlink((back + "../root-only/secret.xml").c_str(), "deep.xml") == 0 &&
                       ::symlink((back + "../root-only/registry.txt").c_str(), "deep-registry.txt") == 0 &&
                       ::symlink((back + "mine.xml").c_str(), "mine-deep.xml") == 0
                   ? 0
                   : 3;
    });
    ASSERT_EQ(made, 0);
    const ToolRun make = Zelto(MakeInto(home + "/deep.xml"));
    EXPECT_EQ(make.status, 1) << make.output;
    EXPECT_NE(make.output.find("error: " + home + "/deep.xml: cannot be written: " +
                               Through(home + "/deep.xml", uid) + "write " + rootOnly + "/secret.xml"),
              std::string::npos)
        << make.output;
    const ToolRun registration =
        Zelto("register " + kModule, "ZELTO_REGISTRY='" + home + "/deep-registry.txt'");
    EXPECT_EQ(registration.status, 1) << registration.output;
    EXPECT_NE(registration.output.find(Through(home + "/deep-registry.txt", uid) + "write " + rootOnly +
                                       "/registry.txt"),
              std::string::npos)
        << registration.output;
    EXPECT_TRUE(kept.Intact()) << "root's files are left as they were";
    const ToolRun mine = Zelto(MakeInto(home + "/mine-deep.xml"));
    EXPECT_EQ(mine.status, 0) << mine.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(home + "/mine.xml")), "");
}

// Where links may be given second names by anyone (fs.protected_hardlinks off), a user may put root's
// link to root's file into a folder of theirs: under that name it is their link too, and a make and a
// registration through it are refused. Under its own name, in root's folder, it is followed as ever.
TEST_F(RootThroughLinksTest, ASecondNameOfRootsLinkInAUsersFolderIsTheirLink) {
    const std::string rootOnly = top + "/root-only";
    const std::string etc = top + "/etc";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(etc, 0755) && Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"registry.txt", ""}, {"secret.xml", "secret"}}};
    kept.Restore();
    ASSERT_TRUE(Link(rootOnly + "/secret.xml", etc + "/out.xml", 0, 0));
    ASSERT_TRUE(Link(rootOnly + "/registry.txt", etc + "/registry.txt", 0, 0));
    // What the user could do where the system lets them; root does it for them here.
    ASSERT_EQ(::link((etc + "/out.xml").c_str(), (home + "/out.xml").c_str()), 0);
    ASSERT_EQ(::link((etc + "/registry.txt").c_str(), (home + "/registry.txt").c_str()), 0);
    const ToolRun make = Zelto(MakeInto(home + "/out.xml"));
    EXPECT_EQ(make.status, 1) << make.output;
    EXPECT_NE(make.output.find("error: " + home + "/out.xml: cannot be written: " +
                               Through(home + "/out.xml", uid) + "write " + rootOnly + "/secret.xml"),
              std::string::npos)
        << make.output;
    const ToolRun registration = Zelto("register " + kModule, "ZELTO_REGISTRY='" + home + "/registry.txt'");
    EXPECT_EQ(registration.status, 1) << registration.output;
    EXPECT_NE(registration.output.find(Through(home + "/registry.txt", uid) + "write " + rootOnly +
                                       "/registry.txt"),
              std::string::npos)
        << registration.output;
    EXPECT_TRUE(kept.Intact()) << "root's files are left as they were";
    const ToolRun roots = Zelto(MakeInto(etc + "/out.xml"));
    EXPECT_EQ(roots.status, 0) << roots.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(rootOnly + "/secret.xml")), "");
}

// The links of /proc lead where the system's do, not where their text says: another process's pipe is
// written into, and a file in another mount namespace (a container's) is replaced there, not the file of
// the same name outside it. A user's process's link is that user's: root may not write through it what
// the user may only read, whether root names it or the user's own link leads to it.
TEST_F(RootThroughLinksTest, ProcsLinksLeadWhereTheSystemsDo) {
    // Another process's pipe: this test's own, read while the tool writes.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    const ToolRun piped =
        Zelto(MakeInto("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(pipe[1])));
    ::close(pipe[1]);
    reader.join();
    ::close(pipe[0]);
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(xtl_check::Faults(received), "") << piped.output;

    // A file in another mount namespace, through its process's root.
    if (OwnMountsWork()) {
        const std::string srv = top + "/srv";
        ASSERT_TRUE(Folder(srv, 0755) && File(srv + "/out.xml", "the host's", 0644));
        WaitingProcess container([&] {
            const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                 ::mount("zt", srv.c_str(), "tmpfs", 0, "size=1m") == 0 &&
                                 File(srv + "/out.xml", "the container's", 0644);
            return mounted ? 0 : -1;
        });
        ASSERT_TRUE(container.Started());
        const std::string inside = "/proc/" + std::to_string(container.Pid()) + "/root" + srv;
        const ToolRun r = Zelto(MakeInto(inside + "/out.xml"));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(xtl_check::Faults(ReadFile(inside + "/out.xml")), "") << r.output;
        EXPECT_EQ(FolderNames(inside), std::vector<std::string>{"out.xml"}) << "no temporary file stays";
        EXPECT_EQ(ReadFile(srv + "/out.xml"), "the host's");
    }

    // A process of the user's that holds a file of root's open for reading.
    const std::string etc = top + "/etc";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(etc, 0755) && Folder(home, 0755, uid, gid));
    ASSERT_TRUE(File(etc + "/notes.xml", "root's", 0644));
    WaitingProcess users([&] {
        if (!BecomeUser(uid, gid)) {
            return -1;
        }
        const int fd = ::open((etc + "/notes.xml").c_str(), O_RDONLY);
        return fd >= 0 ? ::dup2(fd, 100) : -1;
    });
    ASSERT_TRUE(users.Started());
    const std::string held = "/proc/" + std::to_string(users.Pid()) + "/fd/100";
    ASSERT_TRUE(Link(held, home + "/notes.xml", uid, gid));
    for (const std::string& name : {held, home + "/notes.xml"}) {
        SCOPED_TRACE(name);
        const ToolRun r = Zelto(MakeInto(name));
        EXPECT_EQ(r.status, 1) << r.output;
        // A process that made itself undumpable keeps its folder from its user too: that may be said.
        EXPECT_NE(r.output.find("error: " + name + ": cannot be written: " + Through(name, uid) + "write " +
                                etc + "/notes.xml"),
                  std::string::npos)
            << r.output;
    }
    EXPECT_EQ(ReadFile(etc + "/notes.xml"), "root's");
    EXPECT_EQ(FolderNames(etc), std::vector<std::string>{"notes.xml"});
}

// A registration refused for where another user's link leads says so, even where the file it leads to
// cannot be read as a registry: the refusal comes first, as the change meets it.
TEST_F(RootThroughLinksTest, ARefusedRegistrationSaysWhyWhateverTheFileHolds) {
    const std::string roots = top + "/roots";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(roots, 0700) && Folder(home, 0755, uid, gid));
    ASSERT_TRUE(File(roots + "/registry.txt", "not a registry\n", 0600));
    ASSERT_TRUE(Link(roots, home + "/lnk", uid, gid));
    const ToolRun r = Zelto("register " + kModule, "ZELTO_REGISTRY='" + home + "/lnk/registry.txt'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("E_ACCESSDENIED"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n" + home + "/lnk/registry.txt: " + Through(home + "/lnk", uid) + "write " +
                            roots + "/registry.txt (they may not enter " + roots + ")\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(roots + "/registry.txt"), "not a registry\n");
}

// A registry name through a link to a folder not made yet (a dotfiles layout before its first use) leads
// nowhere: as root with the user's HOME, and as the user, the change is refused with ERROR_PATH_NOT_FOUND,
// saying which link leads nowhere, and nothing is made where it points.
TEST_F(RootThroughLinksTest, ARegistryNameThroughALinkToAFolderNotMadeYetLeadsNowhere) {
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(home + "/.config", 0755, uid, gid) && Folder(home + "/dotfiles", 0755, uid, gid) &&
                Folder(home, 0755, uid, gid));
    ASSERT_TRUE(Link("../dotfiles/zelto", home + "/.config/zelto", uid, gid));
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "as root" : "as the user");
        const ToolRun r = Zelto("register " + kModule, WithHome(home), -1, !asRoot);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("ERROR_PATH_NOT_FOUND"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\n" + home + "/.config/zelto/registry.txt: " + home +
                                "/.config/zelto is a symbolic link to a folder that does not exist\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(FolderNames(home + "/dotfiles"), std::vector<std::string>{});
    }
}

// Where root's own set-up keeps the question from being asked, the link is followed as it always was and
// a warning names it and its owner: here a link of the user's whose text cannot be read (an input/output
// error of root's file system), for a save over a file, a new file, and a registration; each is written.
TEST_F(RootThroughLinksTest, WhatCannotBeAskedIsSaidNamingTheLink) {
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(home + "/real", 0755, uid, gid) && Folder(home, 0755, uid, gid));
    ASSERT_TRUE(File(home + "/real/mine.xml", "mine", 0644, uid, gid));
    ASSERT_TRUE(File(home + "/real/registry.txt", "", 0644, uid, gid));
    ASSERT_TRUE(Link("real/mine.xml", home + "/out.xml", uid, gid) && Link("real", home + "/dir", uid, gid) &&
                Link("real/registry.txt", home + "/registry.txt", uid, gid));
    const std::string rules = "readlinkat@" + home + "/out.xml=EIO;readlinkat@" + home +
                              "/dir=EIO;readlinkat@" + home + "/registry.txt=EIO";
    const struct {
        const char* what;
        std::string args;
        std::string env;
        std::string link;
        std::string written;
    } runs[] = {
        {"a save over a file", MakeInto(home + "/out.xml"), "", home + "/out.xml", home + "/real/mine.xml"},
        {"a new file", MakeInto(home + "/dir/new.xml"), "", home + "/dir", home + "/real/new.xml"},
        {"a registration", "register " + kModule, "ZELTO_REGISTRY='" + home + "/registry.txt'",
         home + "/registry.txt", home + "/real/registry.txt"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const ToolRun r = Zelto(run.args, run.env + " " + FailingCalls(rules));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(
            r.output.find("whether " + Named(uid) + ", whose symbolic link " + run.link +
                          " is on its way, may write it cannot be told (its way cannot be followed to its "
                          "end: Input/output error)"),
            std::string::npos)
            << r.output;
        EXPECT_NE(ReadFile(run.written), "");
    }
    EXPECT_EQ(xtl_check::Faults(ReadFile(home + "/real/mine.xml")), "");
    EXPECT_NE(ReadFile(home + "/real/registry.txt").find("K79001_TestStyle"), std::string::npos);
}

} // namespace
