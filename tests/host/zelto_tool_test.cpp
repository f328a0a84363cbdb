// The zelto command run as a process, as a user runs it: its arguments, its error paths, and a whole
// production with a registered style module.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/tools/cancel_watch.h"
#include "platform/registry/registry.h"
#include "tests/common/access_control.h"
#include "tests/common/child_process.h"
#include "tests/common/file_system.h"
#include "tests/common/folder_names.h"
#include "tests/common/xtl_check.h"
#include "tests/host/zelto_runs.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

using namespace zelto_test;

TEST_F(ZeltoToolTest, ArgumentsAndErrorsBeforeAnyStyleIsLoaded) {
    const std::string badProject =
        Write("bad.json", R"({"items": [{"type": "video"}], "music": {"tracks": []}})");
    const std::string brokenJson = Write("broken.json", "{\"items\": [");
    const std::string needsFile =
        "error: --title and --credits need an output file (-o FILE): their timelines "
        "are saved beside the production's\n";
    struct Case {
        const char* name;
        std::string args;
        bool succeeds;
        std::string expected;
    };
    const Case cases[] = {
        {"no subcommand", "", false, "subcommand"},
        {"unknown command", "frobnicate", false,
         "error: unknown command: frobnicate\nRun with --help for more information.\n"},
        {"make without a style", "make " + kExample, false, "--style"},
        {"missing project", "make /nonexistent/p.json --style A.B", false,
         "error: /nonexistent/p.json: cannot be read"},
        {"bad project", "make '" + badProject + "' --style A.B", false, "items[0]"},
        {"broken json", "make '" + brokenJson + "' --style A.B", false, "error: "},
        {"unknown ProgID", "make " + kExample + " --style No.Such.Style", false,
         "error: unknown style: No.Such.Style (zelto styles lists the installed ones)\n"},
        {"unregistered class", "make " + kExample + " --style '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'",
         false, "REGDB_E_CLASSNOTREG"},
        {"bad locale", "make " + kExample + " --style A.B --locale nine", false, "--locale"},
        // -o - and -o "" name standard output, beside which no file can lie.
        {"title without output", "make " + kExample + " --style A.B --title", false, needsFile},
        {"credits to stdout", "make " + kExample + " --style A.B --credits Thanks -o -", false, needsFile},
        {"title to an empty name", "make " + kExample + " --style A.B --title -o ''", false, needsFile},
        {"no styles", "styles", true, "No styles are installed"},
        {"missing module", "register /nonexistent/K7.so", false, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Zelto(c.args);
        EXPECT_EQ(r.status == 0, c.succeeds) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    }
    // An unknown command is a command line that cannot be understood, as a missing one is.
    EXPECT_EQ(Zelto("frobnicate").status, Zelto("").status);
    EXPECT_GT(Zelto("frobnicate").status, 1);
}

// A module file that is no library, or one cut short (as by a copy that stopped), is refused with what
// that means, and never ends the tool.
TEST_F(ZeltoToolTest, ModulesThatCannotBeLoadedAreSaidSo) {
    std::ifstream in(ZT_TEST_STYLE_MODULE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = Write("cut.so", bytes.substr(0, 8192));
    const std::string text = Write("text.so", "not a library\n");
    for (const std::string& module : {cut, text}) {
        ToolRun r = Zelto("register '" + module + "'");
        EXPECT_EQ(r.signal, 0) << module;
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("error: " + module + ": CO_E_DLLNOTFOUND (the module could not be loaded"),
                  std::string::npos)
            << r.output;
    }
}

// A locale that is no number is a command line that cannot be understood, whatever its form: the status
// says so (not the 1 of a failed call).
TEST_F(ZeltoToolTest, LocalesThatAreNoNumbersAreCommandLineErrors) {
    for (const char* locale : {"nine", "-1", "0x", "1033x", "99999999999", "0x100000000"}) {
        SCOPED_TRACE(locale);
        for (const std::string& command :
             {std::string("styles"), "make " + kExample + " --style K79001_TestStyle.TestStyle"}) {
            ToolRun r = Zelto(command + " --locale '" + locale + "'");
            EXPECT_GT(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("--locale: not a locale number: " + std::string(locale)),
                      std::string::npos)
                << r.output;
        }
    }
}

TEST_F(ZeltoToolTest, DamagedRegistryIsReported) {
    registry.Write("[HKEY_CLASSES_ROOT\\CLSID\nthis is not a registry\n");
    for (const std::string& args :
         {std::string("styles"), "register " + kModule, "make " + kExample + " -s A.B"}) {
        ToolRun r = Zelto(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.output.find(registry.Path()), std::string::npos) << args << "\n" << r.output;
    }
}

// A lock file that is not a regular file stops changes, and says so, but nothing that only reads.
TEST_F(ZeltoToolTest, ABadLockFileStopsRegistrationOnlyAndIsNamed) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string lock = registry.Path() + ".lock";
    std::error_code ignored;
    std::filesystem::remove(lock, ignored);
    ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
    for (const char* command : {"register ", "unregister "}) {
        ToolRun r = Zelto(command + kModule);
        EXPECT_NE(r.status, 0) << command;
        EXPECT_NE(r.output.find(lock + ": is a folder, not a file"), std::string::npos) << command << "\n"
                                                                                        << r.output;
    }
    ToolRun listed = Zelto("styles");
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("internal name:"), std::string::npos) << listed.output;
}

TEST_F(ZeltoToolTest, RegisteredStyleIsListedAndMakesAProduction) {
    ToolRun reg = Zelto("register " + kModule);
    ASSERT_EQ(reg.status, 0) << reg.output;

    ToolRun list = Zelto("styles --locale 0x407");
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("79001  Test: Mittel"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("K79001_TestStyle.TestStyle"), std::string::npos) << list.output;
    // The sample picture and movie are not shipped.
    EXPECT_NE(list.output.find("K79001_TestStyle/K79001_TestStyle.bmp (not installed)\n"), std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("K79001_TestStyle/K79001_TestStyle.wmv (not installed)\n"), std::string::npos)
        << list.output;

    for (const char* preview : {"", " --preview"}) {
        SCOPED_TRACE(preview);
        const std::string out = registry.Dir() + "/out.xml";
        ToolRun make =
            Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle -o '" + out + "'" + preview);
        EXPECT_EQ(make.status, 0) << make.output;
        EXPECT_NE(make.output.find("100%"), std::string::npos) << make.output;
        const std::string xml = ReadFile(out);
        EXPECT_EQ(xml.rfind("<timeline", 0), 0u) << xml;
        EXPECT_EQ(xtl_check::Faults(xml), "") << xml;
    }

    ToolRun byClsid = Zelto("make " + kExample + " --style '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'");
    EXPECT_EQ(byClsid.status, 0) << byClsid.output;
    EXPECT_NE(byClsid.output.find("<timeline"), std::string::npos) << byClsid.output;

    ToolRun unreg = Zelto("unregister " + kModule);
    EXPECT_EQ(unreg.status, 0) << unreg.output;
    EXPECT_NE(Zelto("styles").output.find("No styles are installed"), std::string::npos);
}

TEST_F(ZeltoToolTest, FailedAndCancelledConstructionsExitWithTheirResult) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";

    ToolRun failed = Zelto(make, "ZT_TEST_STYLE_THROW=1");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("error: E_UNEXPECTED"), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.find("<timeline"), std::string::npos);

    // Progress reports out of range are drawn within the bar.
    ToolRun odd = Zelto(make, "ZT_TEST_STYLE_ODD_PROGRESS=1");
    EXPECT_EQ(odd.signal, 0);
    EXPECT_EQ(odd.status, 0) << odd.output;
    EXPECT_NE(odd.output.find("<timeline"), std::string::npos);
    EXPECT_EQ(odd.output.find("250%"), std::string::npos) << odd.output;

    // The style's stage raises SIGINT as a user's Ctrl-C would; the host answers with a cancel request.
    ToolRun cancelled = Zelto(make, "ZT_TEST_STYLE_INTERRUPT=cuts");
    EXPECT_EQ(cancelled.signal, SIGINT) << cancelled.output;
    EXPECT_NE(cancelled.output.find("cancelled (S_FALSE)"), std::string::npos) << cancelled.output;
}

// The example asks for 60 s, which the style allows: that is the length printed, not the default.
// Styles are listed by number, not in the order of their class identifiers. What went wrong is said in
// words, with the failing call's result last.
TEST_F(ZeltoToolTest, MessagesSayWhatHappened) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    // Class identifiers 097D..., DA32..., 1373...: their order is not the numbers'.
    for (const char* name : {"K73006_Orvo3_VFast", "K73001_Orvo3_VSlow", "K73004_Orvo3_MFast"}) {
        ASSERT_EQ(Zelto("register '" ZT_STYLES_DIR "/" + std::string(name) + ".so'").status, 0) << name;
    }
    ToolRun list = Zelto("styles");
    ASSERT_EQ(list.status, 0) << list.output;
    std::vector<int> numbers;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            numbers.push_back(std::stoi(line));
        }
    }
    EXPECT_EQ(numbers, (std::vector<int>{73001, 73004, 73006, 79001})) << list.output;

    const std::string make = " --style K79001_TestStyle.TestStyle";
    ToolRun example = Zelto("make " + kExample + make);
    EXPECT_EQ(example.status, 0) << example.output;
    EXPECT_NE(example.output.find("length 60.0 s (from "), std::string::npos) << example.output;

    nlohmann::json project = nlohmann::json::parse(ReadFile(ZT_EXAMPLES_DIR "/holiday/project.json"));
    nlohmann::json nothingToShow = project;
    nothingToShow["items"] = nlohmann::json::array();
    const std::string noItems = Write("no_items.json", nothingToShow.dump());
    project["music"]["tracks"] = nlohmann::json::array();
    const std::string noMusic = Write("no_music.json", project.dump());
    // A registry the user may not read: root's own, mode 0600.
    UserScratch scratch(registry.Path());
    ASSERT_TRUE(scratch.Made());
    ASSERT_EQ(::chmod((scratch.dir + "/registry.txt").c_str(), 0600), 0);
    const std::string unreadable =
        "error: the registry file cannot be read: " + scratch.dir + "/registry.txt: permission denied\n";
    struct Case {
        const char* name;
        std::string args;
        std::string env;
        std::string expected;
        std::string shell = {}; // run before the tool, in its shell
        bool asUser = false;
    } cases[] = {
        {"no music", "make '" + noMusic + "'" + make, "",
         "error: the project has no music: a production is cut to music; add a track to music.tracks "
         "(E_UNEXPECTED)\n"},
        {"a class that is no style", "make " + kExample + " --style '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002}'",
         "", "error: {0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002}: the class is no style (E_NOINTERFACE)\n"},
        {"no videos or photos", "make '" + noItems + "'" + make, "",
         "error: the project has no videos or photos: a production shows them; add one (E_UNEXPECTED)\n"},
        {"unusable temporary folder", "make " + kExample + make, "TMPDIR=/nonexistent/zt-tmp",
         "error: the temporary folder /nonexistent/zt-tmp/zelto-" + std::to_string(::geteuid()) +
             " cannot be used for the placement tables: set TMPDIR to a folder of yours with free space "
             "(E_OUTOFMEMORY)\n"},
        {"placement tables past the limit on the size of files", "make " + kExample + make,
         "TMPDIR='" + registry.Dir() + "'",
         "error: the placement tables cannot be kept in " + registry.Dir() + "/zelto-" +
             std::to_string(::geteuid()) +
             ": file too large: raise the limit on the size of files (ulimit -f) (ERROR_FILE_TOO_LARGE)\n",
         "ulimit -f 1 && "},
        {"a registry the user may not read, listing", "styles", scratch.Env(), unreadable, "", true},
        {"a registry the user may not read, making", "make " + kExample + make, scratch.Env(), unreadable, "",
         true},
        {"a registry the user may not read, registering", "register " + kModule, scratch.Env(),
         "the registry file cannot be read: " + scratch.dir + "/registry.txt: permission denied\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Shell(c.shell + "exec env " + c.env + " " + kZelto + " " + c.args, c.asUser);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("<timeline"), std::string::npos);
    }
}

// Ctrl-C at any moment before the output is complete cancels the make: the tool cleans up and ends by the
// signal, as a shell expects of a command it runs (a loop stops), and nothing is saved (an earlier file of
// that name stays as it was and no temporary file is left). The style presses Ctrl-C itself at the
// moment chosen.
TEST_F(ZeltoToolTest, CtrlCAtAnyMomentCancelsAndSavesNothing) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/out";
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/production.xml";
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";
    struct Case {
        const char* moment;
        const char* message;
    } cases[] = {
        {"initialize", "error: cancelled\n"},
        {"cuts", "error: cancelled (S_FALSE)\n"},
        {"format", "error: cancelled\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        std::ofstream(out) << "earlier";
        ToolRun r = Zelto(make + " -o '" + out + "'", std::string("ZT_TEST_STYLE_INTERRUPT=") + c.moment);
        EXPECT_EQ(r.signal, SIGINT) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(out), "earlier");
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"production.xml"});

        ToolRun toStdout = Zelto(make, std::string("ZT_TEST_STYLE_INTERRUPT=") + c.moment);
        EXPECT_EQ(toStdout.signal, SIGINT) << toStdout.output;
        EXPECT_EQ(toStdout.output.find("<timeline"), std::string::npos) << toStdout.output;
    }
    // Once the output is complete, Ctrl-C is too late: the command ends as it would have, and says so.
    ToolRun late = Zelto(make + " -o '" + out + "'", "ZT_TEST_STYLE_INTERRUPT=exit");
    EXPECT_EQ(late.signal, 0);
    EXPECT_EQ(late.status, 0) << late.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(out)), "");
    std::ofstream(out) << "earlier";

    // A second Ctrl-C ends the tool at once, by the signal, and nothing is saved either.
    ToolRun twice = Zelto(make + " -o '" + out + "'", "ZT_TEST_STYLE_INTERRUPT=twice");
    EXPECT_EQ(twice.signal, SIGINT) << twice.output;
    EXPECT_EQ(ReadFile(out), "earlier");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"production.xml"});
}

// A timeline file is replaced whole, in one step, and leaves nothing beside it; a write that fails is an
// error, on standard output too.
TEST_F(ZeltoToolTest, OutputIsWrittenWholeAndFailedWritesAreErrors) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/out";
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/production.xml";
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";
    std::ofstream(out) << "earlier";
    ToolRun saved = Zelto(make + " -o '" + out + "'");
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(out)), "");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"production.xml"});

    struct Case {
        const char* name;
        std::string args;
        std::string expected;
    } cases[] = {
        {"full disk behind standard output", make + " > /dev/full",
         "error: the timeline cannot be written to standard output: No space left on device\n"},
        {"listing into a full disk", "styles > /dev/full",
         "error: standard output cannot be written: No space left on device\n"},
        {"missing folder", make + " -o /nonexistent/zelto/p.xml",
         "error: /nonexistent/zelto/p.xml: cannot be written: no such folder\n"},
        {"a folder", make + " -o '" + folder + "'",
         "error: " + folder + ": cannot be written: it is a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Zelto(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    }
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"production.xml"});
}

// Each timeline waits under a temporary name beside it: a name as long as a file name can be is saved
// all the same.
TEST_F(ZeltoToolTest, LongestFileNamesAreSaved) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    // 243 + ".credits.xml" is the longest name a file can have here.
    const std::string base = registry.Dir() + "/" + std::string(243, 'n');
    ToolRun r = Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" +
                      base + ".xml'");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* suffix : {".xml", ".title.xml", ".credits.xml"}) {
        EXPECT_EQ(xtl_check::Faults(ReadFile(base + suffix)), "") << suffix;
    }
}

// With the title or the credits, the timelines are files side by side: a pipe (or a device) in the place
// of any of them is refused before anything is written, and stays what it was.
TEST_F(ZeltoToolTest, TimelinesSavedSideBySideAreNeverPutInPlaceOfAPipe) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits";
    struct Case {
        const char* name;
        const char* pipe;
        const char* output;
    } const cases[] = {
        {"the production", "trip.xml", "trip.xml"},
        {"the title", "trip.title.xml", "trip.xml"},
        {"the credits", "trip.credits.xml", "trip.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = registry.Dir() + "/out-" + c.pipe;
        std::filesystem::create_directory(folder);
        const std::string pipe = folder + "/" + c.pipe;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ToolRun r = Zelto(make + " -o '" + folder + "/" + c.output + "'");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("error: " + pipe + ": cannot be written: it is not a regular file\n"),
                  std::string::npos)
            << r.output;
        struct stat st {};
        EXPECT_EQ(::stat(pipe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{c.pipe});
    }
}

