/*
 * Exercises RegistrarRun, which applies a brace-structured registry script to the registry, either
 * registering or unregistering it, with %NAME% variables replaced by the given values. Each
 * fixture test holds a TempRegistry for its whole run. Its Text() snapshot lets a test show that a
 * failure leaves the file byte for byte unchanged. The --wrap hooks below make one named value
 * fail part-way through a script. A forked child with a file-size limit behaves as on a full disk.
 * Together they cover both kinds of mid-script failure, alongside the rejection of malformed
 * scripts and the wording HResultText gives each error.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "tests/platform/registry/temp_registry.h"

// The registry calls that the registrar makes to write and remove values (RegSetValueExA and
// RegDeleteValueA, by their linker names) reach the registry through these: the test program is linked
// with --wrap for them, so a test can make one fail part-way through a script. A value named
// gFailingValue fails as when another program deletes its key meanwhile.
namespace {
// Null means no value fails. It is set only while a test needs the injected failure, and the
// Restore guard in AScriptFailingPartWayWritesNothing clears it, so later tests reach the real
// registry calls.
const char* gFailingValue = nullptr;
// Matches by exact name. A null valueName, the default value, never fails, so only named values
// can trigger the failure.
bool Fails(LPCSTR valueName) {
    return gFailingValue != nullptr && valueName != nullptr && std::strcmp(valueName, gFailingValue) == 0;
}
} // namespace

extern "C" {
// With --wrap the linker sends every call of a symbol to __wrap_ plus that symbol, and resolves
// __real_ plus the symbol to the real function. These declarations must therefore spell the
// mangled names exactly.
LSTATUS __real__Z14RegSetValueExAP6HKEY__PKcjjPKhj(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
LSTATUS __real__Z15RegDeleteValueAP6HKEY__PKc(HKEY, LPCSTR);

// The failure is returned before the registry is touched, so the failing write leaves nothing
// behind. Only the registrar's own undoing of earlier steps decides what the file holds
// afterwards.
LSTATUS __wrap__Z14RegSetValueExAP6HKEY__PKcjjPKhj(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                                   const BYTE* data, DWORD size) {
    return Fails(name) ? ERROR_KEY_DELETED
                       : __real__Z14RegSetValueExAP6HKEY__PKcjjPKhj(key, name, reserved, type, data, size);
}
// Value deletion is wrapped as well, so unregistering meets the same failure on the same value as
// registering.
LSTATUS __wrap__Z15RegDeleteValueAP6HKEY__PKc(HKEY key, LPCSTR name) {
    return Fails(name) ? ERROR_KEY_DELETED : __real__Z15RegDeleteValueAP6HKEY__PKc(key, name);
}
}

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

// This is the class's CLSID key under HKEY_CLASSES_ROOT, and most checks of the first test are
// paths below it.
constexpr const char* kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";
// The value holds a quote, braces and spaces. The tests use it to show that substituted text is
// written literally and never parsed again as script syntax.
const std::string kModule = "/opt/o'brien {x}/K73003_Orvo3_MSlow.so";

// A null value name reads the key's default value. Any failure yields "<missing>", so an EXPECT_EQ
// prints the absence instead of the test stopping.
std::string Read(const std::string& key, const char* value = nullptr) {
    std::string text;
    return RegReadString(HKEY_CLASSES_ROOT, key, value, &text) == ERROR_SUCCESS ? text : "<missing>";
}

// gtest builds a new fixture for each test, so every test has its own reg_. Run always applies
// kScript with MODULE bound to kModule.
class Registrar : public ::testing::Test {
protected:
    HRESULT Run(bool doRegister) { return RegistrarRun(kScript, {{"MODULE", kModule}}, doRegister); }
    TempRegistry reg_;
};

// A stale subkey is planted under the class key first. The ForceRemove on that key must clear it
// before the script writes its own subkeys.
TEST_F(Registrar, RegisterWritesTheKeysAndValues) {
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale", nullptr, "old"),
              ERROR_SUCCESS);
    ASSERT_EQ(Run(true), S_OK);

    EXPECT_EQ(Read("K73003_Orvo3_MSlow.Orvo3_MSlow.1"), "Orvo3_MSlow Class");
    EXPECT_EQ(Read("K73003_Orvo3_MSlow.Orvo3_MSlow\\CurVer"), "K73003_Orvo3_MSlow.Orvo3_MSlow.1");
    EXPECT_EQ(Read(kClassKey), "Orvo3_MSlow Class");
    EXPECT_EQ(Read(std::string(kClassKey) + "\\InprocServer32"), kModule) << "replacement text is literal";
    // Doubled quote and doubled percent sign each come out as one, so it''s 100%% is stored as
    // it's 100%.
    EXPECT_EQ(Read(std::string(kClassKey) + "\\InprocServer32", "Note"), "it's 100% sure");
    EXPECT_EQ(Read(std::string(kClassKey) + "\\Implemented Categories"), kModule);
    // Programmable has no "= value" in the script, so it is created with no default value.
    EXPECT_TRUE(RegKeyIsEmpty(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable"));
    // The script writes this category subkey in lowercase. The check spells it in uppercase and
    // still finds it.
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT,
                             std::string(kClassKey) +
                                 "\\Implemented Categories\\{390F9E99-171D-4A3B-A185-A0E495BA86D0}"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale")) << "ForceRemove";

    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    // size gives the 4-byte buffer. The script's d '0x10' is read as hexadecimal and must come
    // back as REG_DWORD 16.
    DWORD type = 0, flags = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Flags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(flags, 0x10u);
    RegCloseKey(k);
}

// {OTHER} is another program's class under the shared CLSID key, which unregistering must leave in
// place.
TEST_F(Registrar, UnregisterKeepsNoRemoveKeysAndRemovesTheRest) {
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT, "CLSID\\{OTHER}"), ERROR_SUCCESS);
    ASSERT_EQ(Run(true), S_OK);
    // Something else put a subkey below a key of the script, and a value of its own in the class key.
    ASSERT_EQ(RegEnsureKey(HKEY_CLASSES_ROOT, "K73003_Orvo3_MSlow.Orvo3_MSlow\\Foreign"), ERROR_SUCCESS);
    // Extra lies inside the ForceRemove class subtree, so unregistering removes it together with
    // everything else there.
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
    // With {OTHER} gone, a register followed by an unregister leaves CLSID empty. This shows that
    // NoRemove alone keeps the key.
    ASSERT_EQ(Run(true), S_OK);
    ASSERT_EQ(Run(false), S_OK);
    EXPECT_TRUE(RegKeyIsEmpty(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(Run(false), S_OK) << "unregistering twice is harmless";
}

// Two things are planted before registering. A Delete target with a deeper subkey shows that
// Delete takes the whole subtree. A foreign value Other, in a NoRemove key, shows that
// unregistering removes only the script's own value Installed.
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
    // The buffer holds 4 bytes but only 2 come back. So b '0aFF' is read as two hex bytes, and
    // bytes[1] holds 0xFF.
    BYTE bytes[4] = {};
    DWORD type = 0, size = sizeof bytes;
    EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(bytes[1], 0xFF);
    RegCloseKey(k);

    // Kept is a script key and goes. The NoRemove vendor key stays, with only its foreign value
    // left.
    ASSERT_EQ(RegistrarRun(script, {}, false), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\Kept"));
    std::string text;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies", "Installed", &text),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies", "Other", &text),
              ERROR_SUCCESS);
}

// Concatenates piece times times, and a count of zero or less gives an empty string. It builds
// names of two-byte characters whose byte length is twice their character count.
std::string Repeated(const std::string& piece, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) {
        r += piece;
    }
    return r;
}

TEST_F(Registrar, MalformedScriptsWriteNothing) {
    // Something of another program's in the hive, which a script must never reach by mistake.
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "Kept", "yes"), ERROR_SUCCESS);
    const std::string before = reg_.Text();
    // tooDeep opens the root and then 513 K levels, 514 braces in all, and closes all 514. Only
    // the depth is wrong.
    std::string tooDeep = "HKCU {";
    // tooLongPath is "a" followed by 512 "\b" parts: 513 levels inside one quoted name. The depth
    // limit must therefore count the parts of a path too.
    std::string tooLongPath = "a";
    for (int i = 0; i < 513; ++i) {
        tooDeep += " K {";
    }
    for (int i = 0; i < 514; ++i) {
        tooDeep += " }";
    }
    for (int i = 0; i < 512; ++i) {
        tooLongPath += "\\b";
    }
    // An empty reason always matches, since find of an empty string returns 0. The two NUL cases
    // pass an explicit length, 22 and 27, so the string keeps the NUL and the text after it. The
    // value-name case uses 16384 two-byte characters, 32768 bytes, so its limit counts characters.
    const struct {
        const char* what;
        std::string script;
        const char* reason; // in the problem text, when given
    } cases[] = {
        {"unknown root", "HKEY_NOWHERE { A }", ""},
        {"missing closing brace", "HKCR { A { B }", ""},
        {"unknown value type", "HKCR { A = x 'y' }", ""},
        {"not a number", "HKCR { A = d 'twelve' }", ""},
        {"number too large", "HKCR { A = d '4294967296' }", ""},
        {"odd binary", "HKCR { A = b 'abc' }", ""},
        {"unterminated quote", "HKCR { A = s 'abc }", ""},
        {"unknown variable", "HKCR { A = s '%NOPE%' }", ""},
        {"val without a value", "HKCR { A { val B } }", ""},
        {"brace for a name", "HKCR { NoRemove { } }", ""},
        {"NUL as a key name", std::string("HKCU { ForceRemove \0 }", 22), "control character"},
        {"NUL inside a quoted key name", std::string("HKCU { Delete 'Soft\0ware' }", 27),
         "control character"},
        {"control character in a key name", "HKCU { 'a\x01' }", "control character"},
        {"tab in a key name", "HKCU { 'a\tb' }", "control character"},
        {"key name from a variable holding a control character", "HKCU { 'x%BAD%' }", "control character"},
        {"empty key name", "HKCU { ForceRemove '' }", "empty key name"},
        {"empty part of a key path", "HKCU { Delete 'Software\\' }", "empty key name"},
        {"key name of 256 characters", "HKCU { '" + std::string(256, 'n') + "' }", "longer than 255"},
        {"key name of 256 two-byte characters", "HKCU { '" + Repeated("\xC3\xA9", 256) + "' }",
         "longer than 255"},
        {"value name of 16384 characters", "HKCU { A { val '" + Repeated("\xC3\xA9", 16384) + "' = s 'x' } }",
         "longer than 16383"},
        {"empty value name", "HKCU { A { val '' = s 'x' } }", "empty value name"},
        {"control character in a value name", "HKCU { A { val 'v\x1f' = s 'x' } }", "control character"},
        {"keys 513 levels deep", tooDeep, "deeper than 512"},
        {"key path of 513 levels", "HKCU { '" + tooLongPath + "' }", "deeper than 512"},
    };
    // MODULE and BAD are bound in every run, so only the case's own fault is reported. BAD holds a
    // control character, which the variable case substitutes into a key name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool doRegister : {true, false}) {
            std::string problem;
            EXPECT_EQ(RegistrarRun(c.script, {{"MODULE", "m"}, {"BAD", "\x02"}}, doRegister, &problem),
                      DISP_E_EXCEPTION);
            EXPECT_NE(problem.find("line 1"), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
            EXPECT_EQ(reg_.Text(), before) << "nothing written";
        }
    }
}

// At exactly the limits the same shapes are accepted: a key name of 255 characters and keys nested
// 512 levels deep. Unregistering the same script then removes them.
TEST_F(Registrar, NamesAndDepthAtTheLimitsAreWritten) {
    const std::string longName(255, 'n');
    // The script has two roots on separate lines: one key of 255 characters, then 512 nested K
    // keys. The 513 closing braces close those keys and the second root.
    std::string deep = "HKCU { '" + longName + "' }\nHKCU {";
    std::string deepKey;
    for (int i = 0; i < 512; ++i) {
        deep += " K {";
        // deepKey is the matching path K\K...\K with 512 parts, for the existence check.
        deepKey += i == 0 ? "K" : "\\K";
    }
    for (int i = 0; i < 513; ++i) {
        deep += " }";
    }
    std::string problem;
    ASSERT_EQ(RegistrarRun(deep, {}, true, &problem), S_OK) << problem;
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, longName));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, deepKey));
    ASSERT_EQ(RegistrarRun(deep, {}, false), S_OK);
    // None of the chain is NoRemove, so unregistering removes it from the top K down.
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "K"));

    // The limits count characters: names of 255 and 16383 two-byte characters are written, and a key
    // holding another program's subkey of such a name stays when unregistering.
    const std::string wide = Repeated("\xC3\xA9", 255);
    // 16383 two-byte characters are 32766 bytes, far past the limit if bytes were counted. Success
    // therefore shows that characters are counted.
    const std::string wideValue = Repeated("\xC3\xA9", 16383);
    const std::string script = "HKCU { Parent { '" + wide + "' { val '" + wideValue + "' = d '1' } } }";
    ASSERT_EQ(RegistrarRun(script, {}, true, &problem), S_OK) << problem;
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Parent\\" + wide));
    ASSERT_EQ(RegistrarRun(script, {}, false), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Parent"));
    ASSERT_EQ(RegistrarRun(script, {}, true), S_OK);
    // Another program's subkey whose name is 255 different two-byte characters. Unregister must
    // tell it apart from the script's key, remove only the latter, and keep Parent because of it.
    ASSERT_EQ(RegEnsureKey(HKEY_CURRENT_USER, "Parent\\" + Repeated("\xC3\xA0", 255)), ERROR_SUCCESS);
    ASSERT_EQ(RegistrarRun(script, {}, false), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Parent\\" + wide));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Parent\\" + Repeated("\xC3\xA0", 255)));
}

TEST_F(Registrar, DeleteOfAKeyThatDoesNotExistSucceeds) {
    // Deleting an absent key, including an absent two-part path, succeeds. It also does not stop
    // the key written after it.
    ASSERT_EQ(RegistrarRun("HKCU { NoRemove Software { Delete Absent\n Delete 'Also\\Absent'\n Present } }",
                           {}, true),
              S_OK);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Present")) << "the rest of the script is written";
}

// Runs the script in a child process that may not write files beyond limit bytes, as on a full disk;
// the script's result. The child is bounded in time, so a hang shows as a failure.
HRESULT RunWithFileSizeLimit(const std::string& script, bool doRegister, rlim_t limit) {
    // The pipe carries the child's HRESULT back. If fork fails, the parent closes the write end
    // and reads end-of-file, which also gives E_UNEXPECTED.
    int result[2];
    if (::pipe(result) != 0) {
        return E_UNEXPECTED;
    }
    // The limit is set only in the child, so the test process itself keeps writing normally.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        ::alarm(60);
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead of ending the process
        // RLIMIT_FSIZE caps the size of any file the child writes, with the soft and hard limits
        // both set to limit.
        rlimit r{limit, limit};
        // The HRESULT is sent raw through the pipe, and _exit then skips the test runner's exit
        // handlers inside the child.
        HRESULT hr = ::setrlimit(RLIMIT_FSIZE, &r) == 0
                         ? RegistrarRun(script, {{"MODULE", kModule}}, doRegister)
                         : E_UNEXPECTED;
        ::_exit(::write(result[1], &hr, sizeof hr) == sizeof hr ? 0 : 1);
    }
    ::close(result[1]);
    HRESULT hr = E_UNEXPECTED;
    // The read blocks until the child writes or ends. If the child hangs, alarm(60) kills it, its
    // end of the pipe closes, the read comes back short, and the result is E_UNEXPECTED.
    if (::read(result[0], &hr, sizeof hr) != sizeof hr) {
        hr = E_UNEXPECTED;
    }
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    return hr;
}

TEST_F(Registrar, RegistrationThatCannotBeWrittenLeavesTheFileAsItWas) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "Kept", "yes"), ERROR_SUCCESS);
    const std::string before = reg_.Text();
    // Room for a little more than the file holds: the script's first step, the NoRemove key, would fit;
    // the whole registration does not.
    const std::string script = "HKCR { NoRemove CLSID { ForceRemove {11111111-2222-3333-4444-555555555555} = "
                               "s 'Orvo3_MSlow Class' { InprocServer32 = s '%MODULE%' } } }";
    // The file may grow by 40 bytes: if it holds 100 bytes, the child may write up to 140. The
    // NoRemove key would fit in that room, but the whole registration would not.
    const HRESULT hr = RunWithFileSizeLimit(script, true, before.size() + 40);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) << HResultName(hr);
    EXPECT_NE(hr, DISP_E_EXCEPTION) << "a registry failure is told apart from a malformed script";
    EXPECT_EQ(reg_.Text(), before) << "not even the NoRemove key is left behind";

    ASSERT_EQ(Run(true), S_OK) << "the registry itself is sound";
}

// A registry call that fails part-way through a script takes back what the script wrote before it: the
// file stays byte for byte as it was, in registering and in unregistering alike.
TEST_F(Registrar, AScriptFailingPartWayWritesNothing) {
    // First and its value are written before the value named Fails, so there is something to undo.
    // Third follows the failure and is never reached.
    constexpr const char* script = R"(HKCU { NoRemove Software {
    First = s 'before the failure' { val One = d '1' }
    Second { val Fails = s 'x' }
    Third = s 'never reached'
} })";
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "Kept", "yes"), ERROR_SUCCESS);
    // Clears gFailingValue however the test ends, so an ASSERT that returns early cannot leave
    // later tests failing on Fails.
    struct Restore {
        ~Restore() { gFailingValue = nullptr; }
    } restore;
    for (bool doRegister : {true, false}) {
        SCOPED_TRACE(doRegister ? "register" : "unregister");
        // For unregistering, the script is first registered with no failure, so there are values
        // to delete, Fails among them.
        if (!doRegister) {
            gFailingValue = nullptr;
            ASSERT_EQ(RegistrarRun(script, {}, true), S_OK);
        }
        const std::string before = reg_.Text();
        gFailingValue = "Fails";
        std::string problem;
        // The wrapped call's ERROR_KEY_DELETED comes back as its own HRESULT, not as
        // DISP_E_EXCEPTION.
        EXPECT_EQ(RegistrarRun(script, {}, doRegister, &problem), HRESULT_FROM_WIN32(ERROR_KEY_DELETED));
        EXPECT_NE(problem.find("ERROR_KEY_DELETED"), std::string::npos) << problem;
        EXPECT_EQ(reg_.Text(), before);
    }
    gFailingValue = nullptr;
    // With the failure off, the registration left by the unregister pass is removed.
    EXPECT_EQ(RegistrarRun(script, {}, false), S_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\First"));
}

TEST_F(Registrar, RegistryFailureIsReported) {
    // The registry file is overwritten with text that is not a registry. Registering must report
    // ERROR_REGISTRY_CORRUPT and leave that text untouched.
    reg_.Write("not a registry\n");
    EXPECT_EQ(Run(true), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(reg_.Text(), "not a registry\n");
}

} // namespace

namespace {

// Known registry failures get their symbolic name and an explanation in parentheses. E_POINTER
// gets a name only, and an unknown code comes out as 0x and eight hex digits. ERROR_ACCESS_DENIED
// converted to an HRESULT equals E_ACCESSDENIED, so it is named that way.
TEST(RegistryFailures, AreNamedAndExplained) {
    const struct {
        HRESULT hr;
        const char* text;
    } cases[] = {
        {HRESULT_FROM_WIN32(ERROR_KEY_DELETED),
         "ERROR_KEY_DELETED (the key was deleted by another program while being written)"},
        {HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT), "ERROR_REGISTRY_CORRUPT (the registry file or its lock "
                                                     "file is damaged or is not a regular file; it is "
                                                     "left as it is)"},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
         "ERROR_PATH_NOT_FOUND (the registry file's name leads nowhere "
         "(a symbolic link to a file or a folder that does not exist); nothing "
         "was written)"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
         "E_ACCESSDENIED (access denied: a file, a folder or a registry key may not be changed)"},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT),
         "ERROR_WRITE_FAULT (the registry file could not be written; is the disk full?)"},
        {HRESULT_FROM_WIN32(ERROR_BUSY),
         "ERROR_BUSY (the registry file or its lock file kept being removed or "
         "replaced by another program while the change was being made; the "
         "registry was not changed)"},
        {HRESULT_FROM_WIN32(ERROR_CANCELLED), "ERROR_CANCELLED (cancelled; the registry was not changed)"},
        {HRESULT_FROM_WIN32(ERROR_LOCK_FAILED),
         "ERROR_LOCK_FAILED (the registry's lock file could not be locked (does its file system have no file "
         "locks?); the registry was not changed)"},
        {HRESULT_FROM_WIN32(ERROR_REGISTRY_QUOTA_LIMIT),
         "ERROR_REGISTRY_QUOTA_LIMIT (the registry file would grow past its limit of 64 MiB; the "
         "registry was not changed)"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND (no such key, value or file)"},
        {DISP_E_EXCEPTION,
         "DISP_E_EXCEPTION (an exception occurred; from a registration: its script is malformed)"},
        {E_POINTER, "E_POINTER"},
        {MakeHResult(0x80001234u), "0x80001234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HResultText(c.hr), c.text);
    }
}

} // namespace
