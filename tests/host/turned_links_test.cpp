// Root's saves and registry changes through a link of another user that turns while root works: the tool
// is stopped at a chosen call between root's check and what it writes (a pause of the fault library), the
// link is turned, and the tool is let go. What is written goes into the folder checked, or the change looks
// again from the start; a folder of root's the link turns to is left as it was, and a change leaves nothing
// of its own behind, wherever it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/call_pause.h"
#include "tests/common/folder_names.h"
#include "tests/common/xtl_check.h"
#include "tests/host/zelto_runs.h"

namespace {

using namespace zelto_test;

// The names in a folder, or none when it is gone.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec) ? FolderNames(folder) : std::vector<std::string>{};
}

// What root's files hold: a comment, which reads as an empty registry too.
const std::string kRoots = "; root's\n";

bool Registered(const std::string& registry) {
    return ReadFile(registry).find("K79001_TestStyle") != std::string::npos;
}

class TurnedLinksTest : public RootThroughLinksTest {
protected:
    // One case's place: the user's home with two folders of theirs, a and b, and their link lnk to a;
    // beside it, a folder of root's only root may enter, holding a file of root's of each name the case
    // writes. The links lnk is turned into are made beforehand, so that turning it is one rename.
    struct Place {
        std::string dir, home, a, b, roots;
        std::string Lnk() const { return home + "/lnk"; }
        // Turns lnk to lead to roots or to b.
        bool Turn(const std::string& to) const {
            return std::rename((home + (to == roots ? "/.to-roots" : "/.to-b")).c_str(), Lnk().c_str()) == 0;
        }
    };
    Place MakePlace(const std::vector<std::string>& rootsFiles) {
        Place p;
        const std::string dir = top + "/" + std::to_string(places_++);
        p.dir = dir;
        p.home = dir + "/home";
        p.a = p.home + "/a";
        p.b = p.home + "/b";
        p.roots = dir + "/roots";
        EXPECT_TRUE(Folder(p.a, 0755, uid, gid) && Folder(p.b, 0755, uid, gid) &&
                    Folder(p.home, 0755, uid, gid) && Folder(p.roots, 0700) && Folder(dir, 0755));
        EXPECT_TRUE(Link(p.a, p.Lnk(), uid, gid) && Link(p.roots, p.home + "/.to-roots", uid, gid) &&
                    Link(p.b, p.home + "/.to-b", uid, gid));
        for (const std::string& name : rootsFiles) {
            EXPECT_TRUE(File(p.roots + "/" + name, kRoots, 0600));
        }
        return p;
    }
    // Root's folder as the place made it.
    static Kept RootsOf(const Place& p, const std::vector<std::string>& files) {
        Kept kept{p.roots, {}};
        for (const std::string& name : files) {
            kept.files.emplace_back(name, kRoots);
        }
        return kept;
    }

