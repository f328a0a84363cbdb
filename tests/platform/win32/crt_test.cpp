/*
 * Checks the C runtime emulation against the behaviour the tests pin down: a rand generator that
 * replays a fixed sequence per seed and starts from seed 1, atof, atoi and %x-style hex readers
 * with their edge cases, narrowing wide text the way the C locale does, and existence checks on
 * narrow and wide paths. Wide paths become file names through the process code page, so
 * CrtAccessTest clears any code-page override in TearDown and removes the files it made.
 */
#include "platform/win32/crt.h"

#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include "tests/platform/win32/case_name.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Seed 1 must yield this exact opening sequence; the fresh-process test below relies on its first
// two values.
TEST(CrtRand, ProducesWindowsSequence) {
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected) {
        EXPECT_EQ(value, CrtRand());
    }
}

// All 1000 draws stay within 0..CRT_RAND_MAX, and reseeding with the same value replays them in
// the same order.
TEST(CrtRand, SameSeedRepeatsAndStaysInRange) {
    CrtSrand(7470);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        first.push_back(CrtRand());
        ASSERT_GE(first.back(), 0);
        ASSERT_LE(first.back(), CRT_RAND_MAX);
    }
    CrtSrand(7470);
    for (int value : first) {
        ASSERT_EQ(value, CrtRand());
    }
}

TEST(CrtRand, StartsFromSeedOneInFreshProcess) {
    // A re-executed child process has never seeded the generator.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit ends the child at once, with code 0 only if its first two values match seed 1's
    // sequence.
    EXPECT_EXIT(
        {
            bool same = CrtRand() == 41 && CrtRand() == 18467;
            std::_Exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct AtofCase {
    const char* text;
    double value;
};

class Atof : public ::testing::TestWithParam<AtofCase> {};

TEST_P(Atof, ReadsLeadingDecimalNumber) {
    double got = CrtAtof(GetParam().text);
    EXPECT_EQ(GetParam().value, got) << (GetParam().text ? GetParam().text : "(null)");
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately to catch the
    // "-0" case.
    EXPECT_EQ(std::signbit(GetParam().value), std::signbit(got));
}

// Only decimal text is read: hex, inf and nan give 0, a dangling exponent as in "2e" or "2e+" is
// ignored, "1,5" stops at the comma, null gives 0, overflow gives HUGE_VAL and underflow gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, Atof,
                         ::testing::Values(AtofCase{"1.5", 1.5}, AtofCase{"  \t-2.25xyz", -2.25},
                                           AtofCase{"+3", 3.0}, AtofCase{".5", 0.5}, AtofCase{"5.", 5.0},
                                           AtofCase{"1e3", 1000.0}, AtofCase{"1.5E-2", 0.015},
                                           AtofCase{"2e", 2.0}, AtofCase{"2e+", 2.0}, AtofCase{"0.1", 0.1},
                                           AtofCase{"1,5", 1.0}, AtofCase{"0x1A", 0.0}, AtofCase{"inf", 0.0},
                                           AtofCase{"nan", 0.0}, AtofCase{"-infinity", 0.0},
                                           AtofCase{"abc", 0.0}, AtofCase{"", 0.0}, AtofCase{".", 0.0},
                                           AtofCase{"-", 0.0}, AtofCase{"- 1", 0.0}, AtofCase{nullptr, 0.0},
                                           AtofCase{"-0", -0.0}, AtofCase{"1e999", HUGE_VAL},
                                           AtofCase{"1e-999", 0.0}),
                         [](const auto& info) { return CaseName(info.index, info.param.text); });

TEST(CrtAtofLocale, UsesPointWhateverTheLocaleSays) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE",       "fr_FR.UTF-8",
                           "fr_FR.utf8",  "fr_FR",      "ru_RU.UTF-8", "nl_NL.UTF-8"};
    const char* found = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    ASSERT_STREQ(",", std::localeconv()->decimal_point) << found;
    EXPECT_EQ(1.5, CrtAtof("1.5"));
    EXPECT_EQ(1.0, CrtAtof("1,5"));
    // LC_NUMERIC goes back to C so later tests parse under the usual locale.
    std::setlocale(LC_NUMERIC, "C");
}

struct IntCase {
    const char* text;
    int32_t value;
};

class DecimalInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(DecimalInt, ReadsAsAtoi) {
    const char* text = GetParam().text;
    EXPECT_EQ(GetParam().value, CrtAtoi(text)) << text;
}

// Leading whitespace and one sign are accepted, reading stops at the first non-digit, and "0x10"
// reads 0. For the wrap cases, 2147483648 is 2^31 and lands on INT32_MIN, while 4294967297 is 2^32
// + 1 and leaves 1.
INSTANTIATE_TEST_SUITE_P(Texts, DecimalInt,
                         ::testing::Values(IntCase{"73003", 73003}, IntCase{"  \n-42abc", -42},
                                           IntCase{"+7", 7}, IntCase{"12.9", 12}, IntCase{"abc", 0},
                                           IntCase{"", 0}, IntCase{"- 5", 0}, IntCase{"0x10", 0},
                                           IntCase{"2147483647", 2147483647},
                                           IntCase{"-2147483648", INT32_MIN},
                                           // The runtime's digit loop wraps around in 32 bits.
                                           IntCase{"2147483648", INT32_MIN}, IntCase{"4294967297", 1}),
                         [](const auto& info) { return CaseName(info.index, info.param.text); });

