// The configuration table: identities formed by the naming rules, distinct identifiers, and the
// localized name and description tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/com/bstr.h"
#include "support/guid_text.h"
#include "variants/configuration.h"

namespace {

// Indexed by PaceIndex, so the entries follow the Pace values from the first to the sixth.
const char* const kPaceNames[] = {"VSlow", "Slow", "MSlow", "MFast", "Fast", "VFast"};
const char* const kPaceWords[] = {"Very Slow", "Slow", "Medium Slow", "Medium Fast", "Fast", "Very Fast"};
const char* const kPaceLower[] = {"very slow", "slow", "medium slow", "medium fast", "fast", "very fast"};
const char* const kEmphasis[] = {"", "  Emphasizes people.", "  Emphasizes static shots.",
                                 "  Emphasizes pans, zooms and action shots."};
// Row i of every names and descriptions table belongs to kLocales[i], and a row with lcid 0
// follows the seventeenth.
const ULONG kLocales[] = {0x0406, 0x0407, 0x0409, 0x0C0A, 0x040B, 0x040C, 0x0410, 0x0411, 0x0412,
                          0x0413, 0x0414, 0x0816, 0x0416, 0x0419, 0x041D, 0x0804, 0x0404};

// The table's Pace values run from 1, so the first pace maps to index 0.
int PaceIndex(Pace pace) {
    return static_cast<int>(pace) - 1;
}

TEST(ConfigurationTable, IdentitiesFollowSeriesAndPace) {
    ASSERT_EQ(std::size(kConfigurations), 24u);
    size_t row = 0;
    for (int series = 1; series <= 4; ++series) {
        for (int pace = 0; pace < 6; ++pace, ++row) {
            const Configuration& c = kConfigurations[row];
            const std::string style = "Orvo" + std::to_string(series) + "_" + kPaceNames[pace];
            // Series 3 with the third pace builds K73003_Orvo3_MSlow, the name the next test looks
            // up.
            const std::string name =
                "K7" + std::to_string(series) + "00" + std::to_string(pace + 1) + "_" + style;
            SCOPED_TRACE(name);
            EXPECT_EQ(c.series, series);
            EXPECT_EQ(PaceIndex(c.pace), pace);
            EXPECT_EQ(std::string(c.internalName), name);
            EXPECT_EQ(std::string(c.styleClass), style);
            EXPECT_EQ(std::string(c.textClass), style + "Text");
            // Only K73002_Orvo3_Slow uses text script 103; each other row uses 102.
            EXPECT_EQ(c.textScriptId, name == "K73002_Orvo3_Slow" ? 103u : 102u);
            EXPECT_EQ(FindConfiguration(name), &c);
        }
    }
    // Lookup needs the whole name: a truncated pace part finds no row.
    EXPECT_EQ(FindConfiguration("K73003_Orvo3_MSlo"), nullptr);
}

TEST(ConfigurationTable, IdentifiersAreDistinctAndFixed) {
    std::set<std::string> seen;
    for (const Configuration& c : kConfigurations) {
        for (const GUID& g : {c.styleClsid, c.textClsid, c.libid}) {
            EXPECT_NE(g, GUID{});
            EXPECT_TRUE(seen.insert(GuidToRegistryString(g)).second) << GuidToRegistryString(g);
        }
    }
    // Twenty-four rows with three identifiers each, all different from each other.
    EXPECT_EQ(seen.size(), 72u);
    // Hosts remember identifiers: the table's values must never change.
    const Configuration* c = FindConfiguration("K73003_Orvo3_MSlow");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GuidToRegistryString(c->styleClsid), "{DF7BD528-D5D4-5AED-8C1C-8D0494F7058B}");
    EXPECT_EQ(GuidToRegistryString(c->textClsid), "{B46D93C0-7DC1-5FE1-A2E4-3A9AF3FBCBE7}");
    EXPECT_EQ(GuidToRegistryString(c->libid), "{1CF400C6-72B9-5959-B55F-895585C27933}");
}

// True when the text has no Latin letter.
bool WithoutLatinLetters(const std::string& text) {
    // Compares single bytes, so each byte of a multibyte UTF-8 character lies outside A–Z and a–z
    // and never counts as a Latin letter.
    for (char ch : text) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
            return false;
        }
    }
    return true;
}

TEST(ConfigurationTable, LocalizedTablesHaveSeventeenRowsInOrder) {
    for (const Configuration& c : kConfigurations) {
        SCOPED_TRACE(c.internalName);
        const std::string series = "Orvo" + std::to_string(c.series);
        const int pace = PaceIndex(c.pace);
        for (const LocaleText* table : {c.names, c.descriptions}) {
            for (size_t i = 0; i < std::size(kLocales); ++i) {
                EXPECT_EQ(table[i].lcid, kLocales[i]);
                ASSERT_NE(table[i].text, nullptr);
                EXPECT_GT(std::string(table[i].text).size(), 3u);
            }
            EXPECT_EQ(table[std::size(kLocales)].lcid, 0u);
        }
        // Index 2 of kLocales is 0x0409; that name puts two spaces after the colon only for the
        // fastest pace.
        const std::string english = series + (c.pace == Pace::VFast ? ":  " : ": ") + kPaceWords[pace];
        EXPECT_EQ(std::string(c.names[2].text), english);
        EXPECT_EQ(std::string(c.descriptions[2].text),
                  std::string("Modern, music-driven, ") + kPaceLower[pace] + "." + kEmphasis[c.series - 1]);
        for (size_t i = 0; i < std::size(kLocales); ++i) {
            const ULONG lcid = kLocales[i];
            const std::string name = c.names[i].text;
            // These locales write the series name in their own script and keep only its digit.
            const bool ownScript =
                lcid == 0x0411 || lcid == 0x0412 || lcid == 0x0419 || lcid == 0x0804 || lcid == 0x0404;
            SCOPED_TRACE(name);
            if (ownScript) {
                EXPECT_TRUE(WithoutLatinLetters(name));
                EXPECT_NE(name.find(std::to_string(c.series)), std::string::npos);
            } else {
                EXPECT_EQ(name.rfind(series, 0), 0u);
            }
            // Series 2 to 4 add their emphasis to the pace's sentence; series 1 does not.
            const std::string description = c.descriptions[i].text;
            EXPECT_EQ(description.find("  ") != std::string::npos, c.series > 1) << description;
        }
    }
}

TEST(ConfigurationTable, NonAsciiRowsComeBackAsUnicode) {
    const Configuration* c = FindConfiguration("K74002_Orvo4_Slow");
    ASSERT_NE(c, nullptr);
    LocalizedText name(c->names);
    const struct {
        ULONG lcid;
        const wchar_t* expected;
    } cases[] = {
        {0x0419, L"Орво4: Медленно"},
        {0x0411, L"オルボ4：遅い"},
        {0x0804, L"奥尔沃4：慢"},
        {0x0407, L"Orvo4: Langsam"},
    };
    // CopyTo picks the row by the current locale, so the test switches it per case and restores it
    // afterwards; each returned BSTR is freed here.
    const ULONG saved = GetCurrentLocale();
    for (const auto& k : cases) {
        SetCurrentLocale(k.lcid);
        BSTR text = nullptr;
        EXPECT_TRUE(name.CopyTo(&text));
        EXPECT_EQ(std::wstring(text), k.expected);
        SysFreeString(text);
    }
    SetCurrentLocale(saved);
}

} // namespace