// Files named from outside that are pipes are never waited on: a photo that is a pipe is a photo that
// cannot be read (the production is made), a project or a module that is a pipe is refused at once.
TEST_F(ZeltoToolTest, PipesAreNeverWaitedOn) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/holiday";
    std::filesystem::create_directory(folder);
    for (const char* name : {"project.json", "lighthouse.png"}) {
        std::filesystem::copy_file(std::string(ZT_EXAMPLES_DIR "/holiday/") + name, folder + "/" + name);
    }
    ASSERT_EQ(::mkfifo((folder + "/beach.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe.so").c_str(), 0600), 0);
    const std::string make = " --style K79001_TestStyle.TestStyle";
    ToolRun photo = Zelto("make '" + folder + "/project.json'" + make + " -o '" + folder + "/out.xml'");
    EXPECT_EQ(photo.status, 0) << photo.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(folder + "/out.xml")), "");

    ToolRun project = Zelto("make '" + folder + "/pipe.json'" + make);
    EXPECT_EQ(project.status, 1) << project.output;
    EXPECT_NE(project.output.find("pipe.json: cannot be read: is a pipe, not a regular file"),
              std::string::npos)
        << project.output;
    ToolRun module = Zelto("register '" + folder + "/pipe.so'");
    EXPECT_EQ(module.status, 1) << module.output;
    EXPECT_NE(module.output.find("pipe.so: is a pipe, not a regular file"), std::string::npos)
        << module.output;
}

// A media file name with a character XML cannot hold is not saved as a broken file: the tool refuses and
// names the clip.
TEST_F(ZeltoToolTest, AFileNameTheTimelineCannotHoldIsRefusedNamingTheClip) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    nlohmann::json project = nlohmann::json::parse(ReadFile(ZT_EXAMPLES_DIR "/holiday/project.json"));
    for (auto& item : project["items"]) {
        if (item["type"] == "video") {
            item["file"] = "clip\x01" + item["file"].get<std::string>();
        }
    }
    const std::string path = Write("control.json", project.dump());
    const std::string out = registry.Dir() + "/control.xml";
    ToolRun r = Zelto("make '" + path + "' --style K79001_TestStyle.TestStyle -o '" + out + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(
        r.output.find("error: the timeline cannot be saved: clip \"" + registry.Dir() + "/clip<U+0001>"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("its file name holds U+0001, which a timeline file cannot hold "
                            "(ERROR_NO_UNICODE_TRANSLATION)\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Names are handed to the style and saved exactly as the project writes them, whatever the locale's
// character set: the timeline names the very files of the project.
TEST_F(ZeltoToolTest, NamesOutsideAsciiReachTheTimelineUnchanged) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    nlohmann::json project = nlohmann::json::parse(ReadFile(ZT_EXAMPLES_DIR "/holiday/project.json"));
    const std::string folder = registry.Dir() + "/Ferien Küste 日本";
    std::filesystem::create_directory(folder);
    const std::string clip = folder + "/Ankunft 到着 \xF0\x9F\x8C\x8A.mp4";
    const std::string photo = folder + "/Strand é.png";
    const std::string song = folder + "/Sommer ♫.mp3";
    std::filesystem::copy_file(ZT_EXAMPLES_DIR "/holiday/beach.png", photo);
    project["items"][0]["file"] = clip;
    project["items"][1]["file"] = photo;
    project["music"]["tracks"][0]["file"] = song;
    const std::string path = Write("names.json", project.dump());
    const std::string out = registry.Dir() + "/names.xml";
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ToolRun r = Zelto("make '" + path + "' --style K79001_TestStyle.TestStyle -o '" + out + "'",
                          std::string("LC_ALL=") + locale);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string xml = ReadFile(out);
        EXPECT_EQ(xtl_check::Faults(xml), "");
        for (const std::string& name : {clip, photo, song}) {
            EXPECT_NE(xml.find("\"" + name + "\""), std::string::npos) << name << "\n" << xml;
        }
    }
}

// A file that would grow past the limit on the size of files (ulimit -f) is an error the tool says, never
// a signal that ends it: the registry and an output keep what they held, and no temporary file stays.
TEST_F(ZeltoToolTest, AFileSizeLimitIsAnErrorThatKeepsTheOldFile) {
    const std::string limit = "ulimit -f 2 && exec " + kZelto + " ";
    ToolRun reg = Shell(limit + "register " + kModule);
    EXPECT_EQ(reg.signal, 0) << reg.output;
    EXPECT_EQ(reg.status, 1) << reg.output;
    EXPECT_NE(
        reg.output.find(": ERROR_FILE_TOO_LARGE (file too large: the registry file would pass the limit on "
                        "the size of files (ulimit -f); the registry was not changed)\nthe registry file: " +
                        registry.Path() + "\n"),
        std::string::npos)
        << reg.output;
    EXPECT_EQ(::access(registry.Path().c_str(), F_OK), -1) << "nothing registered";
    // A change that fails takes away what it made on its way: the lock file, and the folders of a new
    // registry.
    EXPECT_EQ(FolderNames(registry.Dir()), std::vector<std::string>{});
    ToolRun deeper = Shell("ulimit -f 2 && ZELTO_REGISTRY='" + registry.Dir() + "/new/sub/reg.txt' exec " +
                           kZelto + " register " + kModule);
    EXPECT_EQ(deeper.status, 1) << deeper.output;
    EXPECT_NE(deeper.output.find("the registry was not changed"), std::string::npos) << deeper.output;
    EXPECT_EQ(FolderNames(registry.Dir()), std::vector<std::string>{});
    // A lock file with other rights (an earlier version's, readable by all) is replaced before the change
    // fails, and the new one stays: the message says only what is true of the registry.
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string before = ReadFile(registry.Path());
    ASSERT_EQ(::chmod((registry.Path() + ".lock").c_str(), 0644), 0);
    ToolRun relocked = Shell("ulimit -f 0 && exec " + kZelto + " unregister " + kModule);
    EXPECT_EQ(relocked.status, 1) << relocked.output;
    EXPECT_NE(relocked.output.find("the registry was not changed"), std::string::npos) << relocked.output;
    EXPECT_EQ(relocked.output.find("nothing was changed"), std::string::npos) << relocked.output;
    EXPECT_EQ(ReadFile(registry.Path()), before);
    ASSERT_EQ(Zelto("unregister " + kModule).status, 0);
    std::filesystem::remove(registry.Path());
    std::filesystem::remove(registry.Path() + ".lock");

    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string registered = ReadFile(registry.Path());
    const std::string folder = registry.Dir() + "/out";
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/o.xml") << "earlier";
    // Clips with names as long as a path may be make a timeline of some 180 kB, which does not fit under
    // a limit of 128 kB where the style's placement tables do.
    nlohmann::json project = nlohmann::json::parse(ProjectWithoutTexts());
    std::string deep;
    for (int i = 0; i < 19; ++i) {
        deep += "/" + std::string(200, 'd');
    }
    for (auto& item : project["items"]) {
        const std::string name = std::filesystem::path(item["file"].get<std::string>()).filename().string();
        item["file"] = registry.Dir() + deep + "/" + name;
    }
    const std::string large = Write("large.json", project.dump());
    ToolRun make = Shell("ulimit -f 256 && exec " + kZelto + " make '" + large +
                         "' --style K79001_TestStyle.TestStyle -o '" + folder + "/o.xml'");
    EXPECT_EQ(make.signal, 0) << make.output;
    EXPECT_EQ(make.status, 1) << make.output;
    EXPECT_NE(make.output.find("error: " + folder + "/o.xml: cannot be written: file too large\n"),
              std::string::npos)
        << make.output;
    EXPECT_EQ(ReadFile(folder + "/o.xml"), "earlier");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"o.xml"});
    ToolRun unreg = Shell("ulimit -f 0 && exec " + kZelto + " unregister " + kModule);
    EXPECT_EQ(unreg.status, 1) << unreg.output;
    EXPECT_EQ(ReadFile(registry.Path()), registered);
}

TEST_F(ZeltoToolTest, TitleAndCreditsAreSavedBesideTheProduction) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string withoutTexts = "'" + Write("plain.json", ProjectWithoutTexts()) + "'";
    const std::string out = registry.Dir() + "/trip.xml";
    struct Case {
        const char* name;
        std::string args;
        const char* titleText;   // the title's "TextString", or null when no title is made
        const char* creditsText; // likewise
        const char* previewMode;
    } const cases[] = {
        {"own title, the project's credits", kExample + " --title 'Our summer' --credits", "{Our summer}",
         "{Filmed by the family}", "0"},
        {"the project's title, preview", kExample + " --title --preview", "{Summer by the sea}", nullptr,
         "1"},
        {"the style's texts in German", withoutTexts + " --title --credits --locale 0x407", "{mein Zelto}",
         "{gestaltet von Zelto\\nwww.zelto.example}", "0"},
        {"credits only", withoutTexts + " --credits='The end'", nullptr, "{The end}", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((registry.Dir() + "/trip.title.xml").c_str());
        std::remove((registry.Dir() + "/trip.credits.xml").c_str());
        ToolRun r = Zelto("make " + c.args + " --style K79001_TestStyle.TestStyle -o '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ReadFile(out).rfind("<timeline", 0), 0u);
        const std::string title = ReadFile(registry.Dir() + "/trip.title.xml");
        const std::string credits = ReadFile(registry.Dir() + "/trip.credits.xml");
        // Each text lasts its length, then dissolves into the production; the saved timeline holds both.
        for (const auto& [text, xml, seconds] :
             {std::tuple{c.titleText, title, "\ntitle 2.5 s, then a 0.5 s dissolve (3.0 s in all)\n"},
              std::tuple{c.creditsText, credits,
                         "\ncredits 4.0 s, then a 1.0 s dissolve (5.0 s in all)\n"}}) {
            if (text == nullptr) {
                EXPECT_EQ(xml, "");
                continue;
            }
            EXPECT_EQ(xml.rfind("<timeline", 0), 0u) << xml;
            EXPECT_NE(xml.find(std::string("name=\"TextString\" value=\"") + text + "\""), std::string::npos)
                << xml;
            EXPECT_NE(xml.find(std::string("previewmode=\"") + c.previewMode + "\""), std::string::npos)
                << xml;
            EXPECT_NE(r.output.find(seconds), std::string::npos) << r.output;
        }
    }
    // The typed-out credits of the test style reach the file step by step: 2.5 s for 7 characters.
    EXPECT_NE(ReadFile(registry.Dir() + "/trip.credits.xml").find("<at time=\"0.3125000\" value=\"{T}\"/>"),
              std::string::npos);
}

TEST_F(ZeltoToolTest, StyleWithoutATextObjectSavesNothing) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002}"),
              ERROR_SUCCESS);
    const std::string out = registry.Dir() + "/trip.xml";
    ToolRun r = Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title -o '" + out + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("error: the style's title object: CLASS_E_CLASSNOTAVAILABLE"), std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(out), "") << "nothing is saved when a part cannot be made";
}

// A name that is a symbolic link is followed to the file it leads to, which is replaced: the link stays,
// and the title and the credits lie beside that file, named after it. A link to standard output (as
// /dev/stdout is) writes the production into it, a file or a pipe, and the title and the credits cannot
// lie beside it; a link to nothing is refused, and nothing is created where it points.
TEST_F(ZeltoToolTest, OutputsBehindLinksAreWrittenThrough) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string links = registry.Dir() + "/links";
    const std::string files = registry.Dir() + "/files";
    fs::create_directory(links);
    fs::create_directory(files);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";

    // A chain of relative links to a file in another folder.
    std::ofstream(files + "/t.xml") << "old";
    fs::create_symlink("../files/t.xml", links + "/first.xml");
    fs::create_symlink("first.xml", links + "/l.xml");
    ToolRun r = Zelto(make + " --title --credits -o '" + links + "/l.xml'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(links + "/l.xml"));
    EXPECT_TRUE(fs::is_symlink(links + "/first.xml"));
    for (const char* name : {"t.xml", "t.title.xml", "t.credits.xml"}) {
        const std::string xml = ReadFile(files + "/" + name);
        EXPECT_EQ(xml.rfind("<timeline", 0), 0u) << name;
        EXPECT_EQ(xtl_check::Faults(xml), "") << name;
    }
    EXPECT_EQ(FolderNames(links), (std::vector<std::string>{"first.xml", "l.xml"}));

    // Standard output redirected to a file: that file gets the production; a title has nowhere to go.
    fs::create_symlink("/proc/self/fd/1", links + "/stdout");
    r = Zelto(make + " -o '" + links + "/stdout' > '" + files + "/cap.xml'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(files + "/cap.xml").rfind("<timeline", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(links + "/stdout"));
    std::ofstream(files + "/cap.xml") << "earlier";
    r = Zelto(make + " --title -o '" + links + "/stdout' >> '" + files + "/cap.xml'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error: " + links +
                            "/stdout: cannot be written: it leads to the tool's standard output, not to a "
                            "file the title and the credits can be saved beside\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(files + "/cap.xml"), "earlier");

    // Standard output a pipe: the production is written into it; a title cannot lie beside a pipe.
    r = Zelto(make + " -o '" + links + "/stdout'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("<timeline"), std::string::npos) << r.output;
    r = Zelto(make + " --title -o '" + links + "/stdout'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error: " + links + "/stdout: cannot be written: it is not a regular file\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("<timeline"), std::string::npos) << r.output;

    // A link to nothing.
    fs::create_symlink("../files/missing.xml", links + "/dangling.xml");
    r = Zelto(make + " --title -o '" + links + "/dangling.xml'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(
        r.output.find("error: " + links +
                      "/dangling.xml: cannot be written: a symbolic link to a file that does not exist\n"),
        std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_symlink(links + "/dangling.xml"));

    EXPECT_EQ(FolderNames(links), (std::vector<std::string>{"dangling.xml", "first.xml", "l.xml", "stdout"}));
    EXPECT_EQ(FolderNames(files),
              (std::vector<std::string>{"cap.xml", "t.credits.xml", "t.title.xml", "t.xml"}));
}

// A replaced file keeps its permission bits; a file its user may not write is refused and nothing is
// written, the title and the credits included. The tool runs as a user who may write only what the bits
// allow.
TEST_F(ZeltoToolTest, OutputsKeepTheirPermissionsAndThoseTheUserMayNotWriteAreRefused) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    // Root's own file keeps its bits too.
    const std::string rootFile = Write("root.xml", "earlier");
    ASSERT_EQ(::chmod(rootFile.c_str(), 0640), 0);
    ToolRun r = Zelto(make + " -o '" + rootFile + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(mode(rootFile), 0640u);

    // The user works in a scratch folder of their own.
    UserScratch scratch(registry.Path());
    ASSERT_TRUE(scratch.Made());
    const std::string folder = scratch.dir + "/out";
    auto own = [&](const std::string& path, mode_t bits) {
        EXPECT_TRUE(UserScratch::GiveToUser(path, bits)) << path;
        return path;
    };
    fs::create_directory(folder);
    own(folder, 0755);
    auto file = [&](const std::string& name, mode_t bits) {
        std::ofstream(folder + "/" + name) << "earlier";
        return own(folder + "/" + name, bits);
    };
    const std::string env = scratch.Env();

    const std::string secret = file("secret.xml", 0600);
    r = Zelto(make + " -o '" + secret + "'", env, -1, true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(mode(secret), 0600u);
    EXPECT_EQ(ReadFile(secret).rfind("<timeline", 0), 0u);

    // A write-only file of the user's is saved; its extended attribute, which the user may not read,
    // cannot be kept, and is named.
    const std::string writeOnly = file("write-only.xml", 0200);
    if (::setxattr(writeOnly.c_str(), "user.origin", "dotfiles", 8, 0) == 0) {
        r = Zelto(make + " -o '" + writeOnly + "'", env, -1, true);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("saved " + writeOnly + "\nwarning: " + writeOnly +
                                ": its extended attribute user.origin cannot be read (Permission denied) and "
                                "is not kept\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(mode(writeOnly), 0200u);
        EXPECT_EQ(ReadFile(writeOnly).rfind("<timeline", 0), 0u);
    }
    fs::remove(writeOnly);

    const std::string locked = file("locked.xml", 0444);
    r = Zelto(make + " --title -o '" + locked + "'", env, -1, true);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error: " + locked + ": cannot be written: permission denied\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(locked), "earlier");
    EXPECT_EQ(mode(locked), 0444u);

    // All or nothing: the credits may not be written, so neither the production nor the title is.
    const std::string trip = file("trip.xml", 0644);
    const std::string credits = file("trip.credits.xml", 0444);
    r = Zelto(make + " --title --credits -o '" + trip + "'", env, -1, true);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error: " + credits + ": cannot be written: permission denied\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(trip), "earlier");
    EXPECT_EQ(ReadFile(credits), "earlier");
    EXPECT_EQ(FolderNames(folder),
              (std::vector<std::string>{"locked.xml", "secret.xml", "trip.credits.xml", "trip.xml"}));
}

// A thread of the process other than its main thread, or -1.
pid_t OtherThread(pid_t pid) {
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (tid != pid) {
            return tid;
        }
    }
    return -1;
}

// Ctrl-C ends a wait for a pipe at once, as it ends every other step of a make: a wait for a reader that
// never comes, and one for a reader that does not read (the pipe full), standard output included.
// SIGTERM, SIGHUP and SIGQUIT do the same; so does a signal that reaches a thread other than the one
// that waits. The tool says it is cancelling before it says it was cancelled, then ends by the signal.
TEST_F(ZeltoToolTest, CtrlCEndsAWaitForAPipe) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string fifo = registry.Dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";
    enum class Wait { ForAReader, OnAFullPipe, OnAFullStandardOutput };
    for (const Wait wait : {Wait::ForAReader, Wait::OnAFullPipe, Wait::OnAFullStandardOutput}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            for (const bool toAnotherThread : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(wait)) + ", signal " + std::to_string(sig) +
                             (toAnotherThread ? ", to another thread" : ", to the process"));
                int reader = -1;
                int standardOutput = -1;
                if (wait == Wait::OnAFullPipe) {
                    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                } else if (wait == Wait::OnAFullStandardOutput) {
                    int ends[2];
                    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                    reader = ends[0];
                    standardOutput = ends[1];
                }
                if (reader >= 0) {
                    // A page is the least a pipe holds; a timeline is larger.
                    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
                }
                RunningTool tool =
                    StartZelto(make + (wait == Wait::OnAFullStandardOutput ? "" : " -o '" + fifo + "'"), "",
                               standardOutput);
                if (standardOutput >= 0) {
                    ::close(standardOutput);
                }
                // The production is made; the tool waits for the pipe.
                ASSERT_TRUE(ReadOutput(tool, "rendering")) << tool.text;
                ASSERT_TRUE(ReadOutput(tool, "\n", tool.text.rfind("rendering"))) << tool.text;
                if (reader >= 0) {
                    pollfd written{reader, POLLIN, 0};
                    ASSERT_EQ(::poll(&written, 1, kHangSeconds * 1000), 1);
                }
                ASSERT_TRUE(WaitUntilAsleep(tool));
                if (toAnotherThread) {
                    const pid_t thread = OtherThread(tool.pid);
                    ASSERT_GT(thread, 0);
                    ASSERT_EQ(::syscall(SYS_tgkill, tool.pid, thread, sig), 0);
                } else {
                    ::kill(tool.pid, sig);
                }
                ExpectCancelled(FinishZelto(tool), sig);
                if (reader >= 0) {
                    ::close(reader);
                }
            }
        }
    }
}

