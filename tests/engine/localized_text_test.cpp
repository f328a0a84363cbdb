// Locale tables: the exact row, the English and first-row fallbacks, and non-Latin texts.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "support/localized_text.h"

namespace {

// Rows are keyed by locale id, and each table ends with a {0, nullptr} row; kEmpty has only that
// row.
const LocaleText kTable[] = {
    {0x0406, "Orvo3: Mellem langsom"},
    {0x0407, "Orvo3: Mittel langsam"},
    {0x0409, "Orvo3: Medium Slow"},
    {0x0411, "Orvo3: やや遅い"},
    {0x0419, "Orvo3: Умеренно медленно"},
    {0x0804, "Orvo3: 中慢"},
    {0, nullptr},
};
const LocaleText kNoEnglish[] = {{0x0407, "Deutsch"}, {0x040C, "Français"}, {0, nullptr}};
const LocaleText kEmpty[] = {{0, nullptr}};

class LocalizedTextTest : public ::testing::Test {
protected:
    // The locale is global, so each test restores English here; TheCurrentLocaleStartsEnglish
    // relies on this in whatever order the tests run.
    void TearDown() override { SetCurrentLocale(0x409); }
    // The string starts as "old", so the result shows whether the lookup replaced it. The return
    // value pairs the resulting text with whether an exact row was found.
    static std::pair<std::wstring, bool> Look(const LocaleText* table, ULONG locale) {
        SetCurrentLocale(locale);
        BSTR text = SysAllocString(L"old");
        const bool exact = LocalizedText(table).Lookup(text);
        std::wstring s(text, SysStringLen(text));
        SysFreeString(text);
        return {s, exact};
    }
};

TEST_F(LocalizedTextTest, RowOfTheCurrentLocaleElseEnglishElseTheFirst) {
    struct Case {
        const LocaleText* table;
        ULONG locale;
        std::wstring text;
        bool exact;
    };
    // 0x0415 is absent from kTable, so its English row is used and exact is false. kNoEnglish has
    // no 0x0409 row, so its first row is used instead. A null table or a table with only the end
    // row gives empty text.
    const Case cases[] = {
        {kTable, 0x0407, L"Orvo3: Mittel langsam", true},
        {kTable, 0x0411, L"Orvo3: やや遅い", true},
        {kTable, 0x0419, L"Orvo3: Умеренно медленно", true},
        {kTable, 0x0804, L"Orvo3: 中慢", true},
        {kTable, 0x0415, L"Orvo3: Medium Slow", false},
        {kNoEnglish, 0x0415, L"Deutsch", false},
        {kNoEnglish, 0x040C, L"Français", true},
        {nullptr, 0x0409, L"", false},
        {kEmpty, 0x0409, L"", false},
    };
    for (const Case& c : cases) {
        auto [text, exact] = Look(c.table, c.locale);
        EXPECT_EQ(text, c.text) << std::hex << c.locale;
        EXPECT_EQ(exact, c.exact) << std::hex << c.locale;
    }
}

TEST_F(LocalizedTextTest, CopyToWritesANewStringAndRefusesNull) {
    LocalizedText text(kTable);
    EXPECT_FALSE(text.CopyTo(nullptr));
    SetCurrentLocale(0x0419);
    BStr out;
    EXPECT_TRUE(text.CopyTo(out.Out()));
    EXPECT_EQ(out.Str(), L"Orvo3: Умеренно медленно");
    // With no table, CopyTo still writes a non-null empty string while returning false.
    text.SetTable(nullptr);
    BStr none;
    EXPECT_FALSE(text.CopyTo(none.Out()));
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Length(), 0u);
}

TEST_F(LocalizedTextTest, TheCurrentLocaleStartsEnglish) {
    EXPECT_EQ(GetCurrentLocale(), 0x409u);
}

} // namespace
