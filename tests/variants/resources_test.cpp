// The resource block of a module: its format, its reading from a module file, the version information
// and the type-library description registration reads from it.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/resources.h"
#include "support/guid_text.h"
#include "variants/configuration.h"
#include "variants/style_server.h"

namespace {

// Module files sit directly in ZT_STYLES_DIR, named after the configuration's internal name with a
// .so suffix.
std::string ModulePath(const char* name) {
    return std::string(ZT_STYLES_DIR) + "/" + name + ".so";
}

TEST(ResourceBlock, WellFormedBlocksAndBrokenOnes) {
    std::vector<ModuleResource> resources;
    // A block starts with the header ZTRSRC 1. Each resource then gives a line of type, id and
    // byte count, followed by the data and one newline. A count of 0, as for STRING 100, still
    // needs that newline, which leaves an empty line.
    ASSERT_TRUE(ParseResourceBlock("ZTRSRC 1\nREGISTRY 101 3\nabc\nSTRING 100 0\n\n", &resources));
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].type, "REGISTRY");
    EXPECT_EQ(resources[0].id, 101u);
    EXPECT_EQ(resources[0].data, "abc");
    EXPECT_EQ(resources[1].data, "");
    std::string_view data;
    // Data is taken by byte count, not by line, so a count of 4 takes a, newline, b, newline, and
    // the next newline ends the resource.
    EXPECT_TRUE(FindResource("ZTRSRC 1\nREGISTRY 101 4\na\nb\n\n", "REGISTRY", 101, &data));
    EXPECT_EQ(data, "a\nb\n") << "data may hold newlines";
    // A type and id pair that is absent gives false; FindResource matches on both, so REGISTRY 101
    // does not answer a request for 102.
    EXPECT_FALSE(FindResource("ZTRSRC 1\nREGISTRY 101 3\nabc\n", "REGISTRY", 102, &data));

    // Each block must be refused: the header must read exactly 1, the count must fit the data, the
    // data needs its trailing newline, and both the size and the id must be well-formed numbers.
    const char* const broken[] = {
        "",
        "ZTRSRC 2\n",
        "ZTRSRC 1\nREGISTRY 101 4\nabc\n", // shorter than it says
        "ZTRSRC 1\nREGISTRY 101 2\nabc\n", // longer than it says
        "ZTRSRC 1\nREGISTRY 101 3\nabc",   // no newline after the data
        "ZTRSRC 1\nREGISTRY 101\nabc\n",   // no size
        "ZTRSRC 1\nREGISTRY x 3\nabc\n",   // no number
        "ZTRSRC 1\nREGISTRY 101 18446744073709551615\nabc\n",
        "ZTRSRC 1\nREGISTRY 4294967296 3\nabc\n",
        "ZTRSRC 1\nREGISTRY 101 3",
    };
    for (const char* block : broken) {
        // The vector is seeded with one entry, so the check below shows that a refused block
        // leaves the output empty rather than holding old or partial entries.
        resources.assign(1, {});
        EXPECT_FALSE(ParseResourceBlock(block, &resources)) << block;
        EXPECT_TRUE(resources.empty());
    }
}

TEST(ResourceBlock, ModuleFileCarriesItsScriptsStringAndVersion) {
    // K73002 keeps its text script at id 103 and has no 102, while K73003 below does have 102, so
    // a module's text script id depends on its configuration.
    const Configuration* c = FindConfiguration("K73002_Orvo3_Slow");
    ASSERT_NE(c, nullptr);
    std::string block;
    ASSERT_TRUE(ReadModuleResourceBlock(ModulePath(c->internalName), &block));
    std::string_view data;
    EXPECT_TRUE(FindResource(block, "REGISTRY", 101, &data));
    EXPECT_NE(data.find("Orvo3_Slow Class"), std::string_view::npos);
    ASSERT_TRUE(FindResource(block, "REGISTRY", 103, &data)) << "the text script of K73002 is 103";
    EXPECT_NE(data.find("Orvo3_SlowText Class"), std::string_view::npos);
    EXPECT_NE(data.find("{fd8abb6d-b549-4a66-94a9-3c360cd70490}"), std::string_view::npos);
    EXPECT_FALSE(FindResource(block, "REGISTRY", 102, &data));
    ASSERT_TRUE(FindResource(block, "STRING", 100, &data));
    EXPECT_EQ(data, "K73002_Orvo3_Slow");

    std::string other;
    ASSERT_TRUE(ReadModuleResourceBlock(ModulePath("K73003_Orvo3_MSlow"), &other));
    EXPECT_TRUE(FindResource(other, "REGISTRY", 102, &data));

    // Both a file that is not a module and a path that does not exist give false.
    EXPECT_FALSE(ReadModuleResourceBlock(ZT_TEST_DATA_DIR "/timeline/production_output.xml", &block));
    EXPECT_FALSE(ReadModuleResourceBlock("/nonexistent/zelto/module.so", &block));
}