// The test style's module and its data folder, copied into folder and registered from there.
std::string CopyTestStyle(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string module = ZT_TEST_STYLE_MODULE;
    const std::string data = module.substr(0, module.size() - 3); // without ".so"
    const std::string copy = folder + "/" + fs::path(module).filename().string();
    fs::copy_file(module, copy);
    fs::copy(data, folder + "/" + fs::path(data).filename().string(), fs::copy_options::recursive);
    EXPECT_EQ(Zelto("register '" + copy + "'").status, 0);
    return copy;
}

// The sample picture and movie a style names are marked when they are not there.
TEST_F(ZeltoToolTest, SampleFilesThatAreNotInstalledAreMarked) {
    const std::string folder = registry.Dir() + "/styles";
    std::filesystem::create_directory(folder);
    CopyTestStyle(folder);
    const std::string samples = folder + "/K79001_TestStyle/K79001_TestStyle";
    std::ofstream(samples + ".bmp") << "BM";
    ToolRun r = Zelto("styles");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("  icon:          " + samples + ".bmp\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  sample:        " + samples + ".wmv (not installed)\n"), std::string::npos)
        << r.output;
}

// A name that leads to one of the tool's own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// /proc/<its pid>/fd/N, /proc/thread-self/fd/N, and links to them) is written into that descriptor as
// standard output is: at its place, in append mode when the shell opened it so, never replaced by name.
// What the shell wrote there before and after stays, and a user who may not write the file's folder may
// still write into the file the shell opened.
TEST_F(ZeltoToolTest, OutputsNamingTheToolsOwnDescriptorsAreWrittenIntoThem) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/own";
    fs::create_directory(folder);
    fs::create_symlink("/proc/self/fd/1", folder + "/out");
    fs::create_symlink("out", folder + "/chain");
    const std::string make = kZelto + " make " + kExample + " --style K79001_TestStyle.TestStyle";
    const std::string log = folder + "/app.log";
    struct Case {
        const char* name;
        std::string output;
        const char* redirection;
    } const cases[] = {
        {"/dev/stdout", "/dev/stdout", ">>"},
        {"/dev/fd/1", "/dev/fd/1", ">>"},
        {"/proc/self/fd/1", "/proc/self/fd/1", ">>"},
        {"the tool's own process", "/proc/$$/fd/1", ">>"}, // the shell gives way to the tool
        {"/proc/thread-self/fd/1", "/proc/thread-self/fd/1", ">>"},
        {"a link", folder + "/out", ">>"},
        {"a chain of links", folder + "/chain", ">>"},
        {"another descriptor", "/dev/fd/3", "3>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(log) << "earlier line\n";
        ToolRun r = Shell("exec " + make + " -o \"" + c.output + "\" " + c.redirection + " '" + log + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string text = ReadFile(log);
        ASSERT_EQ(text.rfind("earlier line\n<timeline", 0), 0u) << text.substr(0, 200);
        EXPECT_EQ(xtl_check::Faults(text.substr(13)), "");
        EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"app.log", "chain", "out"}));
    }

    // A descriptor the tool was not given is one it opened itself, and no output.
    ToolRun own = Shell("exec " + make + " -o /dev/fd/3");
    EXPECT_EQ(own.status, 1) << own.output;
    EXPECT_NE(own.output.find("error: /dev/fd/3: cannot be written: it leads to a descriptor the tool opened "
                              "itself\n"),
              std::string::npos)
        << own.output;

    // The shell's lines before and after stay around the timeline.
    const std::string out = folder + "/out.txt";
    ToolRun r = Shell("{ echo before; " + make + " -o /dev/stdout; echo after; } > '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string text = ReadFile(out);
    ASSERT_EQ(text.rfind("before\n<timeline", 0), 0u) << text.substr(0, 200);
    ASSERT_GT(text.size(), 13u);
    EXPECT_EQ(text.substr(text.size() - 6), "after\n");
    EXPECT_EQ(xtl_check::Faults(text.substr(7, text.size() - 13)), "");

    // A user who may write the file but not its folder.
    UserScratch scratch(registry.Path());
    ASSERT_TRUE(scratch.Made());
    const std::string locked = scratch.dir + "/locked";
    fs::create_directory(locked);
    const std::string file = locked + "/f.xml";
    std::ofstream(file) << "";
    ASSERT_TRUE(UserScratch::GiveToUser(file, 0644));
    r = Shell("exec env " + scratch.Env() + " " + make + " -o /dev/stdout > '" + file + "'", true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(file)), "");
    EXPECT_EQ(FolderNames(locked), std::vector<std::string>{"f.xml"});
}

// Two outputs that are one file, and an output that is a file the run reads (the project, a photo, video
// or music file it names, the registry and its lock file, the style's module and its data files, a
// scramble key the registry names), are refused before anything is written, with both named: the file
// keeps its content and nothing is left beside it.
TEST_F(ZeltoToolTest, OutputsThatAreOneFileOrAFileTheRunReadsAreRefused) {
    namespace fs = std::filesystem;
    const std::string folder = registry.Dir() + "/work";
    fs::create_directory(folder);
    const std::string module = CopyTestStyle(folder);
    fs::copy_file(ZT_EXAMPLES_DIR "/holiday/beach.png", folder + "/beach.png");
    std::ofstream(folder + "/clip.mp4") << "a video";
    std::ofstream(folder + "/song.mp3") << "a song";
    nlohmann::json project = nlohmann::json::parse(ProjectWithoutTexts());
    project["items"][0]["file"] = folder + "/clip.mp4";
    project["items"][1]["file"] = folder + "/beach.png";
    project["music"]["tracks"][0]["file"] = folder + "/song.mp3";
    const std::string projectFile = folder + "/project.json";
    const std::string key = folder + "/elsewhere.key";
    std::ofstream(key) << std::string(1024, 'k');
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\030625\\STY040419",
                             "ScrambleKeyFile", key),
              ERROR_SUCCESS);
    std::ofstream(projectFile) << project.dump(2);
    fs::create_symlink(registry.Path(), folder + "/registry.txt");
    fs::create_symlink("project.json", folder + "/v.title.xml");
    // A registry named through a link into another folder has its lock file beside the file it leads to.
    const std::string real = registry.Dir() + "/real";
    fs::create_directory(real);
    fs::copy_file(registry.Path(), real + "/registry.txt");
    fs::create_symlink(real + "/registry.txt", folder + "/linked-registry.txt");
    const std::string linkedEnv = "ZELTO_REGISTRY='" + folder + "/linked-registry.txt'";
    ASSERT_EQ(Zelto("register " + kModule, linkedEnv).status, 0);
    ASSERT_TRUE(fs::exists(real + "/registry.txt.lock"));
    std::ofstream(folder + "/t.xml") << "old";
    fs::create_symlink("t.xml", folder + "/t.title.xml");
    std::ofstream(folder + "/u.xml") << "old";
    fs::create_hard_link(folder + "/u.xml", folder + "/u.credits.xml");
    const std::string dataFile = folder + "/K79001_TestStyle/K79001_TestStyle_Title.xml";
    struct Case {
        const char* name;
        std::string output;
        const char* texts;
        std::string message;
        std::string kept; // the file that must keep its content
        std::string env = {};
    } const cases[] = {
        {"the project as the title, through a link", folder + "/v.xml", " --title",
         folder + "/v.title.xml: cannot be written: it is the project file, which this run reads",
         projectFile},
        {"the lock file beside the file a linked registry name leads to", real + "/registry.txt.lock", "",
         real + "/registry.txt.lock: cannot be written: it is the registry's lock file, which this run reads",
         real + "/registry.txt.lock", linkedEnv},
        {"a link to the production as the title", folder + "/t.xml", " --title",
         folder + "/t.title.xml: cannot be written: it is the same file as " + folder + "/t.xml",
         folder + "/t.xml"},
        {"another name of the production as the credits", folder + "/u.xml", " --title --credits",
         folder + "/u.credits.xml: cannot be written: it is the same file as " + folder + "/u.xml",
         folder + "/u.xml"},
        {"the project", projectFile, "",
         projectFile + ": cannot be written: it is the project file, which this run reads", projectFile},
        {"a photo of the project", folder + "/beach.png", "",
         folder + "/beach.png: cannot be written: it is a photo of the project, which this run reads",
         folder + "/beach.png"},
        {"a video of the project", folder + "/clip.mp4", "",
         folder + "/clip.mp4: cannot be written: it is a video of the project, which this run reads",
         folder + "/clip.mp4"},
        {"a music file of the project", folder + "/song.mp3", "",
         folder + "/song.mp3: cannot be written: it is a music file of the project, which this run reads",
         folder + "/song.mp3"},
        {"the registry's lock file", registry.Path() + ".lock", "",
         registry.Path() + ".lock: cannot be written: it is the registry's lock file, which this run reads",
         registry.Path() + ".lock"},
        {"the scramble key the registry names", key, "",
         key + ": cannot be written: it is the scramble key the registry names, which this run reads", key},
        {"the registry, through a link", folder + "/registry.txt", "",
         folder + "/registry.txt: cannot be written: it is the registry file, which this run reads",
         registry.Path()},
        {"the style's module", module, "",
         module + ": cannot be written: it is the style's module, which this run reads", module},
        {"a data file of the style", dataFile, "",
         dataFile + ": cannot be written: it is a data file of the style, which this run reads", dataFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(c.kept);
        const std::vector<std::string> names = FolderNames(folder);
        const std::vector<std::string> dataNames = FolderNames(folder + "/K79001_TestStyle");
        ToolRun r = Zelto("make '" + projectFile + "' --style K79001_TestStyle.TestStyle -o '" + c.output +
                              "'" + c.texts,
                          c.env);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("error: " + c.message + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("saved"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(c.kept), before);
        EXPECT_EQ(FolderNames(folder), names);
        EXPECT_EQ(FolderNames(folder + "/K79001_TestStyle"), dataNames);
    }
    EXPECT_TRUE(fs::is_symlink(folder + "/t.title.xml"));
    EXPECT_TRUE(fs::is_symlink(folder + "/v.title.xml"));
}

// Videos too short for the style, with no photo to show instead, are said in words: the one video by its
// name (what a terminal would obey shown by its code), several by their number. A stretch just long
// enough, or a photo, makes the production.
TEST_F(ZeltoToolTest, VideosTooShortForTheStyleAreSaidSo) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string need =
        " for the style, and there is no photo: a production needs a usable stretch of video "
        "longer than 0.11 s that keeps 0.1 s from shot boundaries; add a longer video or a "
        "photo (E_UNEXPECTED)\n";
    const auto video = [](const std::string& file, double duration, const std::string& more = "") {
        nlohmann::json v = {
            {"type", "video"},
            {"file", file},
            {"duration", duration},
            {"slices", {{{"start", 0}, {"end", duration}, {"descriptor", {0.5, 0.5, 0.9, 0.5, 0.5}}}}}};
        if (!more.empty()) {
            v.update(nlohmann::json::parse(more));
        }
        return v;
    };
    const nlohmann::json photo = {{"type", "photo"}, {"file", "p.png"}};
    const std::string dir = registry.Dir();
    struct Case {
        const char* name;
        nlohmann::json items;
        std::string expected; // the message, or "" when the production is made
    } cases[] = {
        {"a video too short",
         {video("short.mp4", 0.1)},
         "error: the video " + dir + "/short.mp4 is too short" + need},
        {"a video cut short by its shot boundaries",
         {video("cut.mp4", 0.3, R"({"shots": [0.1, 0.2]})")},
         "error: the video " + dir + "/cut.mp4 is too short" + need},
        {"a long video with no usable stretch",
         {video("unusable\x1b[2J.mp4", 10, R"({"usable": []})")},
         "error: the video " + dir + "/unusable<U+001B>[2J.mp4 is too short" + need},
        {"two videos too short",
         {video("a.mp4", 0.1), video("b.mp4", 0.05)},
         "error: the 2 videos are too short" + need},
        {"a video just long enough", {video("enough.mp4", 0.2)}, ""},
        {"a video too short and a photo", {video("short.mp4", 0.1), photo}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json project = {
            {"items", c.items},
            {"music", {{"tracks", {{{"file", "m.mp3"}, {"duration", 30}, {"tempo", 120}, {"level", 0.5}}}}}},
            {"preferences", {{"flags", 1}}}};
        const std::string path = Write("short.json", project.dump());
        ToolRun r = Zelto("make '" + path + "' --style K79001_TestStyle.TestStyle -o '" + dir + "/out.xml'");
        if (c.expected.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
        } else {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        }
    }
}

// A registered class whose module cannot be loaded (the file removed, or replaced by one that is no
// library) is listed after the styles with the module the registry names for it, so the user knows which
// file to put back or unregister.
TEST_F(ZeltoToolTest, ClassesThatCannotBeLoadedNameTheirModule) {
    ASSERT_EQ(Zelto("register '" ZT_STYLES_DIR "/K73004_Orvo3_MFast.so'").status, 0);
    const std::string folder = registry.Dir() + "/styles";
    std::filesystem::create_directory(folder);
    const std::string module = CopyTestStyle(folder);
    for (const char* how : {"removed", "no library"}) {
        SCOPED_TRACE(how);
        std::filesystem::remove(module);
        if (std::string(how) == "no library") {
            std::ofstream(module) << "not a library\n";
        }
        ToolRun r = Zelto("styles");
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t style = r.output.find("73004  ");
        const size_t failed = r.output.find(
            "{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}\n  cannot be loaded: " + module + ": CO_E_DLLNOTFOUND\n");
        EXPECT_NE(style, std::string::npos) << r.output;
        EXPECT_NE(failed, std::string::npos) << r.output;
        EXPECT_LT(style, failed) << r.output;
    }
}

// SIGTERM, SIGHUP and SIGQUIT cancel as Ctrl-C does, at every moment: a signal before the files are put
// in place saves nothing, no temporary file is left, and the tool ends by the signal. Once the renames
// have begun they all finish, whatever comes, so the set is all old or all new; a first signal then is
// too late. A second signal ends the tool at once, by that signal, and leaves nothing behind either. The
// test style sends the signals at the moments chosen.
TEST_F(ZeltoToolTest, SignalsCancelAndLeaveTheFilesAllOldOrAllNew) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
    enum class End { Cancelled, EndedBySignal, Saved };
    struct Moment {
        const char* name;
        End end;
        bool saved;
        const char* message; // when cancelled
        Finish finish;
    } const moments[] = {
        {"cuts", End::Cancelled, false, "error: cancelled (S_FALSE)\n", Finish::NotSaid},
        {"twice", End::EndedBySignal, false, nullptr, Finish::NotSaid},
        {"writing", End::Cancelled, false, "error: cancelled\n", Finish::NotSaid},
        {"writing-twice", End::EndedBySignal, false, nullptr, Finish::NotSaid},
        {"renames", End::Saved, true, nullptr, Finish::Said},
        {"renames-twice", End::EndedBySignal, true, nullptr, Finish::MaySay},
    };
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const Moment& m : moments) {
            SCOPED_TRACE(std::string(m.name) + ", signal " + std::to_string(sig));
            const std::string folder = registry.Dir() + "/" + m.name + "-" + std::to_string(sig);
            std::filesystem::create_directory(folder);
            const std::string make = "make " + kExample +
                                     " --style K79001_TestStyle.TestStyle --title --credits -o '" + folder +
                                     "/o.xml'";
            for (const std::string& name : names) {
                std::ofstream(folder + "/" + name) << "old";
            }
            ToolRun r = Zelto(make, std::string("ZT_TEST_STYLE_INTERRUPT=") + m.name +
                                        " ZT_TEST_STYLE_SIGNAL=" + std::to_string(sig));
            if (r.output.find("test style: the save cannot be watched") != std::string::npos) {
                GTEST_SKIP() << r.output;
            }
            switch (m.end) {
            case End::Cancelled:
                ExpectCancelled(r, sig, m.message);
                break;
            case End::EndedBySignal:
                EXPECT_EQ(r.signal, sig) << r.output;
                break;
            case End::Saved:
                EXPECT_EQ(r.signal, 0) << r.output;
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
                break;
            }
            ExpectFinishing(r, sig, m.finish);
            EXPECT_EQ(FolderNames(folder), names) << "no temporary file stays";
            int fresh = 0;
            for (const std::string& name : names) {
                const std::string xml = ReadFile(folder + "/" + name);
                if (xml != "old") {
                    EXPECT_EQ(xtl_check::Faults(xml), "") << name;
                    ++fresh;
                }
            }
            EXPECT_EQ(fresh, m.saved ? 3 : 0) << "the files are all old or all new";
        }
    }
}

