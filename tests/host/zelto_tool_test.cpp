// The zelto command run as a process, as a user runs it: its arguments, its error paths, and a whole
// production with a registered style module.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/registry/registry.h"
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
        {"title without output", "make " + kExample + " --style A.B --title", false,
         "error: --title and --credits need --output"},
        {"credits to stdout", "make " + kExample + " --style A.B --credits Thanks -o -", false,
         "error: --title and --credits need --output"},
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

// The example project without its texts, with its files named from wherever it is saved.
std::string ProjectWithoutTexts() {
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
        for (const auto& [text, xml, seconds] : {std::tuple{c.titleText, title, "title 2.5 s"},
                                                 std::tuple{c.creditsText, credits, "credits 4.0 s"}}) {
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

} // namespace