// The expected entries must match exactly and in full, including the empty OLESelfRegister value
// and the Translation entry.
TEST(ResourceBlock, VersionInformationIsReadableWithoutLoadingTheModule) {
    VersionEntries entries;
    ASSERT_TRUE(GetFileVersionInfo(ModulePath("K73003_Orvo3_MSlow"), &entries));
    const VersionEntries expected = {
        {"FileVersion", "5, 0, 0, 3"},
        {"ProductVersion", "5, 0, 0, 3"},
        {"FileDescription", "K73003_Orvo3_MSlow Module"},
        {"ProductName", "K73003_Orvo3_MSlow Module"},
        {"InternalName", "K73003_Orvo3_MSlow"},
        {"OriginalFilename", "K73003_Orvo3_MSlow.DLL"},
        {"OLESelfRegister", ""},
        {"Translation", "0x0409 1200"},
    };
    EXPECT_EQ(entries, expected);
    std::string value;
    // VerQueryValue tells an empty value from an absent name: OLESelfRegister succeeds with an
    // empty string, while Comments fails.
    EXPECT_TRUE(VerQueryValue(entries, "OLESelfRegister", &value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(VerQueryValue(entries, "Comments", &value));
}

TEST(TypeLibDescription, EveryModuleDescribesItsLibraryAndCoclasses) {
    for (const Configuration& c : kConfigurations) {
        SCOPED_TRACE(c.internalName);
        std::string block;
        // Every module's block carries its type-library description as TYPELIB resource 1.
        ASSERT_TRUE(ReadModuleResourceBlock(ModulePath(c.internalName), &block));
        std::string_view text;
        ASSERT_TRUE(FindResource(block, "TYPELIB", 1, &text));
        TypeLibInfo info;
        ASSERT_TRUE(ReadTypeLibDescription(text, &info));
        // The library name is the internal name upper-cased with Lib appended; for example,
        // K73003_Orvo3_MSlow gives K73003_ORVO3_MSLOWLib.
        std::string upper = c.internalName;
        for (char& ch : upper) {
            // Casting to unsigned char keeps std::toupper defined for byte values above 127.
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(info.name, upper + "Lib");
        EXPECT_EQ(info.helpString, std::string(c.internalName) + " 1.0 Type Library");
        EXPECT_EQ(info.libid, c.libid);
        EXPECT_EQ(info.majorVersion, 1);
        EXPECT_EQ(info.minorVersion, 0);
        std::vector<std::string> interfaces;
        for (const TypeLibInterface& i : info.interfaces) {
            interfaces.push_back(i.name);
        }
        // Every module lists the same six interfaces, in this order.
        EXPECT_EQ(interfaces, (std::vector<std::string>{"IZTStyle", "IZTAppInfo", "IZTMediaData",
                                                        "IZTMediaSource", "IZTStyleEvent", "IZTText"}));
        // There must be exactly two coclasses, with the style class first and the text class
        // second, each carrying its configuration's class identifier.
        ASSERT_EQ(info.coclasses.size(), 2u);
        EXPECT_EQ(info.coclasses[0].name, c.styleClass);
        EXPECT_EQ(info.coclasses[0].clsid, c.styleClsid);
        EXPECT_EQ(info.coclasses[1].name, c.textClass);
        EXPECT_EQ(info.coclasses[1].clsid, c.textClsid);
    }
}

// The first three texts each lack a required part: the library line, the uuid, or the minor
// version. The last three hold an interface, coclass or module line in a form the reader must
// refuse.
TEST(TypeLibDescription, MalformedDescriptionsAreRefused) {
    const char* const broken[] = {
        "uuid {1CF400C6-72B9-5959-B55F-895585C27933}\n",                       // no library
        "library L\n",                                                         // no uuid
        "library L\nuuid {1CF400C6-72B9-5959-B55F-895585C27933}\nversion 1\n", // no minor version
        "library L\nuuid {1CF400C6-72B9-5959-B55F-895585C27933}\ninterface IZTStyle\n",
        "library L\nuuid {1CF400C6-72B9-5959-B55F-895585C27933}\ncoclass X {nonsense}\n",
        "library L\nuuid {1CF400C6-72B9-5959-B55F-895585C27933}\nmodule X\n",
    };
    for (const char* text : broken) {
        TypeLibInfo info;
        // Only the false result is checked; the state of info after a failure is left open.
        EXPECT_FALSE(ReadTypeLibDescription(text, &info)) << text;
    }
}

} // namespace