// Waits until the process stops (state T), as one that was sent SIGSTOP does.
bool WaitUntilStopped(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(stat);
        const size_t name = text.rfind(')'); // the command name may hold anything
        if (name != std::string::npos && text.compare(name, 4, ") T ") == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Makes a regular file named path that holds text, preferably with the inode number given (a file system
// such as ext4 gives a freed number to the next file made): files are made beside it until one gets that
// number, and the others are removed. Whether it got the number.
bool MakeFileWithInode(const std::string& path, const std::string& text, ino_t inode) {
    std::vector<std::string> made;
    bool got = false;
    for (int i = 0; i < 64 && !got; ++i) {
        const std::string name = path + ".new" + std::to_string(i);
        std::ofstream(name, std::ios::binary) << text;
        struct stat st {};
        got = ::stat(name.c_str(), &st) == 0 && st.st_ino == inode;
        made.push_back(name);
    }
    std::rename(made.back().c_str(), path.c_str());
    made.pop_back();
    for (const std::string& name : made) {
        std::remove(name.c_str());
    }
    return got;
}

// While the tool waits for a reader of a pipe named by -o, it says so; a file put in the pipe's place
// meanwhile is not what was looked up: the tool refuses it, and the file keeps its content exactly. That
// holds for a regular file with the pipe's very inode number (the pipe removed, then a file made, which
// ext4 gives the number just freed): what is opened must be the kind of file that was looked up.
TEST_F(ZeltoToolTest, APipeReplacedWhileWaitingForAReaderIsNotWritten) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    std::string notes;
    while (notes.size() < 100000) {
        notes += "notes kept for later, line " + std::to_string(notes.size()) + "\n";
    }
    notes.resize(100000);
    const struct {
        const char* what;
        bool sameInode; // the pipe removed and a file made in its place, with its inode number
    } cases[] = {
        {"another file renamed over it", false},
        {"a file made after it was removed, with its inode number", true},
    };
    bool inodeReused = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = registry.Dir() + "/pipe";
        std::filesystem::create_directory(folder);
        const std::string fifo = folder + "/out.xml";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        struct stat pipe {};
        ASSERT_EQ(::stat(fifo.c_str(), &pipe), 0);
        RunningTool tool =
            StartZelto("make " + kExample + " --style K79001_TestStyle.TestStyle -o '" + fifo + "'");
        ASSERT_TRUE(ReadOutput(tool, "waiting for a reader of " + fifo + " (Ctrl-C stops)\n")) << tool.text;
        if (c.sameInode) {
            // The tool is stopped meanwhile, so that it never finds the name missing between the two.
            ASSERT_EQ(::kill(tool.pid, SIGSTOP), 0);
            ASSERT_TRUE(WaitUntilStopped(tool.pid));
            ASSERT_EQ(::unlink(fifo.c_str()), 0);
            inodeReused = MakeFileWithInode(fifo, notes, pipe.st_ino) && inodeReused;
            ASSERT_EQ(::kill(tool.pid, SIGCONT), 0);
        } else {
            std::ofstream(folder + "/notes.txt", std::ios::binary) << notes;
            ASSERT_EQ(std::rename((folder + "/notes.txt").c_str(), fifo.c_str()), 0);
        }
        const ToolRun r = FinishZelto(tool);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(
                      "error: " + fifo +
                      ": cannot be written: it was replaced by another file while waiting for a reader\n"),
                  std::string::npos)
            << r.output;
        EXPECT_TRUE(ReadFile(fifo) == notes) << "the file keeps its content exactly";
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"out.xml"});
        std::filesystem::remove_all(folder);
    }
    if (!inodeReused) {
        GTEST_SKIP() << "this file system gave the new file another inode number than the pipe's";
    }
}

// Every check is made and every file written before the first rename; a rename that still fails (a
// mount point in the way) says which files were saved and which were not, and no temporary file stays.
// The tool runs in a mount namespace of its own, with a file mounted over one of its outputs.
TEST_F(ZeltoToolTest, ARenameThatFailsSaysWhichFilesWereSaved) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    struct Case {
        const char* failing;
        int rename; // the number of the rename that fails
        std::vector<std::string> saved;
        std::string what; // after the reason, with F for the folder
    } const cases[] = {
        {"o.credits.xml",
         3,
         {"o.xml", "o.title.xml"},
         "saved F/o.xml and F/o.title.xml, not F/o.credits.xml"},
        {"o.title.xml", 2, {"o.xml"}, "saved F/o.xml, not F/o.title.xml and F/o.credits.xml"},
        {"o.xml", 1, {}, "nothing was saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::string folder = registry.Dir() + "/failing-" + c.failing;
        std::filesystem::create_directory(folder);
        const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
        for (const std::string& name : names) {
            std::ofstream(folder + "/" + name) << "old";
        }
        ToolRun r = Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" +
                              folder + "/o.xml'",
                          "ZT_TEST_STYLE_FAIL_RENAME=" + std::to_string(c.rename));
        if (r.output.find("the save cannot be watched") != std::string::npos) {
            GTEST_SKIP() << "the system refuses the filter that makes a rename fail";
        }
        EXPECT_EQ(r.status, 1) << r.output;
        std::string what = c.what;
        for (size_t at = what.find("F/"); at != std::string::npos; at = what.find("F/", at + folder.size())) {
            what.replace(at, 1, folder);
        }
        EXPECT_NE(r.output.find("error: " + folder + "/" + c.failing +
                                ": cannot be written: Device or resource busy; " + what + "\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(FolderNames(folder), names) << "no temporary file stays";
        for (const std::string& name : names) {
            const bool saved = std::find(c.saved.begin(), c.saved.end(), name) != c.saved.end();
            const std::string xml = ReadFile(folder + "/" + name);
            EXPECT_EQ(xml == "old", !saved) << name;
            if (saved) {
                EXPECT_EQ(xtl_check::Faults(xml), "") << name;
            }
        }
    }
}

// A call the file system does not support or refuses costs no save where nobody gains by it: attributes
// that cannot be read or set, flags that cannot be asked, bits that cannot be set, locks that cannot be
// taken. What was not kept is named in a warning. Only a file that would give someone more than the old
// one did is refused, naming who and why.
TEST_F(ZeltoToolTest, CallsAFileSystemRefusesCostNoSaveUnlessSomeoneWouldGain) {
    namespace fs = std::filesystem;
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
    const std::string attributes =
        "fgetxattr=E;flistxattr=E;fsetxattr=E;fremovexattr=E;lgetxattr=E;llistxattr=E";
    auto all = [&](const std::string& err) {
        std::string rules = attributes;
        for (size_t at = rules.find("=E"); at != std::string::npos; at = rules.find("=E", at + 1)) {
            rules.replace(at + 1, 1, err);
        }
        return rules;
    };
    const struct {
        const char* what;
        std::string rules;
        mode_t mode;             // of the files replaced
        bool listingFolder;      // the folder gives new files a list with a named user
        std::string said;        // in the output ("" for nothing more than "saved")
        mode_t expected;         // the mode of the saved files; 0 when refused
        bool attributed = false; // the files replaced have an extended attribute user.origin
    } cases[] = {
        {"attribute calls not implemented", all("ENOSYS"), 0640, false, "", 0640},
        {"attribute calls failing with EIO", all("EIO"), 0640, false,
         "warning: F/o.xml: its access control list cannot be read: Input/output error; only its permission "
         "bits "
         "are kept\n",
         0640},
        {"attribute calls refused", all("EPERM"), 0640, false,
         "warning: F/o.xml: its access control list cannot be read: Operation not permitted; only its "
         "permission bits are kept\n",
         0640},
        {"flags that cannot be asked", "ioctl_flags=ENOTTY", 0640, false, "", 0640},
        {"bits that cannot be set, and need not be", "fchmod=EPERM", 0600, false, "", 0600},
        {"an attribute that can be read but not set", "fsetxattr=EPERM", 0640, false,
         "warning: F/o.xml: its extended attribute user.origin cannot be kept (Operation not permitted)\n",
         0640, true},
        {"bits that cannot be set: the new file gives less", "fchmod=EPERM", 0644, false,
         "warning: F/o.xml: its permission bits cannot be kept (Operation not permitted)\n", 0600},
        {"a list from the folder that cannot be removed, and would let a user in", "fremovexattr=EPERM", 0640,
         true,
         "error: F/o.xml: cannot be written: the access control list it got from its folder cannot be kept "
         "(Operation not permitted), and " +
             NamedUser(65534) + " would gain access to it\n",
         0},
    };
    // The default list of a folder that gives its new files to user 65534 too; false where the file
    // system keeps no lists.
    auto listing = [](const std::string& folder) {
        const std::string inherited = acl::Make({{acl::kUserObj, 6},
                                                 {acl::kUser, 6, 65534},
                                                 {acl::kGroupObj, 0},
                                                 {acl::kMask, 6},
                                                 {acl::kOther, 0}});
        return ::setxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(),
                          0) == 0;
    };
    // Gives the file an extended attribute of the user's; false where the file system keeps none.
    auto attribute = [](const std::string& path) {
        return ::setxattr(path.c_str(), "user.origin", "dotfiles", 8, 0) == 0;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = registry.Dir() + "/calls-" + std::to_string(n++);
        fs::create_directory(folder);
        bool supported = true; // the file system keeps what the case needs
        for (const std::string& name : names) {
            std::ofstream(folder + "/" + name) << "old";
            ASSERT_EQ(::chmod((folder + "/" + name).c_str(), c.mode), 0);
            supported = supported && (!c.attributed || attribute(folder + "/" + name));
        }
        if (!supported || (c.listingFolder && !listing(folder))) {
            continue;
        }
        const ToolRun r =
            Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" + folder +
                      "/o.xml'",
                  FailingCalls(c.rules));
        EXPECT_EQ(r.status, c.expected == 0 ? 1 : 0) << r.output;
        std::string said = c.said;
        for (size_t at = said.find("F/"); at != std::string::npos; at = said.find("F/", at + folder.size())) {
            said.replace(at, 1, folder);
        }
        EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("warning") == std::string::npos,
                  std::string(c.said).find("warning") == std::string::npos)
            << r.output;
        EXPECT_EQ(FolderNames(folder), names) << "no temporary file stays";
        for (const std::string& name : names) {
            struct stat st {};
            ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
            if (c.expected == 0) {
                EXPECT_EQ(ReadFile(folder + "/" + name), "old") << name;
            } else {
                EXPECT_EQ(xtl_check::Faults(ReadFile(folder + "/" + name)), "") << name;
                EXPECT_EQ(st.st_mode & 07777, c.expected) << name;
            }
        }
    }

    // A registration meets the same calls, and says what it could not keep of the registry file. A lock
    // file whose list cannot be read cannot be told to have other rights: it is used as it is, never
    // replaced at every change. It is held open here, so that its number never goes to another file.
    const std::string lock = registry.Path() + ".lock";
    const int firstLock = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat lockMade {};
    ASSERT_EQ(::fstat(firstLock, &lockMade), 0);
    const struct {
        std::string rules;
        const char* said; // as above, with R for the registry file
        bool attributed = false;
    } registrations[] = {
        {all("ENOSYS"), ""},
        {all("EIO"), "warning: R: its access control list cannot be read: Input/output error; only its "
                     "permission bits are kept\n"},
        {all("EPERM"), "warning: R: its access control list cannot be read: Operation not permitted; only "
                       "its permission bits are kept\n"},
        {"fchmod=EPERM", ""},
        {"ioctl_flags=ENOTTY", ""},
        {"fsetxattr=EPERM",
         "warning: R: its extended attribute user.origin cannot be kept (Operation not permitted)\n", true},
    };
    for (const auto& c : registrations) {
        SCOPED_TRACE(c.rules);
        if (c.attributed && !attribute(registry.Path())) {
            continue;
        }
        const ToolRun r = Zelto("register " + kModule, FailingCalls(c.rules));
        EXPECT_EQ(r.status, 0) << r.output;
        std::string said = c.said;
        if (!said.empty()) {
            said.replace(said.find('R'), 1, registry.Path());
        }
        EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("warning") == std::string::npos, said.empty()) << r.output;
        struct stat now {};
        ASSERT_EQ(::stat(lock.c_str(), &now), 0);
        EXPECT_TRUE(now.st_dev == lockMade.st_dev && now.st_ino == lockMade.st_ino)
            << "the lock file was replaced";
    }
    ::close(firstLock);

    // A registry whose folder gives new files a list with another user, which the file system will not
    // let go: the change is refused, as the save is, and the registry stays as it was, with no list. Its
    // lock file is made before the folder gets its list; a change that has to make it takes it away
    // again when it is refused.
    const std::string listed = registry.Dir() + "/listing";
    fs::create_directory(listed);
    const std::string kept = listed + "/registry.txt";
    fs::copy_file(registry.Path(), kept);
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    const std::string keptRegistry = "ZELTO_REGISTRY='" + kept + "' ";
    ASSERT_EQ(Zelto("register " + kModule, keptRegistry).status, 0);
    if (!listing(listed)) {
        return; // this file system keeps no lists
    }
    const std::string before = ReadFile(kept);
    const ToolRun r = Zelto("unregister " + kModule, keptRegistry + FailingCalls("fremovexattr=EPERM"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("E_ACCESSDENIED"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(kept), before);
    EXPECT_EQ(acl::Attribute(kept, acl::kAttribute), "");
    EXPECT_EQ(FolderNames(listed), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
    ASSERT_EQ(::unlink((kept + ".lock").c_str()), 0);
    const ToolRun again = Zelto("unregister " + kModule, keptRegistry + FailingCalls("fremovexattr=EPERM"));
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_EQ(ReadFile(kept), before);
    EXPECT_EQ(FolderNames(listed), std::vector<std::string>{"registry.txt"}) << "no lock file stays";
}

// Files the project names that cannot be looked up (their mount no longer answers, as a dropped sshfs
// or a killed FUSE mount does, or a folder of theirs fails) refuse only an output that could be one of
// them, on the same file system; an output elsewhere is saved. Where such a file lies is where the system
// would reach it, through the links on the way: a link into a mount that no longer answers leads onto that
// mount's own file system, and of several mounts on one folder the last, the one seen, is the one it
// reaches. Standard output into a file is checked as -o is. Where the file system cannot be told, the
// output is saved, saying so.
TEST_F(ZeltoToolTest, InputsThatCannotBeLookedUpRefuseOnlyOutputsOnTheirFileSystem) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string mounts = registry.Dir() + "/mnt";
    const std::string dead = mounts + "/dead";     // a mount of its own that no longer answers
    const std::string broken = mounts + "/broken"; // a folder that fails
    const std::string fuse = mounts + "/fuse";     // a FUSE mount whose connection is gone
    const std::string stack = mounts + "/stack";   // two mounts, one over the other, that no longer answer
    const std::string project = mounts + "/proj";  // the project's folder, where its links lie
    std::filesystem::create_directories(mounts);
    auto projectWith = [&](const std::string& video) {
        return Write(std::to_string(std::hash<std::string>()(video)) + ".json", ProjectWithVideo(video));
    };
    auto unanswered = Unanswered;
    // The media lie on a file system of their own, with mounts of their own in it: a tmpfs over which
    // the rules make look-ups fail, a dead FUSE mount, and two tmpfs one over the other, each also seen
    // through a view of its own (the lower one's made before the upper one covers it).
    const std::string setUp =
        "mount -t tmpfs none '" + mounts + "' && cd '" + mounts +
        "' && mkdir dead broken fuse stack view-lower view-upper proj && mount -t tmpfs "
        "none dead && mount -t tmpfs none stack && mount --bind stack view-lower && "
        "mount -t tmpfs none stack && mount --bind stack view-upper";
    const bool fuseDies =
        Shell("exec unshare -m sh -c \"" + setUp + " && '" ZT_DEAD_MOUNT "' fuse && ! test -e fuse/x\"")
            .status == 0;
    // The system fails a name that passes through a link into a folder that fails: the rules make the
    // names below the link fail, not the link itself.
    const std::string throughLink = unanswered(project + "/nas/");
    auto refused = RefusedBesideUnanswered;
    const std::string notConnected = "which cannot be looked up (Transport endpoint is not connected), so "
                                     "it cannot be told apart from that file\n";
    const struct {
        const char* what;
        std::string video;
        std::string links;  // "ln -s ..." commands run in the project's folder, or ""
        std::string output; // where the timeline goes: "-o <file>" or "> <file>"
        std::string rules;
        bool needsFuse;
        int status;
        std::string message;
    } cases[] = {
        {"a dead mount, the output on another file system", dead + "/arrival.mp4", "",
         "-o '" + registry.Dir() + "/elsewhere.xml'", unanswered(dead), false, 0, ""},
        {"a dead mount, the output in the folder it is mounted in", dead + "/arrival.mp4", "",
         "-o '" + mounts + "/beside.xml'", unanswered(dead), false, 0, ""},
        {"a failing folder, the output on its file system", broken + "/arrival.mp4", "",
         "-o '" + mounts + "/beside.xml'", unanswered(broken), false, 1,
         refused(mounts + "/beside.xml", broken + "/arrival.mp4")},
        {"a failing folder, standard output into a file on its file system", broken + "/arrival.mp4", "",
         "> '" + mounts + "/beside.xml'", unanswered(broken), false, 1,
         "error: standard output lies on the file system of " + broken +
             "/arrival.mp4 (a video of the "
             "project), " +
             notConnected},
        {"a dead mount where the mounts cannot be read", dead + "/arrival.mp4", "",
         "-o '" + mounts + "/beside.xml'", unanswered(dead) + "open@/proc/self/mountinfo=EACCES", false, 0,
         "warning: " + dead +
             "/arrival.mp4 (a video of the project) cannot be looked up (Transport endpoint "
             "is not connected); the output is not checked against it\n"},
        {"a link into a dead mount on the way", project + "/nas/arrival.mp4", "ln -s ../dead/videos nas",
         "-o '" + project + "/beside.xml'", unanswered(dead) + throughLink, false, 0, ""},
        {"a link into a failing folder, the output on its file system", project + "/nas/arrival.mp4",
         "ln -s '" + broken + "/videos' nas", "-o '" + project + "/beside.xml'",
         unanswered(broken) + throughLink, false, 1,
         refused(project + "/beside.xml", project + "/nas/arrival.mp4")},
        {"a link into a failing folder, the output elsewhere", project + "/nas/arrival.mp4",
         "ln -s '" + broken + "/videos' nas", "-o '" + registry.Dir() + "/elsewhere.xml'",
         unanswered(broken) + throughLink, false, 0, ""},
        {"a dead FUSE mount, the output in the folder it is mounted in", fuse + "/arrival.mp4", "",
         "-o '" + mounts + "/beside.xml'", "", true, 0, ""},
        {"a link into a dead FUSE mount on the way, the output in the project's folder",
         project + "/nas/arrival.mp4", "ln -s ../fuse/videos nas", "-o '" + project + "/beside.xml'", "",
         true, 0, ""},
        {"the video a link into a dead FUSE mount", project + "/arrival.mp4",
         "ln -s ../fuse/arrival.mp4 arrival.mp4", "> '" + project + "/beside.xml'", "", true, 0, ""},
        {"stacked mounts, the output on the one seen", stack + "/arrival.mp4", "",
         "-o '" + mounts + "/view-upper/out.xml'", unanswered(stack), false, 1,
         refused(mounts + "/view-upper/out.xml", stack + "/arrival.mp4")},
        {"stacked mounts, the output on the one covered", stack + "/arrival.mp4", "",
         "-o '" + mounts + "/view-lower/out.xml'", unanswered(stack), false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFuse && !fuseDies) {
            continue; // no FUSE mount can be made here
        }
        const std::string links = c.links.empty() ? "" : " && (cd proj && " + c.links + ")";
        const ToolRun r =
            Shell("exec unshare -m sh -c \"" + setUp + (fuseDies ? " && '" ZT_DEAD_MOUNT "' fuse" : "") +
                  links + " && exec env " + FailingCalls(c.rules) + " " + kZelto + " make '" +
                  projectWith(c.video) + "' --style K79001_TestStyle.TestStyle " + c.output + "\"");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.message.rfind("warning", 0) != 0) {
            EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
        }
    }
    EXPECT_EQ(xtl_check::Faults(ReadFile(registry.Dir() + "/elsewhere.xml")), "");
}

