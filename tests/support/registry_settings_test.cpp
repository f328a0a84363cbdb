/*
 * Exercises RegistrySettings against a file-backed registry. Each test starts with the registry
 * file removed, writes values under one fixed key through the Win32-style registry calls, and then
 * constructs a RegistrySettings to read them back. A flag reads as set only when its value reads
 * as the whole DWORD 1. A missing key, any other number or data larger than four bytes reads as
 * unset, and a string read fails on a value that is not a string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "support/registry_settings.h"

namespace {

// The tests write here and RegistrySettings must find the values, so this has to be the key that
// RegistrySettings reads.
constexpr const char* kKey = "SOFTWARE\\Zelto Technologies\\030625\\STY040419";

// Each test starts from a registry file of its own (the environment points ZELTO_REGISTRY at a private
// folder).
class RegistrySettingsTest : public testing::Test {
protected:
    // Removing the file both before and after keeps one test's values from reaching the next. A
    // file that does not exist makes std::filesystem::remove return false rather than throw.
    void SetUp() override { std::filesystem::remove(RegistryFilePath()); }
    void TearDown() override { std::filesystem::remove(RegistryFilePath()); }

    // ASSERT_ in a void helper only returns from the helper, so a failed create or set still lets
    // the calling test run on with nothing written.
    void Set(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetDword(const char* name, DWORD value) { Set(name, REG_DWORD, &value, sizeof value); }
};

TEST_F(RegistrySettingsTest, NoKeyMeansNoFlag) {
    // Guards against reading a real registry: the environment must point at the same private file
    // that this fixture deletes.
    ASSERT_EQ(std::string(std::getenv("ZELTO_REGISTRY")), RegistryFilePath());
    RegistrySettings settings;
    EXPECT_FALSE(settings.IsFlagSet("SoundEffectsDisable"));
    DWORD value = 77;
    EXPECT_FALSE(settings.ReadDword("SoundEffectsDisable", value));
    // Close may be called twice, and a flag read after closing still just answers false.
    settings.Close();
    settings.Close();
    EXPECT_FALSE(settings.IsFlagSet("SoundEffectsDisable"));
}

TEST_F(RegistrySettingsTest, OnlyTheValueOneSetsTheFlag) {
    struct Case {
        DWORD value;
        bool set;
    };
    // 0x101 has the low byte 1 yet reads as unset, so the flag needs the whole DWORD to equal 1,
    // not just its low byte.
    const Case cases[] = {{1, true}, {0, false}, {2, false}, {0x101, false}};
    for (const Case& c : cases) {
        SetDword("SoundEffectsDisable", c.value);
        RegistrySettings settings;
        EXPECT_EQ(settings.IsFlagSet("SoundEffectsDisable"), c.set) << c.value;
        EXPECT_FALSE(settings.IsFlagSet("OtherFlag"));
    }
}

TEST_F(RegistrySettingsTest, ValuesOfOtherShapesReadByTheirBytes) {
    // More than four bytes: the read fails.
    Set("SoundEffectsDisable", REG_SZ, "enabled", 8);
    // Eight bytes of string data do not fit a DWORD, so the read fails and the flag reads as
    // unset.
    EXPECT_FALSE(RegistrySettings().IsFlagSet("SoundEffectsDisable"));

    // Fewer: they fill the first bytes of a number that starts at zero.
    const BYTE one = 1;
    Set("SoundEffectsDisable", REG_BINARY, &one, 1);
    RegistrySettings settings;
    // Starting from all ones shows that the read clears the number first: a single byte 1 yields
    // exactly 1, not 0xFFFFFF01.
    DWORD value = 0xFFFFFFFF;
    EXPECT_TRUE(settings.ReadDword("SoundEffectsDisable", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(settings.IsFlagSet("SoundEffectsDisable"));
}

TEST_F(RegistrySettingsTest, ReadsStringValues) {
    const char path[] = "/opt/zelto/scramble.key";
    // sizeof path counts the terminating null, which the string data carries along.
    Set("ScrambleKeyFile", REG_SZ, path, sizeof path);
    SetDword("Number", 5);
    RegistrySettings settings;
    std::string text = "old";
    EXPECT_TRUE(settings.ReadString("ScrambleKeyFile", text));
    EXPECT_EQ(text, path);
    // A DWORD value is not a string. The read fails and clears the output instead of keeping the
    // path read just before.
    EXPECT_FALSE(settings.ReadString("Number", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(settings.ReadString("Missing", text));
}

} // namespace
