/*
 * Checks KeyframeTable, which stores typed keyframe rows. Columns pair a name with a type letter:
 * 'f' float, 'l' long, 'd' double, and 'S' wide or 's' narrow text. Each row sends its values, in
 * column order, into one array per type, plus a time and an interpolate flag. The variadic AddRow
 * and AddInterpolatedRow throw std::invalid_argument when the values do not match the columns,
 * while AddRowValues takes explicitly typed values.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/win32/code_page.h"
#include "timeline/keyframe_table.h"

namespace {

TEST(KeyframeTable, ColumnsFromPairsOrFromOneType) {
    KeyframeTable pairs({{"AnchorX", 'f'}, {"AnchorY", 'f'}});
    EXPECT_EQ(pairs.types, (std::vector<char>{'f', 'f'}));
    EXPECT_EQ(pairs.names, (std::vector<std::string>{"AnchorX", "AnchorY"}));
    EXPECT_FALSE(pairs.inSeconds);

    KeyframeTable typed('f', {"ScaleX", "ScaleY"});
    EXPECT_EQ(typed.types, (std::vector<char>{'f', 'f'}));
    EXPECT_EQ(typed.names, (std::vector<std::string>{"ScaleX", "ScaleY"}));

    KeyframeTable stopped({{"A", 'l'}, {nullptr, 'l'}, {"B", 'l'}});
    // Columns after the null name are dropped as well, so only "A" remains.
    EXPECT_EQ(stopped.names.size(), 1u) << "a null name ends the list";
    EXPECT_TRUE(KeyframeTable().types.empty());
}

TEST(KeyframeTable, RowValuesGoToTheirTypesArrays) {
    KeyframeTable t({{"AnchorX", 'f'}, {"AnchorY", 'f'}});
    t.AddRow(0.0f, 0.5f, 0.25f);
    ASSERT_EQ(t.rows.size(), 1u);
    const KeyframeRow& row = t.rows[0];
    EXPECT_EQ(row.floats, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_TRUE(row.longs.empty());
    EXPECT_TRUE(row.doubles.empty());
    EXPECT_TRUE(row.strings.empty());
    EXPECT_FALSE(row.interpolate);

    KeyframeTable mixed({{"Text", 'S'}, {"Fade", 'f'}, {"Size", 'l'}, {"Angle", 'd'}, {"Name", 's'}});
    // Wide ('S') and narrow ('s') text both land in strings, in column order, so "one" comes
    // before "first". AddRow leaves interpolate false, and AddInterpolatedRow sets it.
    mixed.AddRow(0.0f, L"one", 1.0f, 12, 0.5, "first");
    mixed.AddInterpolatedRow(1.5f, L"two", 0.0f, 14, 1.5, static_cast<const char*>(nullptr));
    ASSERT_EQ(mixed.rows.size(), 2u);
    EXPECT_EQ(mixed.rows[1].time, 1.5f);
    EXPECT_TRUE(mixed.rows[1].interpolate);
    EXPECT_EQ(mixed.rows[0].strings[0].Str(), L"one");
    EXPECT_EQ(mixed.rows[0].strings[1].Str(), L"first");
    EXPECT_EQ(mixed.rows[0].floats, (std::vector<float>{1.0f}));
    EXPECT_EQ(mixed.rows[0].longs, (std::vector<LONG>{12}));
    EXPECT_EQ(mixed.rows[0].doubles, (std::vector<double>{0.5}));
    EXPECT_TRUE(mixed.rows[1].strings[1].IsNull()) << "null text stays a null string";
}

TEST(KeyframeTable, NarrowTextIsReadInTheProcessCodePage) {
    // With code page 1252 in force, the byte \xe9 is read as é. The override is undone before the
    // check, so a failed expectation cannot carry it into later tests.
    SetCodePageOverride(1252);
    KeyframeTable t('s', {"Title"});
    t.AddRow(0.0f, "caf\xe9");
    SetCodePageOverride(0);
    EXPECT_EQ(t.rows[0].strings[0].Str(), L"caf\u00e9");
}

TEST(KeyframeTable, ColumnOfUnknownLetterTakesNoValue) {
    KeyframeTable t({{"Skip", 'x'}, {"Level", 'l'}});
    // A column with an unknown letter consumes no argument, so 7 goes to the 'l' column.
    t.AddRow(0.0f, 7);
    EXPECT_EQ(t.rows[0].longs, (std::vector<LONG>{7}));
}

TEST(KeyframeTable, ValuesThatDoNotFitTheColumnsAreRefused) {
    KeyframeTable t({{"Level", 'l'}, {"Scale", 'f'}});
    // Types must match exactly: a double is refused even where a float column would take the
    // number.
    EXPECT_THROW(t.AddRow(0.0f, 1, 0.5), std::invalid_argument) << "a double for a float column";
    EXPECT_THROW(t.AddRow(0.0f, 1), std::invalid_argument) << "a value short";
    EXPECT_THROW(t.AddRow(0.0f, 1, 0.5f, 2), std::invalid_argument) << "a value too many";
    EXPECT_THROW(t.AddRow(0.0f, "1", 0.5f), std::invalid_argument) << "text for a long column";
    EXPECT_TRUE(t.rows.empty()) << "a refused row adds nothing";
    // The same values pass when given as explicitly typed KeyframeValues.
    t.AddRowValues(0.0f, false, {KeyframeValue(LONG{1}), KeyframeValue(0.5f)});
    EXPECT_EQ(t.rows.size(), 1u);
}

TEST(KeyframeTable, CopiesAreIndependent) {
    KeyframeTable t('S', {"Text"});
    t.AddRow(0.0f, L"a");
    KeyframeTable copy = t;
    // Changing the copy's string and flag leaves the original untouched, so rows and their strings
    // are copied rather than shared.
    copy.rows[0].strings[0] = BStr(L"b");
    copy.inSeconds = true;
    EXPECT_EQ(t.rows[0].strings[0].Str(), L"a");
    EXPECT_FALSE(t.inSeconds);
}

} // namespace