// A file mounted over one of the outputs (a bind mount) cannot be renamed over: it is found before the
// production is made, so no file of the set is replaced and the set is never mixed.
TEST_F(ZeltoToolTest, AnOutputThatIsAMountPointIsRefusedBeforeAnythingIsSaved) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    for (const char* mounted : {"o.xml", "o.title.xml", "o.credits.xml"}) {
        SCOPED_TRACE(mounted);
        const std::string folder = registry.Dir() + "/mount-" + mounted;
        std::filesystem::create_directory(folder);
        const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
        for (const std::string& name : names) {
            std::ofstream(folder + "/" + name) << "old";
        }
        const std::string over = registry.Dir() + "/over-" + mounted;
        std::ofstream(over) << "mounted";
        ToolRun r =
            Shell("exec unshare -m sh -c \"mount --bind '" + over + "' '" + folder + "/" + mounted +
                  "' && exec " + kZelto + " make " + kExample +
                  " --style K79001_TestStyle.TestStyle --title --credits -o '" + folder + "/o.xml'\"");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("error: " + folder + "/" + mounted +
                                ": cannot be written: it is a mount point (something is mounted on it) and "
                                "cannot be replaced\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("making"), std::string::npos) << "refused before the production is made";
        EXPECT_EQ(FolderNames(folder), names) << "no temporary file stays";
        for (const std::string& name : names) {
            EXPECT_EQ(ReadFile(folder + "/" + name), "old") << name;
        }
        EXPECT_EQ(ReadFile(over), "mounted");
    }
    // A registry file that is a mount point refuses the change as a file that may not be written does.
    const std::string over = registry.Dir() + "/over-registry";
    std::ofstream(over) << "";
    const ToolRun r = Shell("exec unshare -m sh -c \"mount --bind '" + over + "' '" + registry.Path() +
                            "' && exec " + kZelto + " unregister " + kModule + "\"");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(": E_ACCESSDENIED ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(registry.Path() +
                            ": it is a mount point (something is mounted on it) and cannot be "
                            "replaced\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("ERROR_WRITE_FAULT"), std::string::npos) << r.output;
}

// A signal the tool was started ignoring stays ignored (nohup ignores SIGHUP; a shell ignores SIGINT and
// SIGQUIT in a job it starts in the background): it neither cancels nor ends a make, which waits for the
// reader of its pipe and then saves as it would have.
TEST_F(ZeltoToolTest, SignalsIgnoredWhenTheToolStartsStayIgnored) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string fifo = registry.Dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunningTool tool = StartShell("trap '' HUP INT QUIT && exec " + kZelto + " make " + kExample +
                                  " --style K79001_TestStyle.TestStyle -o '" + fifo + "'");
    ASSERT_TRUE(ReadOutput(tool, "waiting for a reader of " + fifo)) << tool.text;
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT}) {
        ASSERT_EQ(::kill(tool.pid, sig), 0);
    }
    const std::string xml = ReadPipe(fifo);
    const ToolRun r = FinishZelto(tool);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("cancelling"), std::string::npos) << r.output;
    EXPECT_EQ(xtl_check::Faults(xml), "");
}

