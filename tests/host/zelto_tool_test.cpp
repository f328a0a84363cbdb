// The zelto command run as a process, as a user runs it: its arguments, its error paths, and a whole
// production with a registered style module.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/registry/temp_registry.h"

namespace {

struct ToolRun {
    int status;
    std::string output; // stdout and stderr together
};

// Runs zelto with the arguments (already quoted for the shell) and an optional environment prefix.
ToolRun Zelto(const std::string& args, const std::string& env = {}) {
    const std::string command = env + " '" ZT_ZELTO_TOOL "' " + args + " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

const std::string kExample = "'" ZT_EXAMPLES_DIR "/holiday/project.json'";
const std::string kModule = "'" ZT_TEST_STYLE_MODULE "'";

class ZeltoToolTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = registry.Dir() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    TempRegistry registry;
};

TEST_F(ZeltoToolTest, ArgumentsAndErrorsBeforeAnyStyleIsLoaded) {
    const std::string badProject =
        Write("bad.json", R"({"items": [{"type": "video"}], "music": {"tracks": []}})");
    const std::string brokenJson = Write("broken.json", "{\"items\": [");
    struct Case {
        const char* name;
        std::string args;
        bool succeeds;
        std::string expected;
    };
    const Case cases[] = {
        {"no subcommand", "", false, "subcommand"},
        {"make without a style", "make " + kExample, false, "--style"},
        {"missing project", "make /nonexistent/p.json --style A.B", false,
         "error: /nonexistent/p.json: cannot be read"},
        {"bad project", "make '" + badProject + "' --style A.B", false, "items[0]"},
        {"broken json", "make '" + brokenJson + "' --style A.B", false, "error: "},
        {"unknown ProgID", "make " + kExample + " --style No.Such.Style", false,
         "error: unknown style: No.Such.Style"},
        {"unregistered class", "make " + kExample + " --style '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'",
         false, "REGDB_E_CLASSNOTREG"},
        {"bad locale", "make " + kExample + " --style A.B --locale nine", false, "--locale"},
        {"no styles", "styles", true, "No styles are installed"},
        {"missing module", "register /nonexistent/K7.so", false, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = Zelto(c.args);
        EXPECT_EQ(r.status == 0, c.succeeds) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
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

TEST_F(ZeltoToolTest, RegistryFailureIsNamedAndExplained) {
    // No file may grow: the registration cannot be written, as on a full disk.
    ToolRun r = Zelto("register " + kModule, "trap '' XFSZ; ulimit -f 0;");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ERROR_WRITE_FAULT (the registry file could not be written"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("0x8007"), std::string::npos) << r.output;
    EXPECT_EQ(::access(registry.Path().c_str(), F_OK), -1) << "nothing registered";
}

TEST_F(ZeltoToolTest, RegisteredStyleIsListedAndMakesAProduction) {
    ToolRun reg = Zelto("register " + kModule);
    ASSERT_EQ(reg.status, 0) << reg.output;

    ToolRun list = Zelto("styles --locale 0x407");
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("79001  Test: Mittel"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("K79001_TestStyle.TestStyle"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("K79001_TestStyle/K79001_TestStyle.bmp"), std::string::npos) << list.output;

    for (const char* preview : {"", " --preview"}) {
        SCOPED_TRACE(preview);
        const std::string out = registry.Dir() + "/out.xml";
        ToolRun make =
            Zelto("make " + kExample + " --style K79001_TestStyle.TestStyle -o '" + out + "'" + preview);
        EXPECT_EQ(make.status, 0) << make.output;
        EXPECT_NE(make.output.find("100%"), std::string::npos) << make.output;
        std::ifstream in(out);
        std::stringstream xml;
        xml << in.rdbuf();
        EXPECT_EQ(xml.str().rfind("<timeline", 0), 0u) << xml.str();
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

    // The style's stage raises SIGINT as a user's Ctrl-C would; the host answers with a cancel request.
    ToolRun cancelled = Zelto(make, "ZT_TEST_STYLE_INTERRUPT=1");
    EXPECT_EQ(cancelled.status, 130);
    EXPECT_NE(cancelled.output.find("cancelled (S_FALSE)"), std::string::npos) << cancelled.output;
}

} // namespace
