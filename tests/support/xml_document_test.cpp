/*
 * Tests XmlDocument and XmlNode, which load a settings file into a tree and hand out handles for
 * reading it. A file that begins with the XML declaration is parsed as it stands. Any other file
 * is taken as scrambled: it is descrambled with XorScramble, using a key named by the registry or
 * found beside the data, and parsed from a temporary copy that is gone after the load. Handles
 * keep the tree alive after the document is destroyed, and a selection replaces a handle's child
 * list until LoadChildNodes restores it. Bad files, document types, files that are not regular and
 * non-finite numbers give an invalid root or the caller's fallback.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win32/code_page.h"
#include "platform/win32/temp_files.h"
#include "support/xml_document.h"
#include "tests/common/child_process.h"
#include "xml_test_support.h"

#include <sys/stat.h>

namespace {

using ztest::Wide;

class XmlDocumentTest : public testing::Test {
protected:
    // Every test runs with UTF-8 as the process code page and in a fresh folder, and TearDown sets
    // the override back to 0.
    void SetUp() override {
        SetCodePageOverride(CP_UTF8);
        folder_ = ztest::MakeFolder("xml");
    }
    void TearDown() override { SetCodePageOverride(0); }

    // The style fixture scrambled with the shipped key, the key beside it as an installation has it.
    std::string ScrambledStyle() {
        // XOR with the key is its own inverse, so the loader undoes this scrambling with the same
        // key.
        std::vector<unsigned char> data = ztest::ReadBytes(ztest::TestData("style.xml"));
        std::vector<unsigned char> key = ztest::ReadBytes(ztest::ShippedKeyFile());
        XorScramble(data.data(), data.data(), data.size(), key.data(), key.size());
        ztest::WriteBytes(folder_ + "style.dat", data);
        // The key file gets the name the loader looks for beside the data file.
        ztest::WriteBytes(folder_ + "scramble.key", key);
        return folder_ + "style.dat";
    }

    std::string folder_;
};

TEST_F(XmlDocumentTest, ReadsTypedValuesFromAPlainFile) {
    XmlDocument doc(Wide(ztest::TestData("style.xml")), nullptr);
    ASSERT_TRUE(doc.root.IsValid());
    EXPECT_EQ(doc.root.GetName(), L"properties");

    XmlNode durations = doc.root.SelectSingleNode(L"durations");
    ASSERT_TRUE(durations.IsValid());
    struct IntCase {
        const char* xpath;
        int expected;
    };
    // @bad and @empty read 0, not the fallback, and @real truncates 1.5 to 1. Only the missing
    // attribute answers the fallback 7.
    const IntCase ints[] = {{"@value", 12}, {"@hex", 0xFF8000}, {"@small", 255},
                            {"@bad", 0},    {"@mixed", 12},     {"@empty", 0},
                            {"@real", 1},   {"@negative", -42}, {"@missing", 7}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(durations.SelectSingleNode(c.xpath).GetInt(7), c.expected) << c.xpath;
    }
    EXPECT_DOUBLE_EQ(durations.SelectSingleNode("@real").GetDouble(9.0), 1.5);
    // An empty attribute is present, so it reads 0.0 and not the fallback 9.0.
    EXPECT_DOUBLE_EQ(durations.SelectSingleNode("@empty").GetDouble(9.0), 0.0);
    EXPECT_DOUBLE_EQ(durations.SelectSingleNode("@missing").GetDouble(9.0), 9.0);
    EXPECT_FLOAT_EQ(durations.SelectSingleNode("@real").GetFloat(2.0f), 1.5f);
    EXPECT_EQ(durations.SelectSingleNode(L"@word").GetText(L"x"), L"Caf\u00e9");
    EXPECT_EQ(durations.SelectSingleNode(L"@missing").GetText(L"x"), L"x");
    EXPECT_EQ(durations.SelectSingleNode(L"@value").GetName(), L"value");

    // Element text is the text of all descendants.
    EXPECT_EQ(doc.root.SelectSingleNode(L"text").GetText(nullptr), L"Hello bold world");
}

TEST_F(XmlDocumentTest, NarrowTextFollowsTheCLocaleRule) {
    XmlDocument doc(Wide(ztest::TestData("style.xml")), nullptr);
    XmlNode durations = doc.root.SelectSingleNode(L"durations");
    // GetTextA narrows each character to one byte instead of using the UTF-8 code page. So é
    // becomes the single byte 0xE9, and the text stops before the first character above 255.
    EXPECT_EQ(durations.SelectSingleNode(L"@word").GetTextA(""), "Caf\xe9");
    EXPECT_EQ(durations.SelectSingleNode(L"@wide").GetTextA(""), "A"); // ends at the first character > 255
    EXPECT_EQ(durations.SelectSingleNode(L"@missing").GetTextA("fb"), "fb");
    EXPECT_EQ(durations.SelectSingleNode(L"@missing").GetTextA(L"wide fb"), "wide fb");
    std::wstring longFallback(300, L'w');
    // A wide fallback is narrowed the same way and capped at 255 characters, so 300 characters
    // give 255.
    EXPECT_EQ(XmlNode().GetTextA(longFallback.c_str()), std::string(255, 'w'));
    EXPECT_EQ(XmlNode().GetTextA(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(XmlNode().GetTextA(static_cast<const wchar_t*>(nullptr)), "");
}

TEST_F(XmlDocumentTest, CountsChildrenWithCommentsButWithoutLayoutWhiteSpace) {
    XmlDocument doc(Wide(ztest::TestData("style.xml")), nullptr);
    // Count includes the comment node but not the whitespace text between elements: four children,
    // with the comment at index 0.
    EXPECT_EQ(doc.root.Count(), 4);
    EXPECT_TRUE(doc.root.Item(0).IsComment());
    EXPECT_EQ(doc.root.Item(0).GetName(), L"#comment");
    EXPECT_EQ(doc.root.Item(1).GetName(), L"durations");
    EXPECT_FALSE(doc.root.Item(3).IsComment());
    // An index out of range in either direction gives an invalid handle.
    EXPECT_FALSE(doc.root.Item(4).IsValid());
    EXPECT_FALSE(doc.root.Item(-1).IsValid());

    XmlNode effect = doc.root.SelectSingleNode(L"effect");
    EXPECT_EQ(effect.Count(), 4);
    // SelectNodes replaces the handle's child list with its matches. Count and Item then walk the
    // two anim elements, so Item(1) is the second match.
    EXPECT_EQ(effect.SelectNodes(L"anim").Count(), 2);
    EXPECT_EQ(effect.Item(1).SelectSingleNode(L"@time").GetInt(-1), 1);
    // A copy shares the selection; a new selection on the copy leaves the original's alone.
    XmlNode copy = effect;
    // The copy takes effect's current list, the two matches.
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.SelectNodes(L"param").Count(), 1);
    // Selecting on the copy left effect's list at two, and LoadChildNodes brings back all four
    // children.
    EXPECT_EQ(effect.Count(), 2);
    effect.LoadChildNodes();
    EXPECT_EQ(effect.Count(), 4);
    EXPECT_EQ(effect.SelectNodes(L"nothing").Count(), 0);
}

TEST_F(XmlDocumentTest, EmptyHandlesAnswerTheirFallbacks) {
    XmlNode empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(empty.Item(0).IsValid());
    // IsComment answers true for an empty handle, so that test alone does not tell an empty handle
    // from a real comment.
    EXPECT_TRUE(empty.IsComment());
    EXPECT_FALSE(empty.SelectNodes(L"anim").IsValid());
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(empty.SelectSingleNode(L"x").IsValid());
    EXPECT_EQ(empty.GetInt(7), 7);
    EXPECT_DOUBLE_EQ(empty.GetDouble(2.5), 2.5);
    EXPECT_EQ(empty.GetText(nullptr), L"");
    EXPECT_EQ(empty.GetText(L"fb"), L"fb");

    XmlDocument doc(Wide(ztest::TestData("style.xml")), nullptr);
    // Wrong expressions and expressions that are no node set give empty handles too.
    EXPECT_FALSE(doc.root.SelectSingleNode(L"[[[").IsValid());
    // count(*) yields a number, not a node set. It and namespace::* give invalid handles, as do a
    // syntax error and a null expression.
    EXPECT_FALSE(doc.root.SelectSingleNode(L"count(*)").IsValid());
    EXPECT_FALSE(doc.root.SelectSingleNode(L"namespace::*").IsValid());
    EXPECT_FALSE(doc.root.SelectSingleNode(static_cast<const wchar_t*>(nullptr)).IsValid());
}

TEST_F(XmlDocumentTest, HandlesKeepTheTreeAliveAfterTheDocument) {
    XmlNode text;
    XmlNode effect;
    {
        XmlDocument doc(Wide(ztest::TestData("style.xml")), nullptr);
        // These handles, and effect's selection of two anim elements, must stay usable after doc
        // is destroyed at the end of the block.
        text = doc.root.SelectSingleNode(L"text");
        effect = doc.root.SelectSingleNode(L"effect");
        effect.SelectNodes(L"anim");
    }
    EXPECT_EQ(text.GetText(nullptr), L"Hello bold world");
    EXPECT_EQ(effect.Count(), 2);
    EXPECT_EQ(effect.Item(0).SelectSingleNode(L"@time").GetInt(-1), 0);
}

TEST_F(XmlDocumentTest, SelectsTheRootAsAsked) {
    // A path without a leading slash still finds the document element. A path that matches nothing
    // leaves root invalid, and SelectRoot can then choose again: null picks the document element,
    // and a full path picks any node.
    XmlDocument relative(Wide(ztest::TestData("style.xml")), L"properties");
    EXPECT_EQ(relative.root.GetName(), L"properties");
    const XmlNode constRoot = relative.root;
    EXPECT_EQ(constRoot.Count(), 4);
    EXPECT_EQ(constRoot.Item(1).GetName(), L"durations");

    XmlDocument other(Wide(ztest::TestData("style.xml")), L"/other");
    EXPECT_FALSE(other.root.IsValid());
    EXPECT_TRUE(other.SelectRoot(nullptr));
    EXPECT_EQ(other.root.GetName(), L"properties");
    EXPECT_TRUE(other.SelectRoot(L"/properties/effect"));
    EXPECT_EQ(other.root.SelectSingleNode(L"@name").GetText(nullptr), L"zoom");

    // The parser would read "%41.xml" as the escaped name of "A.xml"; only the file named is read.
    ztest::WriteBytes(folder_ + "A.xml", ztest::ReadBytes(ztest::TestData("style.xml")));
    XmlDocument escaped(Wide(folder_ + "%41.xml"), nullptr);
    // Only A.xml exists, so the load must fail rather than find it through the escape.
    EXPECT_FALSE(escaped.root.IsValid());

    XmlDocument missing(Wide(folder_ + "none.xml"), nullptr);
    EXPECT_FALSE(missing.root.IsValid());
    // With no file loaded, SelectRoot has nothing to choose from.
    EXPECT_FALSE(missing.SelectRoot(nullptr));
}

TEST_F(XmlDocumentTest, SniffsTheExactHeader) {
    struct Case {
        const char* content;
        int expected;
    };
    // Only a file that begins with the declaration itself, at byte 0, answers 1. A byte-order
    // mark, a leading blank, a missing declaration or a file too short answers 0, and a file that
    // cannot be opened answers -1.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><properties/>", 1},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><properties/>", 0},
        {" <?xml version=\"1.0\"?><properties/>", 0},
        {"<properties/>", 0},
        {"<?xm", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        ztest::WriteText(folder_ + "sniff", c.content);
        EXPECT_EQ(CheckXmlHeader(Wide(folder_ + "sniff")), c.expected) << c.content;
    }
    EXPECT_EQ(CheckXmlHeader(Wide(folder_ + "absent")), -1);
}

TEST_F(XmlDocumentTest, AScrambledFileLoadsLikeThePlainOne) {
    std::vector<unsigned char> key = ztest::ReadBytes(ztest::ShippedKeyFile());
    // The shipped key must have exactly the length the loader expects, since a key of another
    // length fails (see the too-short key further down).
    ASSERT_EQ(key.size(), kScrambleKeyLength);
    std::string scrambled = ScrambledStyle();
    // Scrambled bytes do not begin with the declaration, so the file sniffs as 0 and goes through
    // descrambling.
    EXPECT_EQ(CheckXmlHeader(Wide(scrambled)), 0);

    XmlDocument doc(Wide(scrambled), nullptr);
    ASSERT_TRUE(doc.root.IsValid());
    EXPECT_EQ(doc.root.Count(), 4);
    EXPECT_EQ(doc.root.SelectSingleNode(L"durations/@hex").GetInt(0), 0xFF8000);
    EXPECT_EQ(doc.root.SelectSingleNode(L"text").GetText(nullptr), L"Hello bold world");

    std::vector<unsigned char> plain;
    // ReadDescrambled gives back the original bytes exactly.
    ASSERT_TRUE(ReadDescrambled(Wide(scrambled), plain, key));
    EXPECT_EQ(plain, ztest::ReadBytes(ztest::TestData("style.xml")));
}

TEST_F(XmlDocumentTest, TheDescrambledCopyIsGoneAfterTheLoad) {
    std::string scrambled = ScrambledStyle();
    // A prefixed leftover is planted first, so creating the load's temporary copy purges it.
    // Afterwards no prefixed file may remain, which shows the copy was deleted as well.
    std::string leftover = GetTempFolder() + "zelLeftover";
    ztest::WriteText(leftover, "stale");
    XmlDocument doc(Wide(scrambled), nullptr);
    ASSERT_TRUE(doc.root.IsValid());
    EXPECT_FALSE(std::filesystem::exists(leftover)); // the load's temporary file purged it
    for (const auto& entry : std::filesystem::directory_iterator(GetTempFolder())) {
        EXPECT_NE(entry.path().filename().string().rfind("zel", 0), 0u) << entry.path();
    }
}

TEST_F(XmlDocumentTest, TheRegistryCanNameTheKeyFile) {
    std::string scrambled = ScrambledStyle();
    std::string keyFile = ztest::MakeFolder("keys") + "shared.key";
    std::filesystem::rename(folder_ + "scramble.key", keyFile);
    // Here the ScrambleKeyFile value under the settings key names a key file in another folder.
    // The load succeeds even though no key lies beside the data.
    const std::string settings = "SOFTWARE\\Zelto Technologies\\030625\\STY040419";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, settings, "ScrambleKeyFile", keyFile), ERROR_SUCCESS);
    XmlDocument doc(Wide(scrambled), nullptr);
    EXPECT_TRUE(doc.root.IsValid());

    // The setting wins over a key file beside the data.
    ztest::WriteBytes(folder_ + "scramble.key", std::vector<unsigned char>(kScrambleKeyLength, 0x5A));
    EXPECT_TRUE(doc.Load(Wide(scrambled), nullptr));
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies"), ERROR_SUCCESS);
    EXPECT_FALSE(doc.Load(Wide(scrambled), nullptr)); // now the wrong key beside the data is used
}

TEST_F(XmlDocumentTest, FilesThatAreNotDataGiveAnEmptyRoot) {
    std::string key = folder_ + "scramble.key";
    ztest::WriteBytes(key, ztest::ReadBytes(ztest::ShippedKeyFile()));
    struct Case {
        const char* name;
        std::string content;
    };
    // Half the fixture's length in 'x' bytes, once descrambled, is no document.
    std::string truncated(ztest::ReadBytes(ztest::TestData("style.xml")).size() / 2, 'x');
    // Each case must give an invalid root and a false Load. A byte-order mark before the
    // declaration fails the header check, so even well-formed text is descrambled into garbage.
    const Case cases[] = {
        {"element-first.xml", "<properties/>"}, // no "<?xml": descrambled, then garbage
        {"bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><properties/>"},
        {"empty.xml", ""},
        {"broken.xml", "<?xml version=\"1.0\"?><properties><a></properties>"},
        {"binary.dat", std::string("\x00\x01\x02\xff<<<&&&", 10)},
        {"truncated.dat", truncated},
    };
    for (const Case& c : cases) {
        ztest::WriteText(folder_ + c.name, c.content);
        XmlDocument doc(Wide(folder_ + c.name), nullptr);
        EXPECT_FALSE(doc.root.IsValid()) << c.name;
        // Load on an existing document answers false for these files too.
        EXPECT_FALSE(doc.Load(Wide(folder_ + c.name), nullptr)) << c.name;
    }
}

// A file that cannot be decoded in its own declared encoding gives no document, and the parser says
// nothing about it on the program's standard error.
TEST_F(XmlDocumentTest, UndecodableFilesLoadNothingAndPrintNothing) {
    // Each file declares an encoding that its bytes do not follow, or an encoding that does not
    // exist.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"utf16.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\xFF\xFF\xFF<a/>"},
        {"ascii.xml", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xC3\xA9\xFF</a>"},
        {"unknown.xml", "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>"},
        {"jis.xml", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1b$B\xFF\xFF</a>"},
    };
    for (const auto& c : cases) {
        ztest::WriteText(folder_ + c.name, c.content);
        // Standard error is captured around the load, so any diagnostic the parser printed would
        // show as a non-empty string.
        testing::internal::CaptureStderr();
        XmlDocument doc(Wide(folder_ + c.name), nullptr);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(doc.root.IsValid()) << c.name;
        EXPECT_EQ(printed, "") << c.name;
    }
}

TEST_F(XmlDocumentTest, OnlyFilesOfADataFileSizeAreReadWhole) {
    std::vector<unsigned char> data;
    std::string name = folder_ + "big.dat";
    ztest::WriteText(name, "x");
    // 16 MiB is the largest file read whole. One byte more fails and leaves data empty, and an
    // empty or absent file fails as well.
    std::filesystem::resize_file(name, 16u << 20);
    EXPECT_TRUE(ReadWholeFile(Wide(name), data));
    EXPECT_EQ(data.size(), 16u << 20);
    std::filesystem::resize_file(name, (16u << 20) + 1);
    EXPECT_FALSE(ReadWholeFile(Wide(name), data));
    EXPECT_TRUE(data.empty());
    ztest::WriteText(name, "");
    EXPECT_FALSE(ReadWholeFile(Wide(name), data));
    EXPECT_FALSE(ReadWholeFile(Wide(folder_ + "absent"), data));
}

// A data file or a key file that is a pipe, a device or a folder is not read and gives nothing, at once
// (in a child that an alarm ends, so a reader that blocks fails instead of hanging).
TEST_F(XmlDocumentTest, PipesDevicesAndFoldersAreNotRead) {
    const std::string fifo = folder_ + "pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a character device and a folder must each be refused. The check runs in a child with
    // a 20 s limit, and a result of 142 is reported as blocked.
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder_}) {
        const int result = RunInChild(
            [&] {
                std::vector<unsigned char> data;
                // Opening a FIFO with no writer waits, and /dev/zero never reaches end of file. So
                // the header check, the whole-file read and the load must each reject the path by
                // its type instead of reading it.
                const bool refused = CheckXmlHeader(Wide(path)) == -1 && !ReadWholeFile(Wide(path), data);
                XmlDocument doc(Wide(path), nullptr);
                return refused && !doc.root.IsValid() ? 0 : 1;
            },
            20);
        EXPECT_EQ(result, 0) << path << (result == 142 ? ": blocked" : "");
    }
    // The key beside a scrambled file is a pipe.
    const std::string scrambled = ScrambledStyle();
    std::filesystem::remove(folder_ + "scramble.key");
    // Now the key beside the scrambled data is a FIFO, and GetScrambleKey and the load must refuse
    // it the same way.
    ASSERT_EQ(::mkfifo((folder_ + "scramble.key").c_str(), 0600), 0);
    const int result = RunInChild(
        [&] {
            std::vector<unsigned char> key;
            const bool refused = !GetScrambleKey(Wide(scrambled), key);
            XmlDocument doc(Wide(scrambled), nullptr);
            return refused && !doc.root.IsValid() ? 0 : 1;
        },
        20);
    EXPECT_EQ(result, 0) << (result == 142 ? "blocked" : "");
}

TEST_F(XmlDocumentTest, AScrambledFileWithoutItsKeyDoesNotLoad) {
    std::string scrambled = ScrambledStyle();
    // With no key file beside the data, the scrambled file does not load. A key file of the wrong
    // length fails as well.
    std::filesystem::remove(folder_ + "scramble.key");
    XmlDocument doc(Wide(scrambled), nullptr);
    EXPECT_FALSE(doc.root.IsValid());

    ztest::WriteText(folder_ + "scramble.key", "too short");
    EXPECT_FALSE(doc.Load(Wide(scrambled), nullptr));
}

TEST_F(XmlDocumentTest, RefusesDocumentTypesAndNeverFetchesEntities) {
    ztest::WriteText(folder_ + "secret.txt", "secret");
    // Four documents with a DOCTYPE: entities that multiply tenfold per level, an external entity
    // naming a local file, an external DTD at a network address, and a bare DOCTYPE. Each gives an
    // invalid root, so a document is refused for its DOCTYPE alone, whatever it would expand or
    // fetch.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<properties><text>&c;</text></properties>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties [<!ENTITY s SYSTEM \"secret.txt\">]>"
        "<properties><text>&s;</text></properties>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties SYSTEM \"http://127.0.0.1:9/x.dtd\"><properties/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties><properties/>",
    };
    for (const std::string& text : documents) {
        ztest::WriteText(folder_ + "doctype.xml", text);
        XmlDocument doc(Wide(folder_ + "doctype.xml"), nullptr);
        EXPECT_FALSE(doc.root.IsValid()) << text;
    }
}

// No number of a data file is infinite or NaN: such a value reads as the caller's fallback, however it
// is spelled, and a float takes one beyond its range as not given either.
TEST_F(XmlDocumentTest, NumbersThatAreNotFiniteAreNotGiven) {
    // Every spelling of infinity or NaN, and any value past the range of a double, gives the
    // fallback. "info" falls back as well, while "in" reads 0. 1e39 fits a double but not a float,
    // so only GetFloat falls back, and 1e-999 underflows to a valid 0.
    ztest::WriteText(folder_ + "numbers.xml", R"xml(<?xml version="1.0"?>
        <properties><n a="inf" b="-INF" c=" +Infinity" d="nan" e="NaN(1)" f="1e999" g="-1e999" h="1e39"
        i="-1e39" j="2.5" k="info" l="1e-999" m="in" o="1e38"/></properties>)xml");
    XmlDocument doc(Wide(folder_ + "numbers.xml"), nullptr);
    const XmlNode n = doc.root.SelectSingleNode(L"n");
    ASSERT_TRUE(n.IsValid());
    struct Case {
        const char* xpath;
        double asDouble;
        float asFloat;
    };
    const Case cases[] = {
        {"@a", 9.0, 3.0f}, {"@b", 9.0, 3.0f}, {"@c", 9.0, 3.0f},  {"@d", 9.0, 3.0f},   {"@e", 9.0, 3.0f},
        {"@f", 9.0, 3.0f}, {"@g", 9.0, 3.0f}, {"@h", 1e39, 3.0f}, {"@i", -1e39, 3.0f}, {"@j", 2.5, 2.5f},
        {"@k", 9.0, 3.0f}, {"@l", 0.0, 0.0f}, {"@m", 0.0, 0.0f},  {"@o", 1e38, 1e38f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(n.SelectSingleNode(c.xpath).GetDouble(9.0), c.asDouble) << c.xpath;
        EXPECT_EQ(n.SelectSingleNode(c.xpath).GetFloat(3.0f), c.asFloat) << c.xpath;
    }
    // The conversion itself names what it read.
    EXPECT_EQ(WideToDouble(L" -inf"), -HUGE_VAL);
    EXPECT_EQ(WideToDouble(L"1e999"), HUGE_VAL);
    EXPECT_TRUE(std::isnan(WideToDouble(L"nan")));
}

// Decimal integers keep to 32 bits as strtol does, never wrapping; hexadecimal ones wrap as "%x" does.
TEST_F(XmlDocumentTest, LongIntegersStopAtTheEndsOfTheRange) {
    ztest::WriteText(folder_ + "longs.xml", R"(<?xml version="1.0"?>
        <properties><n a="99999999999999999999999" b="-99999999999999999999999" c="2147483647"
        d="2147483648" e="-2147483648" f="-2147483649" g="4294967308" h="12abc" i=" -7 " j="#FFFFFFFF"
        k="#123456789" l="inf" m="1e999"/></properties>)");
    XmlDocument doc(Wide(folder_ + "longs.xml"), nullptr);
    const XmlNode n = doc.root.SelectSingleNode(L"n");
    ASSERT_TRUE(n.IsValid());
    struct Case {
        const char* xpath;
        int expected;
    };
    // Decimal values clamp, so 4294967308 gives INT32_MAX instead of wrapping to 12. Values after
    // '#' are hexadecimal and wrap: #FFFFFFFF is -1, and #123456789 keeps its low 32 bits,
    // 0x23456789. "inf" reads 0, and "1e999" reads its leading digit, 1.
    const Case cases[] = {
        {"@a", INT32_MAX},  {"@b", INT32_MIN}, {"@c", INT32_MAX}, {"@d", INT32_MAX}, {"@e", INT32_MIN},
        {"@f", INT32_MIN},  {"@g", INT32_MAX}, {"@h", 12},        {"@i", -7},        {"@j", -1},
        {"@k", 0x23456789}, {"@l", 0},         {"@m", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(n.SelectSingleNode(c.xpath).GetInt(5), c.expected) << c.xpath;
    }
}

TEST_F(XmlDocumentTest, GetDoubleReadsAtMost255Bytes) {
    // 1.5 followed by 252 zeros is 255 characters and still converts. One character more gives
    // 0.0, not a shortened read.
    std::wstring fits = L"1.5" + std::wstring(252, L'0');
    EXPECT_DOUBLE_EQ(WideToDouble(fits.c_str()), 1.5);
    std::wstring tooLong = fits + L"0";
    EXPECT_DOUBLE_EQ(WideToDouble(tooLong.c_str()), 0.0);
    // Multibyte characters count in bytes: a digit and 127 two-byte characters make 255 bytes.
    std::wstring wideChars = L"2" + std::wstring(127, L'\u00e9');
    EXPECT_DOUBLE_EQ(WideToDouble(wideChars.c_str()), 2.0);
    // The digit plus 128 two-byte characters make 257 bytes, which is past the limit.
    wideChars += L'\u00e9';
    EXPECT_DOUBLE_EQ(WideToDouble(wideChars.c_str()), 0.0);
    // Leading blanks are skipped and trailing text is ignored, so -2.25e1 gives -22.5.
    EXPECT_DOUBLE_EQ(WideToDouble(L"  -2.25e1x"), -22.5);
    EXPECT_DOUBLE_EQ(WideToDouble(L"abc"), 0.0);
}

TEST_F(XmlDocumentTest, FileNamesConvertLosslesslyOrNotAtAll) {
    // NarrowString converts through the process code page, here UTF-8. A name with an embedded
    // null gives an empty string.
    EXPECT_EQ(NarrowString(L"/a/Caf\u00e9.xml"), "/a/Caf\xc3\xa9.xml");
    EXPECT_EQ(NarrowString(std::wstring(L"/a/b\0c", 6)), "");
    SetCodePageOverride(1252);
    EXPECT_EQ(NarrowString(L"/a/\u65e5.xml"), ""); // no form in the code page: no stand-in name
    SetCodePageOverride(CP_UTF8);

    // A data file whose name needs more than ASCII loads all the same.
    std::string name = folder_ + "caf\xc3\xa9.xml";
    ztest::WriteBytes(name, ztest::ReadBytes(ztest::TestData("style.xml")));
    // The file was written under its UTF-8 bytes, so the wide name must narrow to those same bytes
    // for the load to find it.
    XmlDocument doc(L"" + Wide(folder_) + L"caf\u00e9.xml", nullptr);
    EXPECT_TRUE(doc.root.IsValid());
}

TEST(XorScramble, IsItsOwnInverseAndCyclesTheKey) {
    const unsigned char key[3] = {1, 2, 4};
    const unsigned char plain[7] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    unsigned char scrambled[7];
    // The key repeats every three bytes: byte 4 uses key[4 % 3] = 2, and byte 6 uses key[0] = 1.
    // Applying the key again in place restores the plain text.
    XorScramble(scrambled, plain, 7, key, 3);
    EXPECT_EQ(scrambled[0], 'a' ^ 1);
    EXPECT_EQ(scrambled[4], 'e' ^ 2);
    EXPECT_EQ(scrambled[6], 'g' ^ 1);
    XorScramble(scrambled, scrambled, 7, key, 3);
    EXPECT_EQ(std::memcmp(scrambled, plain, 7), 0);
}

TEST(ScrambleKey, TheShippedKeyNeverLetsAScrambledFileLookPlain) {
    std::vector<unsigned char> key = ztest::ReadBytes(ztest::ShippedKeyFile());
    ASSERT_EQ(key.size(), kScrambleKeyLength);
    // If the first five key bytes were all zero, a scrambled file would keep its first five bytes
    // and could still pass the header check as plain text.
    EXPECT_TRUE(key[0] != 0 || key[1] != 0 || key[2] != 0 || key[3] != 0 || key[4] != 0);
}

} // namespace