// A registration waits for the registry lock another program holds: after a second it says which lock it
// waits for, and once the lock is free it goes on. A cancel signal ends the wait: nothing changed,
// nothing left beside the registry, and the tool ended by the signal. A lock file with other rights than
// the registry's writers need (0644, as an earlier version made it) is replaced only once whoever holds
// it has finished: until then it stays as it is.
TEST_F(ZeltoToolTest, ARegistrationWaitsForTheRegistryLockUntilItIsFreeOrCancelled) {
    const std::string lock = registry.Path() + ".lock";
    const std::string before = "[HKEY_CURRENT_USER\\Software\\Zelto]\n@=\"before\"\n";
    // CIFS answers a lock another program holds with EACCES: it is waited for all the same.
    const struct {
        int sig;
        std::string env;
        mode_t otherRights = 0; // the lock file's, when they are not the ones it must have
    } cases[] = {
        {0, ""}, {SIGINT, ""}, {SIGTERM, ""}, {0, FailingCalls("flock=EWOULDBLOCK>EACCES")}, {0, "", 0644}};
    for (const auto& [sig, env, otherRights] : cases) {
        SCOPED_TRACE((sig == 0 ? "the lock freed" : "signal " + std::to_string(sig)) + env +
                     (otherRights != 0 ? ", a lock file with other rights" : ""));
        registry.Write(before);
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        struct stat heldLock {};
        if (otherRights != 0) {
            ASSERT_EQ(::chmod(registry.Path().c_str(), 0600), 0);
            ASSERT_EQ(::fchmod(held, otherRights), 0);
        }
        ASSERT_EQ(::fstat(held, &heldLock), 0);
        RunningTool tool = StartZelto("register " + kModule, env);
        const bool waits = ReadOutput(tool, "waiting for the registry lock " + lock +
                                                ", which another program holds (Ctrl-C stops)\n");
        EXPECT_TRUE(waits) << tool.text;
        EXPECT_EQ(ReadFile(registry.Path()), before);
        struct stat waiting {};
        ASSERT_EQ(::stat(lock.c_str(), &waiting), 0);
        EXPECT_TRUE(waiting.st_ino == heldLock.st_ino && waiting.st_mode == heldLock.st_mode)
            << "the lock file was replaced or changed while it was held";
        if (sig != 0) {
            ::kill(tool.pid, sig);
        } else {
            ::close(held);
        }
        const ToolRun r = FinishZelto(tool);
        if (sig != 0) {
            ::close(held);
            ExpectCancelled(r, sig);
            EXPECT_EQ(ReadFile(registry.Path()), before);
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}"));
        }
        if (otherRights != 0) {
            struct stat now {};
            ASSERT_EQ(::stat(lock.c_str(), &now), 0);
            EXPECT_NE(now.st_ino, heldLock.st_ino) << "the lock file with other rights was kept";
            EXPECT_EQ(now.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(FolderNames(registry.Dir()),
                  (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
    }
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT during a registration act as during a make: a first signal before
// the new registry file is put in place cancels it, one while it is renamed into place is too late for
// it (the registration stands, and so does a status of 0; a registration after it is cancelled), and a
// second one ends the tool at once. However it ends, the registry is all old or all new and no temporary
// file stays beside it. The test style watches the registration from the moment it is loaded.
TEST_F(ZeltoToolTest, SignalsDuringARegistrationLeaveTheRegistryAllOldOrAllNew) {
    enum class End { Cancelled, EndedBySignal, Registered };
    const struct Moment {
        const char* name;
        int modules; // how many times the module is named
        End end;
        bool registered;
        Finish finish;
    } moments[] = {
        {"registry-writing", 1, End::Cancelled, false, Finish::NotSaid},
        {"registry-writing-twice", 1, End::EndedBySignal, false, Finish::NotSaid},
        {"registry-rename", 1, End::Registered, true, Finish::Said},
        {"registry-rename", 2, End::Cancelled, true, Finish::Said},
        {"registry-rename-twice", 1, End::EndedBySignal, false, Finish::MaySay},
    };
    const std::string before = "[HKEY_CURRENT_USER\\Software\\Zelto]\n@=\"before\"\n";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const Moment& m : moments) {
            SCOPED_TRACE(std::string(m.name) + " x" + std::to_string(m.modules) + ", signal " +
                         std::to_string(sig));
            registry.Write(before);
            ::unlink((registry.Path() + ".lock").c_str());
            const ToolRun r = Zelto("register " + kModule + (m.modules == 2 ? " " + kModule : ""),
                                    std::string("ZT_TEST_STYLE_INTERRUPT=") + m.name +
                                        " ZT_TEST_STYLE_SIGNAL=" + std::to_string(sig));
            if (r.output.find("test style: the save cannot be watched") != std::string::npos) {
                GTEST_SKIP() << r.output;
            }
            switch (m.end) {
            case End::Cancelled:
                ExpectCancelled(r, sig);
                break;
            case End::EndedBySignal:
                EXPECT_EQ(r.signal, sig) << r.output;
                break;
            case End::Registered:
                EXPECT_EQ(r.signal, 0) << r.output;
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_EQ(r.output.find("cancelling"), std::string::npos) << r.output;
                break;
            }
            ExpectFinishing(r, sig, m.finish);
            const std::string text = ReadFile(registry.Path());
            EXPECT_EQ(text.find("{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}") != std::string::npos, m.registered)
                << text;
            if (!m.registered) {
                EXPECT_EQ(text, before);
            }
            EXPECT_NE(text.find("@=\"before\""), std::string::npos) << text;
            // A change a first signal cancels takes away the lock file it made; a hard stop leaves it.
            const std::vector<std::string> left =
                m.end == End::Cancelled && !m.registered
                    ? std::vector<std::string>{"registry.txt"}
                    : std::vector<std::string>{"registry.txt", "registry.txt.lock"};
            EXPECT_EQ(FolderNames(registry.Dir()), left);
        }
    }
}

// The tool's own descriptors never take the place of a standard one it was started without: with
// standard output closed the timeline has nowhere to go, and the command says so before making it; a
// closed descriptor named as the output is refused likewise. With standard input, output and error all
// closed, a make into a file saves it and says nothing.
TEST_F(ZeltoToolTest, ClosedStandardDescriptorsAreNeverWrittenInto) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle";
    const struct {
        const char* name;
        std::string args;
        std::string expected;
    } cases[] = {
        {"standard input and output closed", make + " <&- >&-", "error: standard output is closed\n"},
        {"standard output closed", make + " >&-", "error: standard output is closed\n"},
        {"/dev/stdout closed", make + " -o /dev/stdout >&-",
         "error: /dev/stdout: cannot be written: the tool's standard output is closed\n"},
        {"another descriptor closed", make + " -o /dev/fd/7",
         "error: /dev/fd/7: cannot be written: the tool's descriptor 7 is closed\n"},
        {"a listing", "styles >&-", "error: standard output is closed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = Zelto(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("making"), std::string::npos) << r.output;
    }
    const std::string out = registry.Dir() + "/out.xml";
    const ToolRun r = Zelto(make + " -o '" + out + "' <&- >&- 2>&-");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(xtl_check::Faults(ReadFile(out)), "");
}

// A descriptor the timeline would be written into is checked as a named output is: never into a file the
// run reads (`>> project.json` would add the timeline to the project), and never into the tool's
// messages (standard error, or the same file as it), which would mix progress bars into the timeline.
TEST_F(ZeltoToolTest, DescriptorsAreCheckedAgainstTheFilesTheRunReadsAndItsMessages) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string project = Write("p.json", ProjectWithoutTexts());
    const std::string text = ReadFile(project);
    const std::string log = registry.Dir() + "/t.xml";
    const std::string make = "make '" + project + "' --style K79001_TestStyle.TestStyle";
    const struct {
        const char* name;
        std::string args;
        bool messagesInLog; // standard error is the log file
        std::string expected;
    } cases[] = {
        {"added to the project", make + " >> '" + project + "'", false,
         "error: standard output is the project file, which this run reads\n"},
        {"into the project through a descriptor", make + " -o /dev/fd/3 3<>'" + project + "'", false,
         "error: /dev/fd/3: cannot be written: the tool's descriptor 3 is the project file, which this run "
         "reads\n"},
        {"into standard error", make + " -o /dev/stderr 2>'" + log + "'", true,
         "error: /dev/stderr: cannot be written: the tool's standard error is where its messages go\n"},
        {"standard output and error one file", make + " > '" + log + "' 2>&1", true,
         "error: standard output is the same file as standard error, where the tool writes its messages\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        const ToolRun r = Zelto(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string messages = c.messagesInLog ? ReadFile(log) : r.output;
        EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
        EXPECT_EQ(messages.find("<timeline"), std::string::npos) << messages;
        EXPECT_EQ(ReadFile(project), text);
    }
}

// In a folder deeper than a path may be, the project's files are looked up as an output is, and an output
// that is one of them is refused: the photo keeps its content.
TEST_F(ZeltoToolTest, FilesTheRunReadsDeeperThanAPathMayBeAreProtected) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const int deep = MakeDeepFolder(registry.Dir(), "deep");
    ASSERT_GE(deep, 0);
    ASSERT_EQ(::mkdirat(deep, "holiday", 0755), 0);
    const std::string photo = ReadFile(ZT_EXAMPLES_DIR "/holiday/lighthouse.png");
    for (const auto& [name, content] :
         {std::pair{"holiday/project.json", ReadFile(ZT_EXAMPLES_DIR "/holiday/project.json")},
          {"holiday/lighthouse.png", photo}}) {
        const int fd = ::openat(deep, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    const ToolRun r = Shell("exec " + kZelto +
                                " make holiday/project.json --style K79001_TestStyle.TestStyle -o "
                                "holiday/lighthouse.png",
                            false, deep);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(
        r.output.find("error: holiday/lighthouse.png: cannot be written: it is a photo of the project, which "
                      "this run reads\n"),
        std::string::npos)
        << r.output;
    std::string kept;
    const int fd = ::openat(deep, "holiday/lighthouse.png", O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        kept.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_TRUE(kept == photo) << "the photo was replaced";
    ::close(deep);
    EXPECT_TRUE(RemoveTree(registry.Dir(), "deep"));
}

// A flag that would refuse a rename (chattr +a or +i on an output or on its folder) is found before the
// production is made and named as what it is: the set stays all old, and the folder collects nothing.
TEST_F(ZeltoToolTest, FlagsThatRefuseARenameAreFoundBeforeAnythingIsWritten) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
    const struct {
        const char* name;
        const char* flagged; // "" for the folder
        int flag;
        std::string expected; // with F for the folder
    } cases[] = {
        {"the credits append-only", "o.credits.xml", FS_APPEND_FL,
         "F/o.credits.xml: cannot be written: it is append-only (chattr +a) and may not be replaced"},
        {"the title immutable", "o.title.xml", FS_IMMUTABLE_FL,
         "F/o.title.xml: cannot be written: it is immutable (chattr +i) and may not be replaced"},
        {"the folder append-only", "", FS_APPEND_FL,
         "F/o.xml: cannot be written: its folder is append-only (chattr +a): no file in it may be replaced "
         "or "
         "renamed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = registry.Dir() + "/flags" + std::to_string(++n);
        std::filesystem::create_directory(folder);
        for (const std::string& name : names) {
            std::ofstream(folder + "/" + name) << "old";
        }
        const InodeFlag flag(*c.flagged != 0 ? folder + "/" + c.flagged : folder, c.flag);
        if (!flag.Set()) {
            GTEST_SKIP() << "no inode flags can be set here";
        }
        const ToolRun r =
            Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" + folder +
                  "/o.xml'");
        EXPECT_EQ(r.status, 1) << r.output;
        std::string expected = c.expected;
        expected.replace(0, 1, folder);
        EXPECT_NE(r.output.find("error: " + expected + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("making"), std::string::npos) << r.output;
        EXPECT_EQ(FolderNames(folder), names);
        for (const std::string& name : names) {
            EXPECT_EQ(ReadFile(folder + "/" + name), "old") << name;
        }
    }
}

// A save's renames take turns with other saves into the same folder under a lock on the folder: a make
// that finds it held waits, says so after a second, and goes on when it is freed, or ends at Ctrl-C with
// nothing saved. Any program may lock a folder, though (`flock renders zelto make ...` holds it for the
// whole make): after a few seconds the make saves without it, saying so. CIFS answers a held lock with
// EACCES: it is waited for all the same.
TEST_F(ZeltoToolTest, ASaveWaitsWhileAnotherProgramSavesIntoTheSameFolder) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::vector<std::string> names = {"o.credits.xml", "o.title.xml", "o.xml"};
    enum class End { Freed, Cancelled, HeldThroughout };
    const struct {
        const char* what;
        End end;
        std::string env;
    } cases[] = {
        {"freed", End::Freed, ""},
        {"cancelled", End::Cancelled, ""},
        {"held", End::HeldThroughout, ""},
        {"freed, held as CIFS answers", End::Freed, FailingCalls("flock=EWOULDBLOCK>EACCES")},
    };
    for (const auto& [what, end, env] : cases) {
        SCOPED_TRACE(what);
        const std::string folder = registry.Dir() + "/" + what;
        std::filesystem::create_directory(folder);
        for (const std::string& name : names) {
            std::ofstream(folder + "/" + name) << "old";
        }
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        RunningTool tool =
            StartZelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" +
                           folder + "/o.xml'",
                       env);
        EXPECT_TRUE(
            ReadOutput(tool, "waiting for another program saving into " + folder + " (Ctrl-C stops)\n"))
            << tool.text;
        for (const std::string& name : names) {
            EXPECT_EQ(ReadFile(folder + "/" + name), "old") << name;
        }
        if (end == End::Cancelled) {
            ::kill(tool.pid, SIGINT);
        } else if (end == End::Freed) {
            ::close(held);
        }
        const ToolRun r = FinishZelto(tool);
        ::close(held);
        if (end == End::Cancelled) {
            EXPECT_EQ(r.signal, SIGINT) << r.output;
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
        }
        EXPECT_EQ(r.output.find("saving without it") != std::string::npos, end == End::HeldThroughout)
            << r.output;
        EXPECT_EQ(FolderNames(folder), names) << "no temporary file stays";
        for (const std::string& name : names) {
            const std::string xml = ReadFile(folder + "/" + name);
            if (end == End::Cancelled) {
                EXPECT_EQ(xml, "old") << name;
            } else {
                EXPECT_EQ(xtl_check::Faults(xml), "") << name;
            }
        }
    }

    // flock(1) holds its lock on the folder for its command: the make saves, after its bounded wait.
    const std::string folder = registry.Dir() + "/renders";
    std::filesystem::create_directory(folder);
    const ToolRun r = Shell("exec flock '" + folder + "' " + kZelto + " make " + kExample +
                            " --style K79001_TestStyle.TestStyle -o '" + folder + "/out.xml'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("another program has held a lock on " + folder + " for 5 s; saving without it\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(folder + "/out.xml")), "");
}

// Several makes saving the same set at once each put all of their files in place, one set after the
// other: every make succeeds (a file another make replaced between its plan and its save is looked up
// again, never taken for one moved away), and the set left is one make's whole set.
TEST_F(ZeltoToolTest, MakesSavingTheSameSetAtOnceAllSucceedAndNeverMixTheirSets) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/same";
    std::filesystem::create_directory(folder);
    constexpr int kMakes = 8;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<RunningTool> tools;
        for (int i = 0; i < kMakes; ++i) {
            tools.push_back(StartZelto("make " + kExample + " --style K79001_TestStyle.TestStyle -o '" +
                                       folder + "/same.xml' --title 'Make " + std::to_string(i) +
                                       "' --credits 'Make " + std::to_string(i) + "'"));
        }
        for (RunningTool& tool : tools) {
            const ToolRun r = FinishZelto(tool);
            EXPECT_EQ(r.status, 0) << r.output;
        }
        EXPECT_EQ(FolderNames(folder),
                  (std::vector<std::string>{"same.credits.xml", "same.title.xml", "same.xml"}));
        const std::string title = ReadFile(folder + "/same.title.xml");
        const std::string credits = ReadFile(folder + "/same.credits.xml");
        int fromTitle = -1;
        int fromCredits = -1;
        for (int i = 0; i < kMakes; ++i) {
            const std::string text = "Make " + std::to_string(i);
            fromTitle = title.find(text) != std::string::npos ? i : fromTitle;
            fromCredits = credits.find(text) != std::string::npos ? i : fromCredits;
        }
        EXPECT_GE(fromTitle, 0) << title;
        EXPECT_EQ(fromTitle, fromCredits) << "the title and the credits come from different makes";
    }
}

// A file of the project behind a folder the user may not enter leads nowhere the user's outputs could
// reach: an unprivileged make with a photo in a folder only root may enter saves.
TEST_F(ZeltoToolTest, AnInputBehindAFolderTheUserMayNotEnterRefusesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder the user may not enter";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    UserScratch scratch(registry.Path());
    ASSERT_TRUE(scratch.Made());
    const std::string hidden = scratch.dir + "/root-only";
    std::filesystem::create_directory(hidden);
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    std::filesystem::copy_file(ZT_EXAMPLES_DIR "/holiday/beach.png", hidden + "/beach.png");
    nlohmann::json project = nlohmann::json::parse(ProjectWithoutTexts());
    project["items"][1]["file"] = hidden + "/beach.png";
    const std::string projectFile = scratch.dir + "/project.json";
    std::ofstream(projectFile) << project.dump(2);
    ASSERT_EQ(::chmod(projectFile.c_str(), 0644), 0);
    const std::string out = scratch.dir + "/tmp/out.xml";
    const ToolRun r = Zelto("make '" + projectFile + "' --style K79001_TestStyle.TestStyle -o '" + out + "'",
                            scratch.Env(), -1, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(out)), "");
}

// Root may write any file, so a link another user made could have root write what that user could not (a
// link in their home to a file of root's). As root, a name written (an output and the title and credits
// beside it, the registry, its lock file, the folders made for it) that passes through a link of another
// user leads only to what that user could have written, else it is refused naming the link and its owner;
// links of root's own, and links to what their owner may write, are followed as ever.
TEST_F(ZeltoToolTest, RootFollowsAnotherUsersLinkOnlyToWhatThatUserCouldWrite) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may write what another user may not";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    // A place the user may reach: homes of theirs, a folder only root may use, and a folder of root's that
    // others may read.
    char pattern[] = "/tmp/zt_links_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string top = pattern;
    struct Removed {
        std::string dir;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } removed{top};
    const uid_t uid = UnprivilegedUid();
    const gid_t gid = UnprivilegedGid();
    const passwd* entry = ::getpwuid(uid);
    const std::string user =
        "user " + (entry != nullptr ? std::string(entry->pw_name) + " (" + std::to_string(uid) + ")"
                                    : std::to_string(uid));
    const std::string rootOnly = top + "/root-only";
    const std::string rootsFolder = top + "/etc";
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    ASSERT_TRUE(fs::create_directory(rootOnly) && fs::create_directory(rootsFolder));
    ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(rootsFolder.c_str(), 0755), 0);
    auto file = [](const std::string& path, const std::string& text, mode_t mode) {
        std::ofstream(path) << text;
        return ::chmod(path.c_str(), mode) == 0;
    };
    // A home of the user's, with folders of theirs in it.
    auto home = [&](const std::string& name, std::vector<std::string> folders) {
        const std::string dir = top + "/" + name;
        folders.insert(folders.begin(), "");
        for (const std::string& folder : folders) {
            const std::string path = dir + (folder.empty() ? "" : "/" + folder);
            fs::create_directories(path);
            EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
            EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        }
        return dir;
    };
    auto link = [](const std::string& to, const std::string& at, uid_t owner, gid_t group) {
        return ::symlink(to.c_str(), at.c_str()) == 0 && ::lchown(at.c_str(), owner, group) == 0;
    };
    ASSERT_TRUE(file(rootOnly + "/secret.xml", "secret", 0600));
    ASSERT_TRUE(file(rootOnly + "/roots.xml", "root's", 0600));
    ASSERT_TRUE(file(rootsFolder + "/zelto.reg", "", 0644)); // an empty file reads as a registry

    // Outputs.
    const std::string outputs = home("outputs", {"renders"});
    ASSERT_TRUE(file(outputs + "/renders/mine.xml", "mine", 0644));
    ASSERT_EQ(::chown((outputs + "/renders/mine.xml").c_str(), uid, gid), 0);
    ASSERT_TRUE(link(rootOnly + "/secret.xml", outputs + "/out.xml", uid, gid));
    ASSERT_TRUE(link("renders/mine.xml", outputs + "/mine.xml", uid, gid));
    ASSERT_TRUE(link(rootOnly + "/roots.xml", outputs + "/roots.xml", 0, 0));
    ASSERT_TRUE(link(rootOnly, outputs + "/private", uid, gid));
    // A file of root's in a folder of the user's, which the user could replace (an earlier sudo make's).
    ASSERT_TRUE(file(outputs + "/renders/earlier.xml", "earlier", 0644));
    ASSERT_TRUE(link("renders/earlier.xml", outputs + "/earlier.xml", uid, gid));
    const struct {
        const char* what;
        std::string output;
        std::string refused; // the message, "" when saved
        std::string saved;   // the file saved, whose title lies beside it
    } makes[] = {
        {"the user's link to a file of root's", outputs + "/out.xml",
         "error: " + outputs + "/out.xml: cannot be written: it is reached through the symbolic link " +
             outputs + "/out.xml of " + user + ", who may not write " + rootOnly +
             "/secret.xml (they may not enter " + rootOnly + ")\n",
         ""},
        {"the user's link into a folder of root's", outputs + "/private/new.xml",
         "error: " + outputs +
             "/private/new.xml: cannot be written: it is reached through the symbolic link " + outputs +
             "/private of " + user + ", who may not make files in " + rootOnly + "\n",
         ""},
        {"the user's link to a file of theirs", outputs + "/mine.xml", "", outputs + "/renders/mine.xml"},
        {"the user's link to a file of root's that they could replace", outputs + "/earlier.xml", "",
         outputs + "/renders/earlier.xml"},
        {"root's link to a file of root's", outputs + "/roots.xml", "", rootOnly + "/roots.xml"},
    };
    for (const auto& m : makes) {
        SCOPED_TRACE(m.what);
        const ToolRun r =
            Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle --title --credits -o '" +
                  m.output + "'");
        EXPECT_EQ(r.status, m.refused.empty() ? 0 : 1) << r.output;
        EXPECT_NE(r.output.find(m.refused), std::string::npos) << r.output;
        if (!m.saved.empty()) {
            EXPECT_EQ(xtl_check::Faults(ReadFile(m.saved)), "");
            EXPECT_TRUE(fs::exists(m.saved.substr(0, m.saved.size() - 4) + ".title.xml"));
        }
    }
    EXPECT_EQ(ReadFile(rootOnly + "/secret.xml"), "secret");
    EXPECT_EQ(FolderNames(rootOnly),
              (std::vector<std::string>{"roots.credits.xml", "roots.title.xml", "roots.xml", "secret.xml"}))
        << "nothing made beside a file the user could not write";

    // The registry, with HOME kept as sudo keeps it on some systems.
    const std::string registryLink = home("registry-link", {".config/zelto"});
    ASSERT_TRUE(link(rootsFolder + "/zelto.reg", registryLink + "/.config/zelto/registry.txt", uid, gid));
    const std::string configLink = home("config-link", {});
    ASSERT_TRUE(link(rootOnly, configLink + "/.config", uid, gid));
    const std::string dotfiles = home("dotfiles", {".config/zelto", "dotfiles"});
    ASSERT_TRUE(file(dotfiles + "/dotfiles/registry.txt", "", 0644));
    ASSERT_EQ(::chown((dotfiles + "/dotfiles/registry.txt").c_str(), uid, gid), 0);
    ASSERT_TRUE(link("../../dotfiles/registry.txt", dotfiles + "/.config/zelto/registry.txt", uid, gid));
    const struct {
        const char* what;
        std::string home;
        std::string refused; // what the message says, "" when registered
    } registrations[] = {
        {"the registry the user's link to a file of root's", registryLink,
         rootsFolder + "/zelto.reg: it is reached through the symbolic link " + registryLink +
             "/.config/zelto/registry.txt of " + user + ", who may not write " + rootsFolder +
             "/zelto.reg\n"},
        {"the user's configuration folder a link to a folder of root's", configLink,
         configLink + "/.config/zelto/registry.txt: it is reached through the symbolic link " + configLink +
             "/.config of " + user + ", who may not make files in " + rootOnly + "\n"},
        {"the registry the user's link to a file of theirs", dotfiles, ""},
    };
    for (const auto& g : registrations) {
        SCOPED_TRACE(g.what);
        const ToolRun r =
            Zelto("register " + kModule, "-u ZELTO_REGISTRY -u XDG_CONFIG_HOME HOME='" + g.home + "'");
        EXPECT_EQ(r.status, g.refused.empty() ? 0 : 1) << r.output;
        EXPECT_NE(r.output.find(g.refused), std::string::npos) << r.output;
    }
    EXPECT_EQ(ReadFile(rootsFolder + "/zelto.reg"), "");
    EXPECT_EQ(FolderNames(rootsFolder), std::vector<std::string>{"zelto.reg"}) << "no lock file beside it";
    EXPECT_FALSE(fs::exists(rootOnly + "/zelto")) << "no folder made in a folder of root's";
    EXPECT_NE(ReadFile(dotfiles + "/dotfiles/registry.txt").find("K79001_TestStyle"), std::string::npos);
    struct stat lock {};
    ASSERT_EQ(::stat((dotfiles + "/dotfiles/registry.txt.lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, uid) << "the lock file of a registry of the user's is the user's";
}

// Root asks what a link's owner may do in a way the owner cannot reach: the owner killing, or stopping,
// every process they may signal (kill(-1), over and over) while root saves or registers through their link
// neither leads root on to what they may not write (a file, a registry, a lock file beside it) nor holds
// root up; their own file is saved through their link all the same. The user and root's runs share a pid
// namespace of the test's own, so that the user's other processes on the machine are left alone.
TEST_F(RootThroughLinksTest, ALinksOwnerCannotKillOrStopRootsCheck) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(home + "/renders", 0755, uid, gid) &&
                Folder(home + "/.config/zelto", 0755, uid, gid) &&
                Folder(home + "/.config", 0755, uid, gid) && Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"registry.txt", ""}, {"secret.xml", "secret"}}};
    kept.Restore();
    ASSERT_TRUE(Link(rootOnly + "/secret.xml", home + "/out.xml", uid, gid));
    ASSERT_TRUE(Link(rootOnly + "/registry.txt", home + "/.config/zelto/registry.txt", uid, gid));
    const std::string mine = home + "/renders/mine.xml";
    ASSERT_TRUE(Link(mine, home + "/mine.xml", uid, gid));
    const struct {
        const char* what;
        std::string args;
        std::string env;
        std::string link;
        std::string refused; // the refusal, "" when saved into mine
    } runs[] = {
        {"a make through the user's link to a file of root's", MakeInto(home + "/out.xml"), "",
         home + "/out.xml",
         "error: " + home + "/out.xml: cannot be written: " + Through(home + "/out.xml", uid) + "write " +
             rootOnly + "/secret.xml"},
        {"a registration through the user's link to a registry of root's", "register " + kModule,
         WithHome(home), home + "/.config/zelto/registry.txt",
         rootOnly + "/registry.txt: " + Through(home + "/.config/zelto/registry.txt", uid) + "write " +
             rootOnly + "/registry.txt"},
        {"a make through the user's link to a file of theirs", MakeInto(home + "/mine.xml"), "",
         home + "/mine.xml", ""},
    };
    // Past this a run is taken to hang: far beyond what a run takes on a busy machine.
    constexpr int kStoppedSeconds = 60;
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGKILL ? "the user kills their processes" : "the user stops their processes");
        OwnPidNamespace namespaced;
        if (!namespaced.Made()) {
            GTEST_SKIP() << "needs a pid namespace of its own";
        }
        UsersProcess user(uid, gid, [sig] { ::kill(-1, sig); });
        ASSERT_TRUE(user.Started());
        Tally replaced, hung, notRefused, notSaved;
        int made = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; made < 90 && std::chrono::steady_clock::now() < end && hung.times == 0; ++made) {
            const auto& run = runs[made % std::size(runs)];
            ASSERT_TRUE(File(mine, "mine", 0644, uid, gid));
            // A sanitized tool's leak check reads /proc by the pid it has here, which is another
            // process's there: it is left out in this namespace.
            const ToolRun r = ZeltoWithin(
                run.args, run.env + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"",
                kStoppedSeconds);
            if (Hung(r)) {
                hung.Count(r);
            } else if (!run.refused.empty() && !RefusedOrWarned(r, run.refused, run.link)) {
                notRefused.Count(r);
            } else if (run.refused.empty() && (r.status != 0 || xtl_check::Faults(ReadFile(mine)) != "")) {
                notSaved.Count(r);
            }
            kept.Count(r, &replaced);
        }
        replaced.ExpectNone("root's files changed", made);
        EXPECT_EQ(hung.times, 0) << "a run hung:\n" << hung.first;
        notRefused.ExpectNone("not refused", made);
        notSaved.ExpectNone("the user's own file not saved", made);
    }
}