TEST(CrtAtoi, NullReadsZero) {
    EXPECT_EQ(0, CrtAtoi(nullptr));
}

struct HexCase {
    const char* text;
    uint32_t value;
};

class ScanHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(ScanHex, ReadsAsPercentX) {
    EXPECT_EQ(GetParam().value, CrtScanHex(GetParam().text)) << GetParam().text;
}

// An optional 0x or 0X prefix is skipped, "-1" negates 1 in 32 bits to 0xFFFFFFFF, a prefix with
// no digits reads 0, and beyond eight digits only the low 32 bits remain, so "123456789" loses its
// leading 1 and gives 0x23456789.
INSTANTIATE_TEST_SUITE_P(Texts, ScanHex,
                         ::testing::Values(HexCase{"FF8000", 0xFF8000u}, HexCase{"ff", 255u},
                                           HexCase{"0x1A", 0x1Au}, HexCase{"0X1a", 0x1Au},
                                           HexCase{" 10z", 16u}, HexCase{"-1", 0xFFFFFFFFu},
                                           HexCase{"0x", 0u}, HexCase{"0xg", 0u}, HexCase{"g", 0u},
                                           HexCase{"", 0u}, HexCase{"FFFFFFFF", 0xFFFFFFFFu},
                                           HexCase{"123456789", 0x23456789u}, HexCase{nullptr, 0u}),
                         [](const auto& info) { return CaseName(info.index, info.param.text); });

// Code units up to 0xFF become the byte of the same value, and the first one above that ends the
// result: "ab" followed by U+20AC gives "ab", a leading one gives "", and null gives "".
TEST(CrtNarrowCLocale, KeepsBytesBelow256AndStopsAtFirstOther) {
    EXPECT_EQ("abc", CrtNarrowCLocale(L"abc"));
    EXPECT_EQ("Gr\xFC\xDF"
              "e",
              CrtNarrowCLocale(L"Gr\x00FC\x00DF"
                               L"e"));
    EXPECT_EQ("\x80\xFF", CrtNarrowCLocale(L"\x0080\x00FF"));
    EXPECT_EQ("ab", CrtNarrowCLocale(L"ab\x20AC"
                                     L"cd"));
    EXPECT_EQ("", CrtNarrowCLocale(L"\x65E5"));
    EXPECT_EQ("", CrtNarrowCLocale(nullptr));
}

class CrtAccessTest : public ::testing::Test {
protected:
    // Each test gets its own folder under /tmp; Touch records every file it makes so TearDown can
    // unlink them before rmdir, which removes only an empty folder.
    void SetUp() override {
        char templ[] = "/tmp/zt_crt_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
    }
    void TearDown() override {
        SetCodePageOverride(0);
        for (const std::string& file : files_) {
            unlink(file.c_str());
        }
        rmdir(dir_.c_str());
    }
    std::string Touch(const std::string& name) {
        std::string path = dir_ + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0);
        close(fd);
        files_.push_back(path);
        return path;
    }
    static std::wstring Widen(const std::string& path) {
        // Length -1 counts the terminator, which pop_back then drops, so "/tmp/a" gives a size of
        // 7 and six characters.
        int size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), size);
        wide.pop_back();
        return wide;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(CrtAccessTest, ZeroForExistingPaths) {
    std::string file = Touch("present.txt");
    EXPECT_EQ(0, CrtAccess(file.c_str()));
    // A directory counts as present; a missing path or null gives -1.
    EXPECT_EQ(0, CrtAccess(dir_.c_str()));
    EXPECT_EQ(-1, CrtAccess((dir_ + "/missing.txt").c_str()));
    EXPECT_EQ(-1, CrtAccess(nullptr));
    EXPECT_EQ(0, CrtWAccess(Widen(file).c_str()));
    EXPECT_EQ(-1, CrtWAccess(Widen(dir_ + "/missing.txt").c_str()));
    EXPECT_EQ(-1, CrtWAccess(nullptr));
}

TEST_F(CrtAccessTest, WideFormNamesFileThroughProcessCodePage) {
    // Under 65001 the narrow name is UTF-8, so Touch creates the file that the wide name below
    // must reach.
    SetCodePageOverride(65001);
    std::string file = Touch("\xE6\x97\xA5.png");
    EXPECT_EQ(0, CrtWAccess((Widen(dir_) + L"/\x65E5.png").c_str()));
    // Under 1252 the same wide name has no narrow form, so it names nothing.
    SetCodePageOverride(1252);
    EXPECT_EQ(-1, CrtWAccess((Widen(dir_) + L"/\x65E5.png").c_str()));
    // ... while a 1252 name is found through its 1252 bytes.
    Touch("caf\xE9");
    // Under 1252 the wide U+00E9 narrows to a single byte, the same byte Touch put in the file
    // name.
    EXPECT_EQ(0, CrtWAccess((Widen(dir_) + L"/caf\x00E9").c_str()));
}

} // namespace