    // The pipes of a pause, in a folder of the test's own; one for each run.
    std::unique_ptr<CallPause> NewPause() {
        auto pause = std::make_unique<CallPause>(registry.Dir() + "/pause" + std::to_string(pauses_++));
        EXPECT_TRUE(pause->Made());
        return pause;
    }
    // Starts the tool as root, stopped at the first call rules' pause matches: `limit` goes before it in
    // the shell (a ulimit), env into its environment.
    static RunningTool StartStopped(const CallPause& pause, const std::string& rules, const std::string& args,
                                    const std::string& env = {}, const std::string& limit = {}) {
        return StartShell(limit + "exec env " + env + " " + FailingCalls(rules) + " " + pause.Variable() +
                          " " + kZelto + " " + args);
    }
    // Waits until the tool stops at a call named as expected: the call, then its whole name, or the start
    // of it.
    static ::testing::AssertionResult StopsAt(CallPause& pause, RunningTool& tool, const std::string& call,
                                              bool whole = false) {
        const std::string line = pause.Reached(tool.output, &tool.text);
        if (whole ? line == call : line.rfind(call, 0) == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the tool did not stop at " << call << " but "
               << (line.empty() ? "ended, saying:\n" + tool.text : "at " + line);
    }

    static std::string RegisterWith(const std::string& registryName) {
        return "ZELTO_REGISTRY='" + registryName + "'";
    }

private:
    int places_ = 0;
    int pauses_ = 0;
};

// A link turned between root's check and the write leads nothing elsewhere: the user turns their link to
// their folder a into a folder of root's once the save's check is done, before the save opens the folder
// (which the check handed on), while it makes its temporary file there, or just before it renames that into
// place. The timeline, its temporary file and the rename land in a, the folder checked; for a
// registration, the lock file and the registry too. Root's folder, which holds files of the same names,
// gets nothing and loses nothing.
TEST_F(TurnedLinksTest, WhatIsWrittenLandsInTheFolderCheckedWhereverTheLinkTurns) {
    enum Stop { AtTheFolder, AtTheTemporaryFile, AtTheRename };
    const struct {
        const char* what;
        std::string name; // what is written in a
        bool exists;      // a file of the user's by that name is there before
        Stop stop;
        bool registration;
    } cases[] = {
        {"a make over the user's file, turned as the save opens the folder", "out.xml", true, AtTheFolder,
         false},
        {"a make over the user's file, turned at its temporary file", "out.xml", true, AtTheTemporaryFile,
         false},
        {"a make over the user's file, turned at its rename", "out.xml", true, AtTheRename, false},
        {"a new timeline, turned as the save opens the folder", "out.xml", false, AtTheFolder, false},
        {"a new timeline, turned at its temporary file", "out.xml", false, AtTheTemporaryFile, false},
        {"a new timeline, turned at its rename", "out.xml", false, AtTheRename, false},
        {"a registration, turned at the registry's rename", "registry.txt", true, AtTheRename, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place p = MakePlace({c.name});
        const Kept roots = RootsOf(p, {c.name});
        if (c.exists) {
            ASSERT_TRUE(File(p.a + "/" + c.name, "", 0644, uid, gid));
        }
        // The call stopped, and the start of the whole name it is given: the folder as "a/.", which only the
        // save's own opening of the folder is.
        const std::string call = c.stop == AtTheRename ? "renameat" : "openat";
        const std::string prefix = c.stop == AtTheFolder ? p.a + "/." : p.a + "/." + c.name + ".";
        auto pause = NewPause();
        RunningTool tool =
            c.registration
                ? StartStopped(*pause, call + "@" + prefix + "=pause", "register " + kModule,
                               RegisterWith(p.Lnk() + "/registry.txt"))
                : StartStopped(*pause, call + "@" + prefix + "=pause", MakeInto(p.Lnk() + "/out.xml"));
        EXPECT_TRUE(StopsAt(*pause, tool, call + " " + prefix, c.stop == AtTheFolder));
        EXPECT_TRUE(p.Turn(p.roots));
        pause->Go();
        const ToolRun r = FinishZelto(tool);
        EXPECT_EQ(r.status, 0) << r.output;
        if (c.registration) {
            EXPECT_TRUE(Registered(p.a + "/registry.txt"));
            EXPECT_EQ(NamesIn(p.a), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
        } else {
            EXPECT_EQ(xtl_check::Faults(ReadFile(p.a + "/out.xml")), "");
            EXPECT_EQ(NamesIn(p.a), std::vector<std::string>{"out.xml"}) << "no temporary file left";
        }
        EXPECT_TRUE(roots.Intact()) << "root's folder changed:\n" << r.output;
    }
}

// The folders of a new registry are made only from the folder checked: the user turns their link the moment
// before the change makes the registry's first folder. The change then looks again from the start and
// checks what the link leads to now: a folder of root's refuses it, naming the link, with nothing made
// there; another folder of the user's takes the new registry.
TEST_F(TurnedLinksTest, ALinkTurnedAsANewRegistrysFolderIsMadeIsLookedAtAgain) {
    for (const bool toRoots : {true, false}) {
        SCOPED_TRACE(toRoots ? "turned to a folder of root's" : "turned to another folder of the user's");
        const Place p = MakePlace({"registry.txt"});
        const Kept roots = RootsOf(p, {"registry.txt"});
        auto pause = NewPause();
        // Any folder made below the case's place, wherever: the first is the one the change makes first.
        RunningTool tool = StartStopped(*pause, "mkdirat@" + p.dir + "=pause", "register " + kModule,
                                        RegisterWith(p.Lnk() + "/new/registry.txt"));
        EXPECT_TRUE(StopsAt(*pause, tool, "mkdirat " + p.a + "/new"));
        EXPECT_TRUE(p.Turn(toRoots ? p.roots : p.b));
        pause->Go();
        const ToolRun r = FinishZelto(tool);
        if (toRoots) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(Through(p.Lnk(), uid) + "make files in " + p.roots), std::string::npos)
                << r.output;
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(Registered(p.b + "/new/registry.txt")) << r.output;
        }
        EXPECT_TRUE(roots.Intact()) << "root's folder changed:\n" << r.output;
    }
}

// A folder put in the place of one the change just made is not written into: between the making of a new
// registry's folder and its opening, a folder of root's that the user could rename (one an earlier sudo
// left in their folder) is renamed over it. The change looks again, finds that folder on the registry's way
// and refuses; the folder keeps its owner, its mode and what it held, and gains nothing.
TEST_F(TurnedLinksTest, AFolderPutInPlaceOfOneTheChangeMadeIsNotWrittenInto) {
    const Place p = MakePlace({});
    const std::string earlier = p.a + "/.earlier";
    ASSERT_TRUE(Folder(earlier, 0700));
    ASSERT_TRUE(File(earlier + "/notes", "root's", 0600));
    auto pause = NewPause();
    RunningTool tool = StartStopped(*pause, "openat@" + p.a + "/new=pause", "register " + kModule,
                                    RegisterWith(p.Lnk() + "/new/registry.txt"));
    EXPECT_TRUE(StopsAt(*pause, tool, "openat " + p.a + "/new"));
    EXPECT_TRUE(std::filesystem::is_directory(p.a + "/new")) << "stopped once the folder was made";
    EXPECT_EQ(std::rename(earlier.c_str(), (p.a + "/new").c_str()), 0);
    pause->Go();
    const ToolRun r = FinishZelto(tool);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(Through(p.Lnk(), uid) + "make files in " + p.a + "/new"), std::string::npos)
        << r.output;
    struct stat st {};
    ASSERT_EQ(::stat((p.a + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "root's folder was given to the user";
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(NamesIn(p.a + "/new"), std::vector<std::string>{"notes"});
    EXPECT_EQ(ReadFile(p.a + "/new/notes"), "root's");
    EXPECT_EQ(NamesIn(p.a), std::vector<std::string>{"new"});
}

// A change that fails (a limit on the size of files) takes away only what it made, while it is still what
// it made: stopped as it makes the new registry's temporary file, the folder it made is moved away and a
// folder of the user's put in its place, or its lock file is removed and another change's made under its
// name. The user's folder and the other lock file stay; the change's own lock file goes from the folder it
// made, wherever that is now.
TEST_F(TurnedLinksTest, AFailedChangeLeavesWhatWasPutInPlaceOfWhatItMade) {
    const struct {
        const char* what;
        bool folder; // the folder replaced, else the lock file
    } cases[] = {
        {"a folder of the user's in place of the folder made", true},
        {"another change's lock file in place of the lock file made", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place p = MakePlace({});
        const std::string made = p.a + "/new";
        const std::string mine = p.a + "/mine";
        ASSERT_TRUE(Folder(mine, 0755, uid, gid));
        auto pause = NewPause();
        RunningTool tool =
            StartStopped(*pause, "openat@" + made + "/.registry.txt.=pause", "register " + kModule,
                         RegisterWith(p.Lnk() + "/new/registry.txt"), "ulimit -f 0 && ");
        EXPECT_TRUE(StopsAt(*pause, tool, "openat " + made + "/.registry.txt."));
        struct stat put {};
        if (c.folder) {
            EXPECT_EQ(std::rename(made.c_str(), (p.a + "/moved").c_str()), 0);
            EXPECT_EQ(std::rename(mine.c_str(), made.c_str()), 0);
            EXPECT_EQ(::stat(made.c_str(), &put), 0);
        } else {
            const std::string lock = made + "/registry.txt.lock";
            EXPECT_EQ(::unlink(lock.c_str()), 0);
            EXPECT_TRUE(File(lock, "", 0600, uid, gid));
            EXPECT_EQ(::stat(lock.c_str(), &put), 0);
        }
        pause->Go();
        const ToolRun r = FinishZelto(tool);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("ERROR_FILE_TOO_LARGE"), std::string::npos) << r.output;
        struct stat now {};
        if (c.folder) {
            EXPECT_EQ(NamesIn(p.a), (std::vector<std::string>{"moved", "new"}));
            EXPECT_EQ(NamesIn(p.a + "/moved"), std::vector<std::string>{})
                << "the change's own lock file goes";
            ASSERT_EQ(::stat(made.c_str(), &now), 0) << "the user's folder is gone";
        } else {
            EXPECT_EQ(NamesIn(p.a), (std::vector<std::string>{"mine", "new"}));
            EXPECT_EQ(NamesIn(made), std::vector<std::string>{"registry.txt.lock"});
            ASSERT_EQ(::stat((made + "/registry.txt.lock").c_str(), &now), 0)
                << "the other lock file is gone";
        }
        EXPECT_TRUE(now.st_dev == put.st_dev && now.st_ino == put.st_ino) << "not the one put there";
    }
}

// Two registrations of a new registry at once: the first makes its folder and fails (a limit on the size of
// files), taking the folder away again; the second, which found that folder and stopped before it opened
// the lock file in it, finds it gone, looks again, makes its own and registers.
TEST_F(TurnedLinksTest, AChangeWhoseNewFolderAnotherChangesUndoRemovedStartsOver) {
    const std::string folder = top + "/config";
    ASSERT_TRUE(Folder(folder, 0755));
    const std::string made = folder + "/new";
    const std::string env = RegisterWith(made + "/registry.txt");
    auto failing = NewPause();
    auto waiting = NewPause();
    RunningTool first = StartStopped(*failing, "openat@" + made + "/.registry.txt.=pause",
                                     "register " + kModule, env, "ulimit -f 0 && ");
    EXPECT_TRUE(StopsAt(*failing, first, "openat " + made + "/.registry.txt."));
    RunningTool second =
        StartStopped(*waiting, "openat@" + made + "/registry.txt.lock=pause", "register " + kModule, env);
    EXPECT_TRUE(StopsAt(*waiting, second, "openat " + made + "/registry.txt.lock"));
    failing->Go();
    const ToolRun failed = FinishZelto(first);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("ERROR_FILE_TOO_LARGE"), std::string::npos) << failed.output;
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{}) << "the failed change took its folder away";
    waiting->Go();
    const ToolRun registered = FinishZelto(second);
    EXPECT_EQ(registered.status, 0) << registered.output;
    EXPECT_TRUE(Registered(made + "/registry.txt"));
    EXPECT_EQ(NamesIn(made), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
}

// A change that starts over takes away what its earlier round made: once it holds the lock (stopped as it
// makes the registry's temporary file), the user turns the link its registry's name passes through. The
// lock file's name no longer leads to its lock, so the change starts over where the link leads now: a
// folder of root's refuses it; another folder of the user's takes the registry. Either way the lock file it
// made in the folder it left, and the folder it made there for a new registry, are gone; the registry of
// the user's that was there is as it was.
TEST_F(TurnedLinksTest, AChangeThatStartsOverTakesAwayWhatItsEarlierRoundMade) {
    for (const bool existing : {true, false}) {
        for (const bool toRoots : {true, false}) {
            SCOPED_TRACE(std::string(existing ? "a registry of the user's" : "a new registry") +
                         (toRoots ? ", the link turned to a folder of root's"
                                  : ", the link turned to another folder of the user's"));
            const Place p = MakePlace({"registry.txt"});
            const Kept roots = RootsOf(p, {"registry.txt"});
            const std::string name = existing ? "/registry.txt" : "/new/registry.txt";
            if (existing) {
                ASSERT_TRUE(File(p.a + name, "", 0644, uid, gid));
                ASSERT_TRUE(File(p.b + name, "", 0644, uid, gid));
            }
            const std::string temporary = p.a + (existing ? "" : "/new") + "/.registry.txt.";
            auto pause = NewPause();
            RunningTool tool = StartStopped(*pause, "openat@" + temporary + "=pause", "register " + kModule,
                                            RegisterWith(p.Lnk() + name));
            EXPECT_TRUE(StopsAt(*pause, tool, "openat " + temporary));
            EXPECT_TRUE(p.Turn(toRoots ? p.roots : p.b));
            pause->Go();
            const ToolRun r = FinishZelto(tool);
            if (toRoots) {
                EXPECT_EQ(r.status, 1) << r.output;
                EXPECT_NE(r.output.find(Through(p.Lnk(), uid)), std::string::npos) << r.output;
            } else {
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_TRUE(Registered(p.b + name)) << r.output;
            }
            EXPECT_EQ(NamesIn(p.a),
                      existing ? std::vector<std::string>{"registry.txt"} : std::vector<std::string>{})
                << "the earlier round's lock file or folder left behind";
            if (existing) {
                EXPECT_EQ(ReadFile(p.a + name), "");
            }
            EXPECT_TRUE(roots.Intact()) << "root's folder changed:\n" << r.output;
        }
    }
}

} // namespace