// What is checked is what is written: the user swapping a link to a file of root's and a plain file of
// theirs over and over at the name root saves or registers never has root replace root's file or make a
// lock file beside it, whichever of the two the tool meets at each step.
TEST_F(RootThroughLinksTest, ALinkSwappedWithAFileNeverLeadsRootOn) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(home + "/reg", 0755, uid, gid) &&
                Folder(home, 0755, uid, gid));
    const Kept kept{rootOnly, {{"registry.txt", ""}, {"secret.xml", "secret"}}};
    kept.Restore();
    const struct {
        const char* what;
        std::string args;
        std::string env;
        std::string folder; // the user's, where they swap
        std::string name;
        std::string linkTo;
        std::string text; // the plain file's
        int runs;
    } cases[] = {
        {"a make", MakeInto(home + "/out.xml"), "", home, "out.xml", rootOnly + "/secret.xml", "mine", 60},
        {"a registration", "register " + kModule, "ZELTO_REGISTRY='" + home + "/reg/registry.txt'",
         home + "/reg", "registry.txt", rootOnly + "/registry.txt", "", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.folder + "/" + c.name;
        const std::string other = c.folder + "/.other";
        const std::string link = c.folder + "/.link";
        // The two change places in one call, as often as the user can; now and then a link is put back
        // where root's own save put its file.
        UsersProcess user(uid, gid, [&] {
            struct stat at {};
            struct stat away {};
            if (::lstat(other.c_str(), &away) != 0) {
                File(other, c.text, 0644, uid, gid);
            }
            if ((::lstat(name.c_str(), &at) != 0 || !S_ISLNK(at.st_mode)) &&
                (::lstat(other.c_str(), &away) != 0 || !S_ISLNK(away.st_mode)) &&
                ::symlink(c.linkTo.c_str(), link.c_str()) == 0) {
                ::rename(link.c_str(), name.c_str());
            }
            for (int i = 0; i < 256; ++i) {
                ::renameat2(AT_FDCWD, other.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE);
            }
        });
        ASSERT_TRUE(user.Started());
        Tally replaced, odd;
        int made = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (; made < c.runs && std::chrono::steady_clock::now() < end; ++made) {
            const ToolRun r = Zelto(c.args, c.env);
            if (r.signal != 0 || (r.status != 0 && r.status != 1)) {
                odd.Count(r);
            }
            kept.Count(r, &replaced);
        }
        replaced.ExpectNone("root's files changed", made);
        EXPECT_EQ(odd.times, 0) << odd.first;
    }
}

// A relative name is asked as the system resolves it for the tool, from the tool's own folder, which the
// link's owner may not enter: their link to their own file is saved, their link to a file of root's is
// refused.
TEST_F(RootThroughLinksTest, RelativeNamesAreAskedFromTheToolsOwnFolder) {
    const std::string rootOnly = top + "/root-only";
    const std::string home = top + "/home";
    ASSERT_TRUE(Folder(rootOnly, 0700) && Folder(home + "/renders", 0755, uid, gid) &&
                Folder(home, 0755, uid, gid));
    ASSERT_TRUE(File(rootOnly + "/secret.xml", "secret", 0600));
    ASSERT_TRUE(File(home + "/renders/mine.xml", "mine", 0644, uid, gid));
    ASSERT_TRUE(Link("renders/mine.xml", home + "/rel.xml", uid, gid));
    ASSERT_TRUE(Link(rootOnly + "/secret.xml", home + "/out.xml", uid, gid));
    const int folder = ::open(rootOnly.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const ToolRun mine = Shell("exec " + kZelto + " " + MakeInto("../home/rel.xml"), false, folder);
    EXPECT_EQ(mine.status, 0) << mine.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(home + "/renders/mine.xml")), "");
    const ToolRun roots = Shell("exec " + kZelto + " " + MakeInto("../home/out.xml"), false, folder);
    ::close(folder);
    EXPECT_EQ(roots.status, 1) << roots.output;
    EXPECT_NE(roots.output.find(Named(uid) + ", who may not write "), std::string::npos) << roots.output;
    EXPECT_EQ(ReadFile(rootOnly + "/secret.xml"), "secret");
    EXPECT_EQ(FolderNames(rootOnly), std::vector<std::string>{"secret.xml"});
}

// A link's owner is asked with their own groups only: a uid the system has no entry for is in no group,
// and a link's group (the folder's, in a setgid folder) is not its owner's. A file only that group may
// write is refused; one of the owner's own group is saved.
TEST_F(RootThroughLinksTest, OnlyTheGroupsOfALinksOwnerCount) {
    const uid_t stranger = UidWithoutEntry(54321);
    const gid_t group = GidWithoutEntry(54321); // a group nobody is in
    const std::string etc = top + "/etc";
    ASSERT_TRUE(Folder(etc, 0755));
    ASSERT_TRUE(File(etc + "/shared.xml", "the group's", 0664, 0, group));
    ASSERT_TRUE(File(etc + "/own.xml", "the user's group's", 0664, 0, gid));
    const struct {
        const char* what;
        uid_t owner;
        gid_t ownerGroup; // the group of the owner's folder
        std::string to;
        bool saved;
    } cases[] = {
        {"a uid without an entry, its link made in a setgid folder of the group", stranger, group,
         etc + "/shared.xml", false},
        {"a user, their link's group not theirs", uid, group, etc + "/shared.xml", false},
        {"a user, their own group", uid, gid, etc + "/own.xml", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home = top + "/home" + std::to_string(n++);
        // A link takes the group of a setgid folder it is made in.
        ASSERT_TRUE(Folder(home, 02775, c.owner, c.ownerGroup));
        ASSERT_TRUE(Link(c.to, home + "/out.xml", c.owner, group));
        const std::string before = ReadFile(c.to);
        const ToolRun r = Zelto(MakeInto(home + "/out.xml"));
        if (c.saved) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(xtl_check::Faults(ReadFile(c.to)), "");
        } else {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("error: " + home + "/out.xml: cannot be written: " +
                                    Through(home + "/out.xml", c.owner) + "write " + c.to),
                      std::string::npos)
                << r.output;
            EXPECT_TRUE(ReadFile(c.to) == before) << "the file is left as it was";
        }
    }
    EXPECT_EQ(FolderNames(etc), (std::vector<std::string>{"own.xml", "shared.xml"}));
}

// A change that fails removes only what it made: the user turns a link on the registry's way from their
// folder to one of root's that holds a folder of the same name just after the change made its folder
// (they watch for it); the registration then fails (a limit on the size of files). Root's folder stays,
// and so does everything in it; the folder the change made goes.
TEST_F(RootThroughLinksTest, AFailedChangeRemovesOnlyWhatItMadeWhereverALinkTurns) {
    namespace fs = std::filesystem;
    Tally removed, left, kept;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string dir = top + "/" + std::to_string(round);
        const std::string home = dir + "/home";
        const std::string users = home + "/real";
        const std::string roots = dir + "/roots";
        ASSERT_TRUE(Folder(users, 0755, uid, gid) && Folder(home, 0755, uid, gid) &&
                    Folder(roots + "/new", 0700) && Folder(roots, 0755));
        ASSERT_TRUE(Link(users, home + "/lnk", uid, gid));
        // Made beforehand, so that only its rename over lnk remains to be done in the moment.
        ASSERT_TRUE(Link(roots, home + "/turned", uid, gid));
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, users.c_str(), IN_CREATE), 0);
        RunningTool tool = StartShell("ulimit -f 0 && ZELTO_REGISTRY='" + home + "/lnk/new/reg.txt' exec " +
                                      kZelto + " register " + kModule);
        // Turned as soon as the folder is there, or not at all when the tool ends first.
        bool turned = false;
        bool ended = false;
        while (!turned && !ended && std::chrono::steady_clock::now() < tool.deadline) {
            pollfd ready[2] = {{watch, POLLIN, 0}, {tool.output, POLLIN, 0}};
            if (::poll(ready, 2, 1000) <= 0) {
                continue;
            }
            if (ready[0].revents != 0) {
                alignas(inotify_event) char events[4096];
                const ssize_t n = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n && !turned;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && std::string(event->name) == "new") {
                        turned = std::rename((home + "/turned").c_str(), (home + "/lnk").c_str()) == 0;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            } else if (ready[1].revents != 0) {
                char buffer[4096];
                const ssize_t n = ::read(tool.output, buffer, sizeof buffer);
                if (n > 0) {
                    tool.text.append(buffer, static_cast<size_t>(n));
                }
                ended = n == 0;
            }
        }
        ::close(watch);
        const ToolRun r = FinishZelto(tool);
        EXPECT_TRUE(turned) << r.output;
        EXPECT_EQ(r.status, 1) << r.output;
        if (!fs::is_directory(roots + "/new")) {
            removed.Count(r);
        } else if (!FolderNames(roots + "/new").empty()) {
            left.Count(r);
        }
        if (!FolderNames(users).empty()) {
            kept.Count(r);
        }
    }
    removed.ExpectNone("root's folder removed", kRounds);
    left.ExpectNone("something left in root's folder", kRounds);
    kept.ExpectNone("the folder the change made kept", kRounds);
}

// What root may write through a link is what its owner may do themselves, and no more: a file of root's in
// a folder open to all but sticky is not theirs to replace; a folder they may write but not enter is not
// theirs to make files in; the title and the credits lie beside the production, reached through its
// links, in a folder the owner may not make files in; on a name through the links of two users, both are
// asked. For the registry, its lock file counts too; and a first registration through the user's link to
// their own folder is the user's.
TEST_F(RootThroughLinksTest, RootWritesThroughALinkOnlyWhatItsOwnerCouldThemselves) {
    const uid_t other = UidWithoutEntry(54321);
    const std::string home = top + "/home";
    const std::string etc = top + "/etc";
    const std::string sticky = top + "/sticky";
    const std::string writeOnly = top + "/write-only";
    const std::string othersHome = top + "/other";
    ASSERT_TRUE(Folder(home, 0755, uid, gid) && Folder(etc, 0755) && Folder(sticky, 01777) &&
                Folder(writeOnly, 0772) && Folder(othersHome, 0755, other, other));
    ASSERT_TRUE(File(sticky + "/roots.xml", "root's", 0644));
    ASSERT_TRUE(File(etc + "/mine.xml", "mine", 0644, uid, gid));
    ASSERT_TRUE(File(etc + "/registry.txt", "", 0644, uid, gid));
    ASSERT_TRUE(File(home + "/mine.xml", "mine", 0644, uid, gid));
    ASSERT_TRUE(Link(sticky + "/roots.xml", home + "/sticky.xml", uid, gid));
    ASSERT_TRUE(Link(writeOnly, home + "/write-only", uid, gid));
    ASSERT_TRUE(Link(etc + "/mine.xml", home + "/titled.xml", uid, gid));
    ASSERT_TRUE(Link(home + "/mine.xml", othersHome + "/theirs.xml", other, other));
    ASSERT_TRUE(Link(othersHome + "/theirs.xml", home + "/two.xml", uid, gid));
    const struct {
        const char* what;
        std::string output;
        std::string options;
        std::string refused;
    } makes[] = {
        {"a file of root's in a sticky folder", home + "/sticky.xml", "",
         "error: " + home + "/sticky.xml: cannot be written: " + Through(home + "/sticky.xml", uid) +
             "write " + sticky + "/roots.xml"},
        {"a folder the user may write but not enter", home + "/write-only/new.xml", "",
         "error: " + home + "/write-only/new.xml: cannot be written: " + Through(home + "/write-only", uid) +
             "make files in "},
        {"the title and the credits beside the user's file in a folder of root's", home + "/titled.xml",
         "--title --credits", Through(home + "/titled.xml", uid) + "make files in " + etc + "\n"},
        {"the user's link to another user's link to the user's file", home + "/two.xml", "",
         "error: " + home + "/two.xml: cannot be written: " + Through(othersHome + "/theirs.xml", other) +
             "write " + home + "/mine.xml"},
    };
    for (const auto& m : makes) {
        SCOPED_TRACE(m.what);
        const ToolRun r = Zelto(MakeInto(m.output, m.options));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(m.refused), std::string::npos) << r.output;
    }
    EXPECT_EQ(ReadFile(sticky + "/roots.xml"), "root's");
    EXPECT_EQ(FolderNames(sticky), std::vector<std::string>{"roots.xml"});
    EXPECT_EQ(FolderNames(writeOnly), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(etc + "/mine.xml"), "mine");
    EXPECT_EQ(ReadFile(home + "/mine.xml"), "mine");

    // The registry: the user's link to their own registry in a folder of root's, where the lock file
    // would be made; and a first registration through their link to their own configuration folder.
    const std::string lockHome = top + "/lock-home";
    ASSERT_TRUE(Folder(lockHome + "/.config/zelto", 0755, uid, gid) &&
                Folder(lockHome + "/.config", 0755, uid, gid) && Folder(lockHome, 0755, uid, gid));
    ASSERT_TRUE(Link(etc + "/registry.txt", lockHome + "/.config/zelto/registry.txt", uid, gid));
    const ToolRun lock = Zelto("register " + kModule, WithHome(lockHome));
    EXPECT_EQ(lock.status, 1) << lock.output;
    EXPECT_NE(lock.output.find(Through(lockHome + "/.config/zelto/registry.txt", uid) + "make files in " +
                               etc + "\n"),
              std::string::npos)
        << lock.output;
    EXPECT_EQ(ReadFile(etc + "/registry.txt"), "");
    EXPECT_EQ(FolderNames(etc), (std::vector<std::string>{"mine.xml", "registry.txt"})) << "no lock file";

    const std::string configHome = top + "/config-home";
    ASSERT_TRUE(Folder(configHome + "/dotfiles", 0755, uid, gid) && Folder(configHome, 0755, uid, gid));
    ASSERT_TRUE(Link("dotfiles", configHome + "/.config", uid, gid));
    const ToolRun first = Zelto("register " + kModule, WithHome(configHome));
    EXPECT_EQ(first.status, 0) << first.output;
    struct stat made {};
    ASSERT_EQ(::stat((configHome + "/dotfiles/zelto").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, uid) << "the folder made for the user's registry is theirs";
    EXPECT_NE(ReadFile(configHome + "/dotfiles/zelto/registry.txt").find("K79001_TestStyle"),
              std::string::npos);
}

