#include "platform/com/registrar.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

// The shape of a style class's script.
constexpr const char* kScript = R"(HKCR
{
    K73003_Orvo3_MSlow.Orvo3_MSlow.1 = s 'Orvo3_MSlow Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    K73003_Orvo3_MSlow.Orvo3_MSlow = s 'Orvo3_MSlow Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
        CurVer = s 'K73003_Orvo3_MSlow.Orvo3_MSlow.1'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Orvo3_MSlow Class'
        {
            ProgID = s 'K73003_Orvo3_MSlow.Orvo3_MSlow.1'
            VersionIndependentProgID = s 'K73003_Orvo3_MSlow.Orvo3_MSlow'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val Flags = d '0x10'
                val Note = s 'it''s 100%% sure'
            }
            'TypeLib' = s '{AAAAAAAA-2222-3333-4444-555555555555}'
            'Implemented Categories' = s '%MODULE%'
            {
                {390f9e99-171d-4a3b-a185-a0e495ba86d0}
            }
        }
    }
}
)";

constexpr const char* kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";
const std::string kModule = "/opt/o'brien {x}/K73003_Orvo3_MSlow.so";

std::string Read(const std::string& key, const char* value = nullptr) {
    std::string text;
    return RegReadString(HKEY_CLASSES_ROOT, key, value, &text) == ERROR_SUCCESS ? text : "<missing>";
}

class Registrar : public ::testing::Test {
protected:
    HRESULT Run(bool doRegister) { return RegistrarRun(kScript, {{"MODULE", kModule}}, doRegister); }
    TempRegistry reg_;
};

TEST_F(Registrar, RegisterWritesTheKeysAndValues) {
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale", nullptr, "old"),
              ERROR_SUCCESS);
    ASSERT_EQ(Run(true), S_OK);

    EXPECT_EQ(Read("K73003_Orvo3_MSlow.Orvo3_MSlow.1"), "Orvo3_MSlow Class");
    EXPECT_EQ(Read("K73003_Orvo3_MSlow.Orvo3_MSlow\\CurVer"), "K73003_Orvo3_MSlow.Orvo3_MSlow.1");
    EXPECT_EQ(Read(kClassKey), "Orvo3_MSlow Class");
    EXPECT_EQ(Read(std::string(kClassKey) + "\\InprocServer32"), kModule) << "replacement text is literal";
    EXPECT_EQ(Read(std::string(kClassKey) + "\\InprocServer32", "Note"), "it's 100% sure");
    EXPECT_EQ(Read(std::string(kClassKey) + "\\Implemented Categories"), kModule);
    EXPECT_TRUE(RegKeyIsEmpty(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable"));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT,
                             std::string(kClassKey) +
                                 "\\Implemented Categories\\{390F9E99-171D-4A3B-A185-A0E495BA86D0}"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale")) << "ForceRemove";

    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    DWORD type = 0, flags = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Flags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(flags, 0x10u);
    RegCloseKey(k);
}

TEST_F(Registrar, UnregisterKeepsNoRemoveKeysAndRemovesTheRest) {
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), ERROR_SUCCESS);
    ASSERT_EQ(Run(true), S_OK);
    // Something else put a subkey below a key of the script, and a value of its own in the class key.
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT, "K73003_Orvo3_MSlow.Orvo3_MSlow\\Foreign"), ERROR_SUCCESS);
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32\\Extra"),
              ERROR_SUCCESS);

    ASSERT_EQ(Run(false), S_OK);
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kClassKey)) << "ForceRemove takes the whole subtree";
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "K73003_Orvo3_MSlow.Orvo3_MSlow.1"));
    // A key that keeps a subkey not from the script stays; its script subkeys go.
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "K73003_Orvo3_MSlow.Orvo3_MSlow\\Foreign"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "K73003_Orvo3_MSlow.Orvo3_MSlow\\CurVer"));

    // The NoRemove key stays even when nothing is left in it.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), ERROR_SUCCESS);
    ASSERT_EQ(Run(true), S_OK);
    ASSERT_EQ(Run(false), S_OK);
    EXPECT_TRUE(RegKeyIsEmpty(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(Run(false), S_OK) << "unregistering twice is harmless";
}

TEST_F(Registrar, NamedValuesAndDeleteKeys) {
    constexpr const char* script = R"(
HKLM { NoRemove SOFTWARE { NoRemove 'Zelto Technologies'
{
    val Installed = d '1'
    Delete Obsolete
    Kept = b '0aFF'
} } })";
    ASSERT_EQ(
        RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\Obsolete\\Deep", nullptr, "x"),
        ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies", "Other", "mine"),
              ERROR_SUCCESS);
    ASSERT_EQ(RegistrarRun(script, {}, true), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\Obsolete"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\Kept", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    BYTE bytes[4] = {};
    DWORD type = 0, size = sizeof bytes;
    EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(bytes[1], 0xFF);
    RegCloseKey(k);

    ASSERT_EQ(RegistrarRun(script, {}, false), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\Kept"));
    std::string text;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies", "Installed", &text),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies", "Other", &text),
              ERROR_SUCCESS);
}

TEST_F(Registrar, MalformedScriptsWriteNothing) {
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"unknown root", "HKEY_NOWHERE { A }"},
        {"missing closing brace", "HKCR { A { B }"},
        {"unknown value type", "HKCR { A = x 'y' }"},
        {"not a number", "HKCR { A = d 'twelve' }"},
        {"number too large", "HKCR { A = d '4294967296' }"},
        {"odd binary", "HKCR { A = b 'abc' }"},
        {"unterminated quote", "HKCR { A = s 'abc }"},
        {"unknown variable", "HKCR { A = s '%NOPE%' }"},
        {"val without a value", "HKCR { A { val B } }"},
        {"brace for a name", "HKCR { NoRemove { } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_EQ(RegistrarRun(c.script, {{"MODULE", "m"}}, true, &problem), E_INVALIDARG);
        EXPECT_NE(problem.find("line 1"), std::string::npos) << problem;
        EXPECT_EQ(::access(reg_.Path().c_str(), F_OK), -1) << "nothing written";
    }
}

TEST_F(Registrar, RegistryFailureIsReported) {
    reg_.Write("not a registry\n");
    EXPECT_EQ(Run(true), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(reg_.Text(), "not a registry\n");
}

} // namespace
