/*
 * Checks RegisterTypeLibrary and UnRegisterTypeLibrary against a TempRegistry. It covers the
 * library key with its per-version subkeys and the Interface keys that point back to it. It also
 * checks that removing one version spares the other version and another program's interface.
 */
#include "platform/com/type_library.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

constexpr GUID kLibid = MakeGuid("AAAAAAAA-0000-0000-0000-000000000001");
constexpr IID kStyleItf = MakeGuid("28122E12-6C9A-46DF-BE10-940E21A12237");
constexpr IID kTextItf = MakeGuid("F7B7F728-B92A-4196-91B8-BE3A2FA42CA5");
const std::string kLibKey = "TypeLib\\" + GuidToRegistryString(kLibid);

// Reads under HKEY_CLASSES_ROOT and returns "<missing>" on any failure.
std::string Read(const std::string& key, const char* value = nullptr) {
    std::string text;
    return RegReadString(HKEY_CLASSES_ROOT, key, value, &text) == ERROR_SUCCESS ? text : "<missing>";
}

// Only the minor version varies between calls. The help string stays "1.0" even for minor 10.
TypeLibInfo Library(WORD minor) {
    TypeLibInfo info;
    info.libid = kLibid;
    info.minorVersion = minor;
    info.name = "K73003_ORVO3_MSLOWLib";
    info.helpString = "K73003_Orvo3_MSlow 1.0 Type Library";
    info.modulePath = "/opt/zelto/K73003_Orvo3_MSlow.so";
    info.interfaces = {{kStyleItf, "IZTStyle"}, {kTextItf, "IZTText"}};
    return info;
}

TEST(TypeLibrary, RegistersTheLibraryAndItsInterfaces) {
    TempRegistry reg;
    ASSERT_EQ(RegisterTypeLibrary(Library(0)), S_OK);
    EXPECT_EQ(Read(kLibKey + "\\1.0"), "K73003_Orvo3_MSlow 1.0 Type Library");
    EXPECT_EQ(Read(kLibKey + "\\1.0\\0\\linux"), "/opt/zelto/K73003_Orvo3_MSlow.so");
    EXPECT_EQ(Read(kLibKey + "\\1.0\\FLAGS"), "0");
    // HELPDIR is the module path's folder.
    EXPECT_EQ(Read(kLibKey + "\\1.0\\HELPDIR"), "/opt/zelto");
    const std::string itf = "Interface\\" + GuidToRegistryString(kStyleItf);
    EXPECT_EQ(Read(itf), "IZTStyle");
    EXPECT_EQ(Read(itf + "\\TypeLib"), GuidToRegistryString(kLibid));
    EXPECT_EQ(Read(itf + "\\TypeLib", "Version"), "1.0");
    EXPECT_EQ(Read(itf + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
}

TEST(TypeLibrary, UnregisteringOneVersionLeavesOthersAndForeignInterfaces) {
    TempRegistry reg;
    ASSERT_EQ(RegisterTypeLibrary(Library(0)), S_OK);
    TypeLibInfo newer = Library(10);
    newer.interfaces = {{MakeGuid("BBBBBBBB-0000-0000-0000-000000000001"), "INewer"}};
    ASSERT_EQ(RegisterTypeLibrary(newer), S_OK);
    // Minor 10 becomes the key name 1.a, while the help text stays as given.
    EXPECT_EQ(Read(kLibKey + "\\1.a"), "K73003_Orvo3_MSlow 1.0 Type Library")
        << "versions are written in hex";
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Interface\\{CCCCCCCC-0000-0000-0000-000000000001}", nullptr,
                             "IOther"),
              ERROR_SUCCESS);

    // Removes 1.0 and the interfaces it listed. INewer belongs to 1.a and {CCCCCCCC...} to no
    // library here, so both stay.
    ASSERT_EQ(UnRegisterTypeLibrary(kLibid, 1, 0), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kLibKey + "\\1.0"));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, kLibKey + "\\1.a"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "Interface\\" + GuidToRegistryString(kStyleItf)));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "Interface\\{BBBBBBBB-0000-0000-0000-000000000001}"));
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "Interface\\{CCCCCCCC-0000-0000-0000-000000000001}"));

    // With the last version gone the library key goes too, and a repeat call on the absent library
    // still returns S_OK.
    ASSERT_EQ(UnRegisterTypeLibrary(kLibid, 1, 10), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kLibKey)) << "no version left";
    EXPECT_EQ(UnRegisterTypeLibrary(kLibid, 1, 10), S_OK);
}

} // namespace