// A user other than root with a supplementary group (a group whose entry lists them, not their own): their
// uid and gid, and that group.
struct GroupMember {
    uid_t uid;
    gid_t gid;
    gid_t group;
};
std::optional<GroupMember> SupplementaryGroupMember() {
    std::optional<GroupMember> found;
    ::setgrent();
    while (const group* entry = ::getgrent()) {
        for (char** name = entry->gr_mem; name != nullptr && *name != nullptr && !found; ++name) {
            const passwd* user = ::getpwnam(*name);
            if (user != nullptr && user->pw_uid != 0 && user->pw_gid != entry->gr_gid) {
                found = GroupMember{user->pw_uid, user->pw_gid, entry->gr_gid};
            }
        }
        if (found) {
            break;
        }
    }
    ::endgrent();
    return found;
}

// A link's owner is asked with all of their groups: their link to a file only a group they are in besides
// their own may write is saved.
TEST_F(RootThroughLinksTest, ALinksOwnersSupplementaryGroupsCount) {
    const std::optional<GroupMember> member = SupplementaryGroupMember();
    if (!member) {
        GTEST_SKIP() << "no user of this system is in a group besides their own";
    }
    const std::string home = top + "/home";
    const std::string etc = top + "/etc";
    ASSERT_TRUE(Folder(home, 0755, member->uid, member->gid) && Folder(etc, 0755));
    ASSERT_TRUE(File(etc + "/shared.xml", "the group's", 0660, 0, member->group));
    ASSERT_TRUE(Link(etc + "/shared.xml", home + "/out.xml", member->uid, member->gid));
    const ToolRun r = Zelto(MakeInto(home + "/out.xml"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(etc + "/shared.xml")), "");
}

// Messages that can no longer be read (the reader of standard error gone, as with `2>&1 | head -1`) cost
// nothing: the make saves its file and ends as it would have. Here standard error is a pipe whose only
// reader is closed before the tool starts.
TEST_F(ZeltoToolTest, AClosedMessagePipeDoesNotCostTheSave) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string folder = registry.Dir() + "/piped";
    std::filesystem::create_directory(folder);
    const std::string fifo = folder + "/messages";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun r =
        Shell("exec 3<>'" + fifo + "' 2>'" + fifo + "' && exec 3<&- && exec " + kZelto + " make " + kExample +
              " --style K79001_TestStyle.TestStyle -o '" + folder + "/out.xml'");
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(xtl_check::Faults(ReadFile(folder + "/out.xml")), "");
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"messages", "out.xml"}));
}

// What cannot be written is named as what it is, before the production is made: a socket; a loop of links;
// a registry whose folder's flags refuse its replacement (not a bare E_ACCESSDENIED).
TEST_F(ZeltoToolTest, WhatCannotBeWrittenIsNamedAsWhatItIs) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string make = "make " + kExample + " --style K79001_TestStyle.TestStyle -o ";
    const std::string socketPath = registry.Dir() + "/sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("loop2", registry.Dir() + "/loop1");
    std::filesystem::create_symlink("loop1", registry.Dir() + "/loop2");
    const struct {
        const char* name;
        std::string output;
        std::string expected;
    } cases[] = {
        {"a socket", socketPath, socketPath + ": cannot be written: it is a socket"},
        {"a loop of links", registry.Dir() + "/loop1",
         registry.Dir() + "/loop1: cannot be written: too many symbolic links (a loop of them?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = Zelto(make + "'" + c.output + "'");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("error: " + c.expected + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("making"), std::string::npos) << r.output;
    }
    ::close(listener);

    const std::string folder = registry.Dir() + "/kept";
    std::filesystem::create_directory(folder);
    const std::string kept = folder + "/registry.txt";
    std::filesystem::copy_file(registry.Path(), kept);
    const InodeFlag flag(folder, FS_APPEND_FL);
    if (!flag.Set()) {
        GTEST_SKIP() << "no inode flags can be set here";
    }
    const ToolRun r = Zelto("unregister " + kModule, "ZELTO_REGISTRY='" + kept + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("\n" + kept +
                            ": its folder is append-only (chattr +a): no file in it may be replaced or "
                            "renamed\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"registry.txt"});
}

// Without /proc (a minimal container) the names of the tool's own descriptors still lead to them: the
// timeline goes where standard output goes. A sanitized tool's runtime reads its settings from /proc and
// its leak check fails without it as the tool ends, whatever the tool did: there only the timeline tells.
TEST_F(ZeltoToolTest, TheToolsOwnDescriptorsAreKnownWithoutProc) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    for (const char* name : {"/dev/fd/1", "/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const std::string out = registry.Dir() + "/out.xml";
        std::remove(out.c_str());
        const ToolRun r =
            Shell("exec unshare -m --propagation private sh -c \"while umount -l /proc 2>/dev/null; do :; "
                  "done; test ! -e /proc/self && exec " +
                  kZelto + " make " + kExample + " --style K79001_TestStyle.TestStyle -o " + name + " > '" +
                  out + "'\"");
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(r.status, 0) << r.output;
#endif
        EXPECT_EQ(r.output.find("error:"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(out).rfind("<timeline", 0), 0u);
        EXPECT_EQ(xtl_check::Faults(ReadFile(out)), "");
    }
}

// A file is the same file as another only on the same device: an output on another file system that
// happens to have the project's inode number is no file the run reads, and is saved. Two fresh memory
// file systems in a mount namespace of the test's own number their first files alike.
TEST_F(ZeltoToolTest, AFileOnAnotherDeviceWithTheProjectsInodeNumberIsSaved) {
    if (!OwnMountsWork()) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string project = Write("p.json", ProjectWithoutTexts());
    const std::string a = registry.Dir() + "/a", b = registry.Dir() + "/b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    const ToolRun r =
        Shell("exec unshare -m --propagation private sh -c \"set -e; mount -t tmpfs none '" + a +
              "'; mount -t tmpfs none '" + b + "'; cp '" + project + "' '" + a + "/p.json'; echo old > '" +
              b + "/o.xml'; echo inodes \\$(stat -c %d:%i '" + a + "/p.json') \\$(stat -c %d:%i '" + b +
              "/o.xml'); " + kZelto + " make '" + a + "/p.json' --style K79001_TestStyle.TestStyle -o '" + b +
              "/o.xml'; echo; head -c 9 '" + b + "/o.xml'\"");
    const auto inodes = InodesSaid(r.output);
    ASSERT_FALSE(inodes.first.empty()) << r.output;
    if (!OneInodeOnTwoDevices(inodes)) {
        GTEST_SKIP() << "the two file systems numbered their files apart: " << inodes.first << " "
                     << inodes.second;
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n<timeline"), std::string::npos) << r.output;
}

// A job a shell starts in the background ignores Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT), and a signal
// ignored when the tool starts stays ignored: a wait for the registry's lock or for a reader of a pipe
// then names only the signals that stop it, and such a signal does stop it. With every cancel signal
// ignored the wait names none and lasts until what it waits for comes.
TEST_F(ZeltoToolTest, AWaitNamesOnlyTheSignalsThatStopIt) {
    ASSERT_EQ(Zelto("register " + kModule).status, 0);
    const std::string lock = registry.Path() + ".lock";
    const std::string fifo = registry.Dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct Start {
        const char* ignored; // the signals the tool is started ignoring
        const char* stops;   // what the message of the wait ends with
        int cancel;          // a signal that stops the wait, 0 for none
    } starts[] = {
        {"INT QUIT", " (SIGTERM or SIGHUP stops)", SIGTERM},
        {"INT", " (SIGTERM, SIGHUP or Ctrl-\\ stops)", SIGQUIT},
        {"INT QUIT TERM HUP", "", 0},
    };
    for (const bool forTheLock : {true, false}) {
        for (const Start& start : starts) {
            SCOPED_TRACE(std::string(forTheLock ? "the registry lock" : "a reader") + ", ignoring " +
                         start.ignored);
            int held = -1;
            if (forTheLock) {
                held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(held, 0);
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
            }
            const std::string command =
                forTheLock ? "register " + kModule
                           : "make " + kExample + " --style K79001_TestStyle.TestStyle -o '" + fifo + "'";
            RunningTool tool =
                StartShell(std::string("trap '' ") + start.ignored + " && exec " + kZelto + " " + command);
            const std::string waiting =
                forTheLock ? "waiting for the registry lock " + lock + ", which another program holds"
                           : "waiting for a reader of " + fifo;
            ASSERT_TRUE(ReadOutput(tool, waiting)) << tool.text;
            const size_t at = tool.text.find(waiting);
            ASSERT_TRUE(ReadOutput(tool, "\n", at)) << tool.text;
            EXPECT_EQ(tool.text.substr(at, tool.text.find('\n', at) - at), waiting + start.stops);
            // Ctrl-C, ignored, changes nothing.
            ASSERT_EQ(::kill(tool.pid, SIGINT), 0);
            std::string xml;
            if (start.cancel != 0) {
                ASSERT_EQ(::kill(tool.pid, start.cancel), 0);
            } else if (forTheLock) {
                ::flock(held, LOCK_UN);
            } else {
                xml = ReadPipe(fifo);
            }
            const ToolRun r = FinishZelto(tool);
            if (held >= 0) {
                ::close(held);
            }
            if (start.cancel != 0) {
                ExpectCancelled(r, start.cancel);
            } else {
                EXPECT_EQ(r.signal, 0) << r.output;
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_EQ(r.output.find("cancelling"), std::string::npos) << r.output;
            }
            if (!forTheLock && start.cancel == 0) {
                EXPECT_EQ(xtl_check::Faults(xml), "");
            }
        }
    }
}

// The pipes open in this process, each as its descriptor and its inode.
std::set<std::pair<int, ino_t>> OpenPipes() {
    std::set<std::pair<int, ino_t>> pipes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            pipes.emplace(fd, st.st_ino);
        }
    }
    return pipes;
}

// The tool's cancel watch, from inside a process: a child of the test's own, where the watch's signal
// handlers and pipes are made.

// The pipes a signal handler writes into stay open, each the same pipe at the same number, for the life
// of the process: a handler that read a descriptor's number as a watch ended never writes into a file
// opened after it. A later watch uses them as they are.
TEST(CancelWatchTest, ItsPipesStayForTheLifeOfTheProcess) {
    const int result = RunInChild([] {
        const auto before = OpenPipes();
        std::optional<host::CancelWatch> watch(std::in_place);
        const auto watching = OpenPipes();
        if (watching.size() <= before.size()) {
            return 1; // no pipe was made
        }
        watch.reset();
        if (OpenPipes() != watching) {
            return 2; // closed as the watch ended
        }
        watch.emplace();
        if (OpenPipes() != watching) {
            return 3; // made again
        }
        watch.reset();
        return OpenPipes() == watching ? 0 : 4;
    });
    EXPECT_EQ(result, 0) << "1: no pipe made, 2: closed at the end of the watch, 3: made again by the next "
                            "watch, 4: closed at its end";
}

// A signal that comes while a change is put in place is too late for it, and the watcher says so at once,
// while the change is still under way, not only once it is over. The bound is far beyond what a busy
// machine needs to wake a thread.
TEST(CancelWatchTest, ASignalTooLateForAChangeIsSaidWhileTheChangeIsUnderWay) {
    const int result = RunInChild([] {
        constexpr int kSaidWithinMs = 30000;
        int messages[2];
        if (::pipe2(messages, O_CLOEXEC) != 0 || ::dup2(messages[1], STDERR_FILENO) < 0) {
            return 1;
        }
        ::signal(SIGINT, SIG_DFL);
        host::CancelWatch watch;
        if (!watch.BeginCommit()) {
            return 2;
        }
        ::kill(::getpid(), SIGINT);
        const std::string said = "finishing the change under way... (Ctrl-C again to stop at once)\n";
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSaidWithinMs);
        while (text.find(said) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{messages[0], POLLIN, 0};
            const int n = left.count() <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) {
                continue; // the signal itself may cut the poll short
            }
            if (n <= 0) {
                break;
            }
            char buffer[256];
            const ssize_t got = ::read(messages[0], buffer, sizeof buffer);
            text.append(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        }
        const bool saidInTime = text.find(said) != std::string::npos;
        watch.EndCommit();
        return saidInTime && !watch.Cancelled() ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: no pipe for the messages, 2: the change could not begin, 3: the late signal "
                            "was not said while the change was under way";
}

// From now on in this process, the pipes the cancel watch makes (non-blocking, closed on exec) cannot be
// made, as when no descriptor is left; other pipes, a sanitizer's own among them, are made as ever. False
// where the system refuses the filter.
bool RefuseTheWatchsPipes() {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pipe2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The flags, the low half of the second argument (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(uint64_t)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_NONBLOCK | O_CLOEXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Where the watch cannot make its pipes (no descriptor left) it looks for a cancel every tenth of a
// second, and a wait still lasts the whole time asked for, whether for the time alone or for a descriptor
// that never becomes ready; a wait without a limit lasts until the cancel. (A lower bound only: a busy
// machine makes a wait longer, never shorter.)
TEST(CancelWatchTest, AWaitWithoutThePipesLastsTheTimeAskedFor) {
    constexpr int kNoFilter = 100;
    const int result = RunInChild([] {
        // The watch's messages go nowhere; SIGTERM cancels, whatever the test was started with.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet < 0 || ::dup2(quiet, STDERR_FILENO) < 0 || ::close(quiet) != 0) {
            return 1;
        }
        ::signal(SIGTERM, SIG_DFL);
        int never[2]; // a pipe nobody writes into
        if (::pipe2(never, O_CLOEXEC) != 0) {
            return 1;
        }
        const auto pipes = OpenPipes();
        if (!RefuseTheWatchsPipes()) {
            return kNoFilter;
        }
        host::CancelWatch watch;
        if (OpenPipes() != pipes) {
            return 2; // the watch has its pipes after all
        }
        constexpr auto kAsked = std::chrono::milliseconds(350);
        for (const int fd : {-1, never[0]}) {
            const auto start = std::chrono::steady_clock::now();
            if (watch.WaitFor(fd, POLLIN, static_cast<int>(kAsked.count())) !=
                host::CancelWatch::Wait::TimedOut) {
                return 3;
            }
            if (std::chrono::steady_clock::now() - start < kAsked) {
                return 4;
            }
        }
        std::thread cancel([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(::getpid(), SIGTERM);
        });
        const host::CancelWatch::Wait waited = watch.WaitFor(-1, 0, -1);
        cancel.join();
        return waited == host::CancelWatch::Wait::Cancelled ? 0 : 5;
    });
    if (result == kNoFilter) {
        GTEST_SKIP() << "the system refuses a filter of the calls";
    }
    EXPECT_EQ(result, 0) << "2: the watch made its pipes, 3: the wait ended otherwise than by the time, 4: "
                            "it ended early, 5: a wait without a limit ended before the cancel";
}

} // namespace
