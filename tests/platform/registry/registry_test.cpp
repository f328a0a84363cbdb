#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/win32/process_hooks.h"
#include "tests/common/access_control.h"
#include "tests/common/child_process.h"
#include "tests/common/file_system.h"
#include "tests/common/folder_names.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

constexpr const char* kStyleKey = "SOFTWARE\\Zelto Technologies\\030625\\STY040419";

// Runs body in a child process; its exit code (0 = success). The child is ended after a generous
// time, so a hang shows as a failure (255).
int InChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

HKEY Create(HKEY root, const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    return k;
}

LSTATUS SetString(HKEY k, const char* name, const std::string& text) {
    return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LSTATUS SetDword(HKEY k, const char* name, DWORD v) {
    return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// The whole value: type and bytes.
LSTATUS Query(HKEY root, const char* path, const char* name, DWORD* type, std::vector<BYTE>* data) {
    HKEY k = nullptr;
    LSTATUS st = RegOpenKeyExA(root, path, 0, KEY_READ, &k);
    if (st != ERROR_SUCCESS) {
        return st;
    }
    DWORD size = 0;
    st = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
    if (st == ERROR_SUCCESS) {
        data->assign(size, 0xCC);
        st = RegQueryValueExA(k, name, nullptr, type, data->data(), &size);
    }
    RegCloseKey(k);
    return st;
}

std::string QueryString(HKEY root, const char* path, const char* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (Query(root, path, name, &type, &data) != ERROR_SUCCESS || type != REG_SZ || data.empty()) {
        return "<missing>";
    }
    return std::string(data.begin(), data.end() - 1);
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class Registry : public ::testing::Test {
protected:
    TempRegistry reg_;
};

TEST_F(Registry, TypedValuesFollowTheWin32SizeRules) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, kStyleKey);
    const BYTE binary[] = {1, 2, 3, 0, 5};
    ASSERT_EQ(SetString(k, nullptr, "default text"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, "SoundEffectsDisable", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "Blob", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    // A string given without its terminator is stored with one.
    ASSERT_EQ(RegSetValueExA(k, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);

    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {"", REG_SZ, {'d', 'e', 'f', 'a', 'u', 'l', 't', ' ', 't', 'e', 'x', 't', 0}},
        {"SoundEffectsDisable", REG_DWORD, {1, 0, 0, 0}},
        {"Blob", REG_BINARY, {1, 2, 3, 0, 5}},
        {"NoNul", REG_SZ, {'a', 'b', 'c', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.bytes.size());

        std::vector<BYTE> small(c.bytes.size() - 1, 0xCC);
        size = static_cast<DWORD>(small.size());
        EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
        EXPECT_EQ(size, c.bytes.size());

        std::vector<BYTE> big(c.bytes.size() + 4, 0xCC);
        size = static_cast<DWORD>(big.size());
        EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, big.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.bytes.size());
        EXPECT_EQ(std::vector<BYTE>(big.begin(), big.begin() + size), c.bytes);
        EXPECT_EQ(big[size], 0xCC) << "nothing written past the value";
    }
    DWORD size = 4;
    BYTE buf[4];
    EXPECT_EQ(RegQueryValueExA(k, "Missing", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(Registry, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, kStyleKey);
    ASSERT_EQ(SetDword(k, "SoundEffectsDisable", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, "SOUNDEFFECTSDISABLE", 2), ERROR_SUCCESS);
    RegCloseKey(k);

    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\ZELTO TECHNOLOGIES\\030625\\sty040419", 0,
                            KEY_READ, &again),
              ERROR_SUCCESS);
    char name[64];
    DWORD cch = sizeof name, type = 0, value = 0, size = 4;
    ASSERT_EQ(RegEnumValueA(again, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "SoundEffectsDisable");
    EXPECT_EQ(cch, std::strlen("SoundEffectsDisable"));
    EXPECT_EQ(value, 2u);
    RegCloseKey(again);

    HKEY created = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\zelto technologies", 0, nullptr, 0, KEY_READ,
                              nullptr, &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(created);
    EXPECT_NE(reg_.Text().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelto Technologies\\030625\\STY040419]"),
              std::string::npos)
        << reg_.Text();
}

TEST_F(Registry, ChangesPersistForOtherProcesses) {
    int rc = InChild([] {
        HKEY k = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStyleKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr) != ERROR_SUCCESS) {
            return 1;
        }
        return SetDword(k, "SoundEffectsDisable", 1) == ERROR_SUCCESS && SetString(k, "Name", "first") == 0
                   ? 0
                   : 2;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, kStyleKey, "Name"), "first");

    // A change by another process after this one has read the file is seen at once.
    ASSERT_EQ(InChild([] {
                  HKEY k = nullptr;
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStyleKey, 0, KEY_ALL_ACCESS, &k);
                  return SetString(k, "Name", "second") == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, kStyleKey, "Name"), "second");

    const std::string text = reg_.Text();
    EXPECT_NE(text.find("\"SoundEffectsDisable\"=dword:00000001\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Name\"=\"second\"\n"), std::string::npos) << text;
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kKeys = 60;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = ::fork();
        if (pid == 0) {
            char c;
            ::close(go[1]);
            if (::read(go[0], &c, 1) != 0) { // released together when the parent closes the pipe
                ::_exit(3);
            }
            for (int i = 0; i < kKeys; ++i) {
                std::string path = "CLSID\\writer" + std::to_string(writer) + "\\key" + std::to_string(i);
                HKEY k = nullptr;
                if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr) != ERROR_SUCCESS ||
                    SetDword(k, "Index", static_cast<DWORD>(i)) != ERROR_SUCCESS) {
                    ::_exit(1);
                }
                RegCloseKey(k);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kKeys; ++i) {
            std::string path = "CLSID\\writer" + std::to_string(writer) + "\\key" + std::to_string(i);
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_EQ(Query(HKEY_CLASSES_ROOT, path.c_str(), "Index", &type, &data), ERROR_SUCCESS) << path;
            ASSERT_EQ(data, (std::vector<BYTE>{static_cast<BYTE>(i), 0, 0, 0}));
        }
    }
    EXPECT_EQ(RegistryProblem(), "");
}

TEST_F(Registry, DamagedFileIsReportedAndNeverOverwritten) {
    const std::string header = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelto Technologies\\030625\\STY040419]\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"stray text", header + "SoundEffectsDisable=1\n"},
        {"unknown hive", "[HKEY_NOWHERE\\SOFTWARE]\n"},
        {"bad dword", header + "\"SoundEffectsDisable\"=dword:1234567890\n"},
        {"unterminated string", header + "\"Name\"=\"abc\n"},
        {"unknown escape", header + "\"Name\"=\"a\\qb\"\n"},
        {"value before any key", "\"Name\"=\"abc\"\n" + header},
        {"empty key name", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Zelto]\n"},
        {"bad hex", header + "\"Blob\"=hex:1,02\n"},
        {"binary junk", std::string("\x7f"
                                    "ELF\0\0\0",
                                    7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg_.Write(c.text);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStyleKey, 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, "Direct", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(reg_.Text(), c.text);
        EXPECT_NE(RegistryProblem().find(reg_.Path()), std::string::npos) << RegistryProblem();
    }
    reg_.Write(header + "\"Name\"=\"ok\"\n");
    EXPECT_EQ(RegistryProblem(), "");
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, kStyleKey, "Name"), "ok");
}

// A key of the given depth below HKEY_CURRENT_USER, as a path and as a file holding it.
std::string DeepPath(size_t depth) {
    std::string path = "K";
    for (size_t i = 1; i < depth; ++i) {
        path += "\\K";
    }
    return path;
}

TEST_F(Registry, KeysBeyondThePlatformLimitsInTheFileAreDamage) {
    const struct {
        const char* what;
        std::string key;
        const char* reason;
    } cases[] = {
        {"513 levels", DeepPath(513), "key nested deeper than 512 levels"},
        {"50000 levels", DeepPath(50000), "key nested deeper than 512 levels"},
        {"a name of 256 characters", "Software\\" + std::string(256, 'n'),
         "key name longer than 255 characters"},
        {"a control character in a name", "Soft\x01ware", "control character in a key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "[HKCU\\Software]\n\"A\"=\"1\"\n[HKCU\\" + c.key + "]\n";
        reg_.Write(text);
        EXPECT_EQ(RegistryProblem(), reg_.Path() + ": line 3: " + c.reason);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Direct", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(reg_.Text(), text);
    }
}

TEST_F(Registry, KeysAtThePlatformLimitsAreKept) {
    const std::string deepest = DeepPath(512);
    const std::string longest = "Software\\" + std::string(255, 'n');
    reg_.Write("[HKCU\\" + deepest + "]\n\"Depth\"=dword:00000200\n");
    EXPECT_EQ(RegistryProblem(), "");
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (deepest + "\\More").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_INVALID_PARAMETER)
        << "no key below the deepest level";
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (longest + "n").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(Create(HKEY_CURRENT_USER, longest.c_str()));

    // What was written reads back from the file whole.
    TempRegistry copy;
    copy.Write(reg_.Text());
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Query(HKEY_CURRENT_USER, deepest.c_str(), "Depth", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{0, 2, 0, 0}));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, longest));
}

TEST_F(Registry, SomethingElseThanAFileInPlaceOfTheRegistryIsReportedAtOnce) {
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "is a pipe, not a regular file"},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; },
         "is a folder, not a file"},
        {"a device", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         "is a device, not a regular file"},
    };
    auto calls = [] {
        HKEY k = nullptr;
        const bool fails =
            !RegistryProblem().empty() &&
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k) == ERROR_REGISTRY_CORRUPT &&
            SetDword(HKEY_CURRENT_USER, "Direct", 1) == ERROR_REGISTRY_CORRUPT;
        return fails ? 0 : 1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRegistry reg;
        ASSERT_TRUE(c.make(reg.Path()));
        // First in a child that is ended if it hangs; then here, where the details can be looked at.
        ASSERT_EQ(InChild(calls), 0);
        EXPECT_EQ(RegistryProblem(), reg.Path() + ": " + c.reason);
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
                  ERROR_REGISTRY_CORRUPT);
        struct stat st {};
        EXPECT_EQ(::lstat(reg.Path().c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "left in place";
        ::unlink(reg.Path().c_str());
        ::rmdir(reg.Path().c_str());
    }
}

// Anything but a regular file in the lock file's place, a link included (the lock file is the
// registry's own), refuses every change as damage naming the lock file and what is there, and is left as
// it is; reading takes no lock and goes on.
TEST_F(Registry, ALockFileThatIsNotARegularFileStopsChangesOnly) {
    const std::string text = "[HKCU\\Software\\Zelto]\n\"Name\"=\"kept\"\n";
    const std::string lockPath = reg_.Path() + ".lock";
    const std::string aside = reg_.Dir() + "/aside";
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* reason;
        mode_t kind;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(lockPath.c_str(), 0600) == 0; }, "is a pipe, not a regular file",
         S_IFIFO},
        {"a folder", [&] { return ::mkdir(lockPath.c_str(), 0700) == 0; }, "is a folder, not a file",
         S_IFDIR},
        {"a socket",
         [&] {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (lockPath.size() >= sizeof address.sun_path) {
                 return false;
             }
             std::memcpy(address.sun_path, lockPath.c_str(), lockPath.size() + 1);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "is a socket, not a regular file", S_IFSOCK},
        {"a link to nothing", [&] { return ::symlink("missing.lock", lockPath.c_str()) == 0; },
         "is a symbolic link, not a regular file", S_IFLNK},
        {"a link to a file",
         [&] {
             std::ofstream(aside) << "";
             return ::symlink("aside", lockPath.c_str()) == 0;
         },
         "is a symbolic link, not a regular file", S_IFLNK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg_.Write(text);
        ASSERT_TRUE(c.make());
        EXPECT_EQ(RegistryProblem(), "") << "the registry can be read";
        EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Zelto", "Name"), "kept");
        // First in a child that is ended if it hangs; then here.
        ASSERT_EQ(InChild([] {
                      return SetDword(HKEY_CURRENT_USER, "Direct", 1) == ERROR_REGISTRY_CORRUPT ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Direct", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegistryChangeProblem(), lockPath + ": " + c.reason);
        EXPECT_EQ(RegistryProblem(), "");
        EXPECT_EQ(reg_.Text(), text) << "nothing written";
        EXPECT_EQ(StatOf(lockPath).st_mode & S_IFMT, c.kind) << "left as it is";
        ::unlink(lockPath.c_str());
        ::rmdir(lockPath.c_str());
        ::unlink(aside.c_str());
    }
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Direct", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegistryChangeProblem(), "");
}

TEST_F(Registry, AHiveIsNeverEmptiedWhole) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Other"));
    const std::string before = reg_.Text();
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        for (HKEY hive : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            EXPECT_EQ(RegDeleteTreeA(hive, empty), ERROR_INVALID_PARAMETER);
            EXPECT_EQ(RegDeleteKeyA(hive, empty), ERROR_INVALID_PARAMETER);
        }
    }
    EXPECT_EQ(reg_.Text(), before);
    // A key below a hive is emptied as before.
    HKEY software = Create(HKEY_CURRENT_USER, "Software");
    EXPECT_EQ(RegDeleteTreeA(software, ""), ERROR_SUCCESS);
    RegCloseKey(software);
    EXPECT_TRUE(RegKeyIsEmpty(HKEY_CURRENT_USER, "Software"));
}

TEST_F(Registry, ATransactionIsWrittenWholeOrNotAtAll) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Other"));
    const std::string before = reg_.Text();
    auto steps = [&](LSTATUS outcome) {
        return RegTransact([&] {
            HKEY k = Create(HKEY_CURRENT_USER, "Software\\Zelto");
            EXPECT_EQ(SetDword(k, "Step", 1), ERROR_SUCCESS);
            RegCloseKey(k);
            EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Other"), ERROR_SUCCESS);
            EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Zelto")) << "seen inside";
            EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Other")) << "seen inside";
            EXPECT_EQ(reg_.Text(), before) << "not in the file yet";
            return outcome;
        });
    };
    EXPECT_EQ(steps(ERROR_KEY_DELETED), ERROR_KEY_DELETED);
    EXPECT_EQ(reg_.Text(), before) << "a failed transaction leaves the file as it was";
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Zelto"));

    EXPECT_EQ(steps(ERROR_SUCCESS), ERROR_SUCCESS);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Zelto"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Other"));
}

// A change that would make the file larger than a registry file may be is refused and leaves the file as
// it was: written, the file would be damage to every later call.
TEST_F(Registry, AChangePastTheSizeOfARegistryFileIsRefused) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Zelto");
    ASSERT_EQ(SetDword(k, "Small", 1), ERROR_SUCCESS);
    const std::string before = reg_.Text();
    // Each byte of binary data takes three characters of the file ("ff,"): 69 MiB.
    const std::vector<BYTE> big(size_t{23} << 20, 0xFF);
    EXPECT_EQ(RegSetValueExA(k, "Big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
              ERROR_REGISTRY_QUOTA_LIMIT);
    RegCloseKey(k);
    const std::string after = reg_.Text();
    EXPECT_TRUE(after == before) << "the file changed, to " << after.size() << " bytes";
    EXPECT_EQ(RegistryProblem(), "");
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Zelto", "Small", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Zelto", "Big", &type, &data), ERROR_FILE_NOT_FOUND);
}

// The descriptor a child writes to while it waits for the registry lock, from its process hooks.
int g_waitingFd = -1;

bool SayWaiting(const char*, int ms, int) {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t ignored = ::write(g_waitingFd, &byte, 1);
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return true;
}

// Another program that writes while a transaction holds the lock waits for it, then writes to the file
// as the transaction left it: nothing is lost and nothing of it is taken into the transaction. The child
// says through its process hooks that it waits; the registry exists, so the body runs once.
TEST_F(Registry, AnotherProgramWritingDuringATransactionLosesNothingAndTakesNothing) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Before", nullptr, "before"), ERROR_SUCCESS);
    int go[2], waiting[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(waiting), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        ::signal(SIGPIPE, SIG_IGN);
        ::close(go[1]);
        ::close(waiting[0]);
        g_waitingFd = waiting[1];
        platform::TheProcessHooks().waitForLock = &SayWaiting;
        char c;
        if (::read(go[0], &c, 1) != 1) {
            ::_exit(3);
        }
        ::_exit(RegWriteString(HKEY_CURRENT_USER, "Software\\Child", nullptr, "child") == ERROR_SUCCESS ? 0
                                                                                                        : 1);
    }
    ::close(go[0]);
    ::close(waiting[1]);
    int runs = 0;
    EXPECT_EQ(RegTransact([&] {
                  EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Parent", nullptr, "parent"),
                            ERROR_SUCCESS);
                  if (++runs == 1) {
                      EXPECT_EQ(::write(go[1], "g", 1), 1);
                      char c = 0;
                      EXPECT_EQ(::read(waiting[0], &c, 1), 1) << "the child does not wait for the lock";
                      int status = 0;
                      EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the child did not wait";
                  }
                  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Child", nullptr), "<missing>");
                  return ERROR_SUCCESS;
              }),
              ERROR_SUCCESS);
    EXPECT_EQ(runs, 1);
    ::close(go[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(waiting[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Parent", nullptr), "parent");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Child", nullptr), "child");
}

// A lock file removed (as people remove "stale" locks) or replaced while a change holds it may be
// another program's lock by then: that program changes the registry meanwhile, and the change starts
// over on the registry as that program left it, so neither change is lost.
TEST_F(Registry, ALockFileRemovedOrReplacedWhileHeldStartsTheChangeOver) {
    const std::string lock = reg_.Path() + ".lock";
    const struct {
        const char* what;
        std::function<void()> lose;
    } cases[] = {
        {"removed", [&] { ::unlink(lock.c_str()); }},
        {"replaced",
         [&] {
             std::ofstream(lock + ".new") << "";
             std::rename((lock + ".new").c_str(), lock.c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg_.Write("[HKCU\\Software]\n");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Start", nullptr, "start"), ERROR_SUCCESS);
        // The other program, made before the change, writes when told to.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t other = ::fork();
        if (other == 0) {
            ::alarm(60);
            char byte;
            ::close(go[1]);
            ::_exit(::read(go[0], &byte, 1) == 1 && RegWriteString(HKEY_CURRENT_USER, "Software\\Other",
                                                                   nullptr, "other") == ERROR_SUCCESS
                        ? 0
                        : 1);
        }
        ::close(go[0]);
        int runs = 0;
        EXPECT_EQ(RegTransact([&] {
                      if (++runs == 1) {
                          c.lose();
                          EXPECT_EQ(::write(go[1], "g", 1), 1);
                          int status = 0;
                          EXPECT_EQ(::waitpid(other, &status, 0), other);
                          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                              << "the other program waited";
                      }
                      return RegWriteString(HKEY_CURRENT_USER, "Software\\Mine", nullptr, "mine");
                  }),
                  ERROR_SUCCESS);
        ::close(go[1]);
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Other", nullptr), "other");
        EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Mine", nullptr), "mine");
        EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Start", nullptr), "start");
    }
}

// The descriptor a child tells through, from its process hooks and its transaction.
int g_tellFd = -1;

void Tell(char what) {
    [[maybe_unused]] const ssize_t ignored = ::write(g_tellFd, &what, 1);
}

// Says 'w' once at the start of every wait for a lock.
bool SayEachWait(const char*, int ms, int waitedMs) {
    if (waitedMs == 0) {
        Tell('w');
    }
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return true;
}

// A lock that was waited for may have been given up with its name meanwhile: another program that holds
// lock file A removes it, makes and locks B in its place, then frees A. The change that waited for A must
// see that A is no longer the lock and wait for B, never read or change the registry under A.
TEST_F(Registry, AChangeThatGetsALockNoLongerNamedWaitsForTheOneThatIs) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Before", nullptr, "before"), ERROR_SUCCESS);
    const std::string lock = reg_.Path() + ".lock";
    const struct stat made = StatOf(lock);
    const int a = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_EQ(::flock(a, LOCK_EX), 0);
    int tell[2];
    ASSERT_EQ(::pipe(tell), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        ::close(a); // the lock goes with every copy of the descriptor
        ::close(tell[0]);
        g_tellFd = tell[1];
        platform::TheProcessHooks().waitForLock = &SayEachWait;
        ::_exit(RegTransact([] {
                    Tell('b'); // the body runs: the change holds the lock
                    return RegWriteString(HKEY_CURRENT_USER, "Software\\Child", nullptr, "child");
                }) == ERROR_SUCCESS
                    ? 0
                    : 1);
    }
    ::close(tell[1]);
    char said = 0;
    ASSERT_EQ(::read(tell[0], &said, 1), 1);
    EXPECT_EQ(said, 'w') << "the child waits for A";
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    const int b = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, made.st_mode & 07777);
    ASSERT_GE(b, 0);
    ASSERT_EQ(::fchmod(b, made.st_mode & 07777), 0);
    ASSERT_EQ(::flock(b, LOCK_EX), 0);
    ::close(a);
    ASSERT_EQ(::read(tell[0], &said, 1), 1);
    EXPECT_EQ(said, 'w') << "the child ran its change under a lock no longer named instead of waiting for B";
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Child", nullptr), "<missing>");
    ::close(b);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(tell[0]);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Child", nullptr), "child");
}

// A change starts over when its lock file is removed or replaced under it, but not for ever: one whose
// lock file is replaced every time it looks gives up with ERROR_BUSY and changes nothing. Here the process
// hooks replace it as each try makes its new registry file, between the two looks.
TEST_F(Registry, ALockFileReplacedAgainAndAgainEndsTheChangeWithoutChangingAnything) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Before", nullptr, "before"), ERROR_SUCCESS);
    const std::string before = reg_.Text();
    EXPECT_EQ(RunInChild([] {
                  static int replaced = 0;
                  platform::TheProcessHooks().makingTemporary = [] {
                      const std::string lock = RegistryFilePath() + ".lock";
                      const std::string other = lock + ".other";
                      const int fd = ::open(other.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                      ::close(fd);
                      std::rename(other.c_str(), lock.c_str());
                      ++replaced;
                  };
                  const LSTATUS st = RegWriteString(HKEY_CURRENT_USER, "Software\\Child", nullptr, "child");
                  return st == ERROR_BUSY && replaced > 1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(reg_.Text(), before);
    EXPECT_EQ(FolderNames(reg_.Dir()), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
}

TEST_F(Registry, DamageIsLocatedByLine) {
    reg_.Write("; comment\n\n[HKCR\\CLSID]\n@=\"x\"\n\"Bad\"=dword:xyz\n");
    EXPECT_NE(RegistryProblem().find("line 5"), std::string::npos) << RegistryProblem();
}

TEST_F(Registry, HandWrittenFileIsRead) {
    reg_.Write("\xEF\xBB\xBF; set by hand\r\n"
               "[HKLM\\SOFTWARE\\Zelto Technologies\\030625\\STY040419]\r\n"
               "  \"SoundEffectsDisable\" = dword:1\r\n"
               "# another comment\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n"
               "@=\"/opt/zelto/K73003_Orvo3_MSlow.so\"\n"
               "\"Raw\"=hex(7):61,00,00\n"
               "\"Blob\"=hex:\n");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Query(HKEY_LOCAL_MACHINE, kStyleKey, "SoundEffectsDisable", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", nullptr),
              "/opt/zelto/K73003_Orvo3_MSlow.so");
    ASSERT_EQ(Query(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", "Raw", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(data, (std::vector<BYTE>{'a', 0, 0}));
    ASSERT_EQ(Query(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", "Blob", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_TRUE(data.empty());
}

TEST_F(Registry, AwkwardTextSurvivesTheFile) {
    const std::string awkward = "say \"hi\"\\ C:\\path\nline two\ttab\x01 end ;#[x]= caf\xC3\xA9";
    const char* keyPath = "Key with 'quotes' and \"doubles\" ] = [\\sub";
    HKEY k = Create(HKEY_CURRENT_USER, keyPath);
    ASSERT_EQ(SetString(k, awkward.c_str(), awkward), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, nullptr, ""), ERROR_SUCCESS);
    const BYTE odd[] = {'a', 0, 'b', 0}; // a string with an inner NUL keeps all its bytes
    ASSERT_EQ(RegSetValueExA(k, "Inner", 0, REG_SZ, odd, sizeof odd), ERROR_SUCCESS);
    const DWORD shortDword = 7;
    ASSERT_EQ(RegSetValueExA(k, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shortDword), 2),
              ERROR_SUCCESS);
    RegCloseKey(k);

    // Read back through a second registry holding a copy of the text, so the file is parsed afresh.
    const std::string text = reg_.Text();
    TempRegistry copy;
    copy.Write(text);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, keyPath, awkward.c_str()), awkward);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, keyPath, nullptr), "");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Query(HKEY_CURRENT_USER, keyPath, "Inner", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, std::vector<BYTE>(odd, odd + 4));
    ASSERT_EQ(Query(HKEY_CURRENT_USER, keyPath, "Short", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, (std::vector<BYTE>{7, 0}));
    EXPECT_EQ(copy.Text(), text) << "reading does not rewrite";
}

TEST_F(Registry, DeletingKeysAndValues) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32");
    ASSERT_EQ(SetString(k, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "threadingmodel"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "ThreadingModel"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_ACCESS_DENIED) << "it has a subkey";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{Y}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "clsid\\{x}"), ERROR_SUCCESS);
    // The open handle now designates a key that is gone.
    EXPECT_EQ(SetString(k, "ThreadingModel", "Both"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

    HKEY parent = Create(HKEY_CLASSES_ROOT, "TypeLib\\{L}");
    Create(HKEY_CLASSES_ROOT, "TypeLib\\{L}\\1.0");
    ASSERT_EQ(SetString(parent, nullptr, "lib"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(parent, nullptr), ERROR_SUCCESS) << "empties the key itself";
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "TypeLib\\{L}", nullptr), "<missing>");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "TypeLib\\{L}"), ERROR_SUCCESS);
    RegCloseKey(parent);
}

TEST_F(Registry, EnumerationAndAccessRights) {
    for (const char* name : {"b", "A", "c"}) {
        RegCloseKey(Create(HKEY_CLASSES_ROOT, (std::string("Enum\\") + name).c_str()));
    }
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Enum", 0, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[8];
    DWORD cch = sizeof name;
    for (DWORD i = 0;
         RegEnumKeyExA(k, i, name, &(cch = sizeof name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    cch = 1;
    EXPECT_EQ(RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    EXPECT_EQ(SetString(k, "x", "y"), ERROR_ACCESS_DENIED) << "opened for reading";
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(k, "d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(k, "missing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(sub, nullptr);
    RegCloseKey(k);
}

// A registry kept elsewhere (a dotfiles folder) and named through a chain of links: a change replaces
// the file the links lead to and the links stay. The lock file lies beside that file, so every name of
// the registry locks the same one.
TEST_F(Registry, AChangeThroughALinkReplacesTheFileItLeadsTo) {
    const std::string dotfiles = reg_.Dir() + "/dotfiles-registry.txt";
    { std::ofstream(dotfiles) << "[HKCU\\Software\\Old]\n\"Kept\"=\"yes\"\n"; }
    ASSERT_EQ(::symlink("dotfiles-registry.txt", (reg_.Dir() + "/hop").c_str()), 0);
    ASSERT_EQ(::symlink((reg_.Dir() + "/hop").c_str(), reg_.Path().c_str()), 0);

    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Old", "Kept"), "yes") << "read through the links";
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Zelto");
    ASSERT_EQ(SetDword(k, "Step", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, "Step", 2), ERROR_SUCCESS);
    RegCloseKey(k);

    EXPECT_TRUE(S_ISLNK(StatOf(reg_.Path()).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(reg_.Dir() + "/hop").st_mode));
    std::ifstream in(dotfiles);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"Step\"=dword:00000002"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"Kept\"=\"yes\""), std::string::npos) << text.str();
    EXPECT_EQ(FolderNames(reg_.Dir()),
              (std::vector<std::string>{"dotfiles-registry.txt", "dotfiles-registry.txt.lock", "hop",
                                        "registry.txt"}));
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Zelto", "Step", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{2, 0, 0, 0}));
}

// A link to a file that does not exist reads as an empty registry; a change is refused, and nothing is
// made where the link points nor beside it.
TEST_F(Registry, ALinkToNothingReadsEmptyAndRefusesChanges) {
    ASSERT_EQ(::symlink("missing/registry.txt", reg_.Path().c_str()), 0);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RegSubKeyNames(HKEY_CURRENT_USER, "").empty());
    EXPECT_EQ(RegistryProblem(), "");

    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Direct", 1), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_PATH_NOT_FOUND);
    bool ran = false;
    EXPECT_EQ(RegTransact([&] {
                  ran = true;
                  return ERROR_SUCCESS;
              }),
              ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(ran);
    EXPECT_EQ(FolderNames(reg_.Dir()), std::vector<std::string>{"registry.txt"});
    char target[64] = {};
    EXPECT_EQ(::readlink(reg_.Path().c_str(), target, sizeof target - 1), 20);
    EXPECT_STREQ(target, "missing/registry.txt");
}

// A registry file its user may not write: read as usual, every change refused with nothing changed, also
// when the folder would let a new file be renamed over it (another user's registry in a shared folder).
TEST(RegistryPermissions, AFileItsUserMayNotWriteIsReadButNotChanged) {
    TempRegistry reg("/tmp");
    const std::string text = "[HKCU\\Software\\Zelto]\n\"Name\"=\"theirs\"\n";
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner; // of the file and of the folder
        mode_t folderMode;
    } cases[] = {
        {"mode 444, the user's own", 0444, UnprivilegedUid(), 0700},
        {"another's, in another's folder everyone may write", 0644, 0, 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner == 0 && ::geteuid() != 0) {
            continue; // only root can make a file of another user's
        }
        reg.Write(text);
        ASSERT_EQ(::chown(reg.Path().c_str(), c.owner, c.owner == 0 ? 0 : UnprivilegedGid()), 0);
        ASSERT_EQ(::chmod(reg.Path().c_str(), c.mode), 0);
        ASSERT_EQ(::chown(reg.Dir().c_str(), c.owner, c.owner == 0 ? 0 : UnprivilegedGid()), 0);
        ASSERT_EQ(::chmod(reg.Dir().c_str(), c.folderMode), 0);
        const int result = RunInChild([] {
            if (!BecomeUnprivileged()) {
                return 1;
            }
            if (QueryString(HKEY_CURRENT_USER, "Software\\Zelto", "Name") != "theirs" ||
                !RegistryProblem().empty()) {
                return 2;
            }
            HKEY k = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelto", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                return 3;
            }
            const bool refused = SetString(k, "Name", "mine") == ERROR_ACCESS_DENIED &&
                                 RegDeleteValueA(k, "Name") == ERROR_ACCESS_DENIED &&
                                 RegDeleteTreeA(HKEY_CURRENT_USER, "Software") == ERROR_ACCESS_DENIED;
            RegCloseKey(k);
            if (!refused) {
                return 4;
            }
            // Refused also when nothing would change, before the change is worked out.
            bool ran = false;
            if (RegTransact([&] {
                    ran = true;
                    return ERROR_SUCCESS;
                }) != ERROR_ACCESS_DENIED ||
                ran) {
                return 5;
            }
            return RegistryChangeProblem() == RegistryFilePath() + ": permission denied" ? 0 : 6;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(reg.Text(), text);
        EXPECT_EQ(FolderNames(reg.Dir()), std::vector<std::string>{"registry.txt"}) << "no lock file made";
        const struct stat st = StatOf(reg.Path());
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        ::unlink(reg.Path().c_str());
    }
}

// A replaced registry file keeps its permission bits, its owner and its group, whoever changes it.
TEST(RegistryPermissions, AChangeKeepsTheFilesPermissionsOwnerAndGroup) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const mode_t umaskWas = ::umask(022);
    for (const mode_t mode : {0600, 0640, 0604, 0660}) {
        SCOPED_TRACE(mode);
        reg.Write("[HKCU\\Software]\n");
        ASSERT_EQ(::chown(reg.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
        ASSERT_EQ(::chmod(reg.Path().c_str(), mode), 0);
        // The user first: the lock file they make is theirs, and this program may use any.
        ASSERT_EQ(RunInChild([] {
                      return BecomeUnprivileged() &&
                                     SetDword(HKEY_CURRENT_USER, "ByTheUser", 1) == ERROR_SUCCESS
                                 ? 0
                                 : 1;
                  }),
                  0);
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "ByThisProgram", 1), ERROR_SUCCESS);
        const struct stat st = StatOf(reg.Path());
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, UnprivilegedUid());
        EXPECT_EQ(st.st_gid, UnprivilegedGid());
        EXPECT_NE(reg.Text().find("\"ByTheUser\"=dword:00000001"), std::string::npos) << reg.Text();
        EXPECT_NE(reg.Text().find("\"ByThisProgram\"=dword:00000001"), std::string::npos) << reg.Text();
    }
    // A new registry file is its user's alone.
    ::unlink(reg.Path().c_str());
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "New", 1), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(reg.Path()).st_mode & 07777, 0600u);
    ::umask(umaskWas);
}

// hex(N): holds the bytes as written, whatever the type: no terminating NUL is added to a string type,
// and the bytes stay the same when a program rewrites the file.
TEST_F(Registry, HexValuesReadBackByteForByte) {
    const struct {
        const char* name;
        const char* data;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"ExpandNoNul", "hex(2):41", REG_EXPAND_SZ, {0x41}},
        {"ExpandNul", "hex(2):41,00", REG_EXPAND_SZ, {0x41, 0}},
        {"ExpandEmpty", "hex(2):", REG_EXPAND_SZ, {}},
        {"MultiUnterminated", "hex(7):61,00,62,00", REG_MULTI_SZ, {'a', 0, 'b', 0}},
        {"Multi", "hex(7):61,00,00", REG_MULTI_SZ, {'a', 0, 0}},
        {"QwordShort", "hex(b):01,02,03", REG_QWORD, {1, 2, 3}},
        {"DwordOdd", "hex(4):01,02,03", REG_DWORD, {1, 2, 3}},
        {"StringInnerNul", "hex(1):61,00,62", REG_SZ, {'a', 0, 'b'}},
        {"StringTwoNuls", "hex(1):61,00,00", REG_SZ, {'a', 0, 0}},
        {"StringNoNul", "hex(1):61", REG_SZ, {'a'}},
        {"Binary", "hex:00,ff", REG_BINARY, {0, 0xFF}},
        {"NoneType", "hex(0):07", REG_NONE, {7}},
        {"Text", "\"a\\x00b\"", REG_SZ, {'a', 0, 'b', 0}},
    };
    std::string text = "[HKCU\\Software\\Raw]\n";
    for (const auto& c : cases) {
        text += std::string("\"") + c.name + "\"=" + c.data + "\n";
    }
    reg_.Write(text);
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(when) + ": " + c.name);
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_EQ(Query(HKEY_CURRENT_USER, "Software\\Raw", c.name, &type, &data), ERROR_SUCCESS);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(data, c.bytes);
        }
    };
    check("as written by hand");
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", nullptr, "x"), ERROR_SUCCESS);
    check("rewritten by a program");
    // Readers of strings take the text up to the first NUL or the end.
    std::string read;
    ASSERT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Raw", "ExpandNoNul", &read), ERROR_SUCCESS);
    EXPECT_EQ(read, "A");
    ASSERT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Raw", "StringInnerNul", &read), ERROR_SUCCESS);
    EXPECT_EQ(read, "a");
}

// The limit of 255 counts characters, not bytes: a name of 255 two-byte characters is a key name, one of
// 256 is not, and a byte that starts no character counts as one.
TEST_F(Registry, KeyNameLimitCountsCharacters) {
    std::string longest, tooLong(256, '\x80');
    for (int i = 0; i < 255; ++i) {
        longest += "\xC3\xA9"; // é
    }
    EXPECT_EQ(RegNameLength(longest), 255u);
    EXPECT_EQ(RegNameLength(tooLong), 256u);
    EXPECT_EQ(RegNameLength("\xF0\x9F\x8E\xAC"
                            "a\xC3"
                            "b"),
              4u);
    const std::string longestPath = "Software\\" + longest;
    RegCloseKey(Create(HKEY_CURRENT_USER, longestPath.c_str()));
    EXPECT_EQ(RegSubKeyNames(HKEY_CURRENT_USER, "Software"), std::vector<std::string>{longest});
    EXPECT_FALSE(RegKeyIsEmpty(HKEY_CURRENT_USER, "Software"));
    HKEY k = nullptr;
    for (const std::string& name : {longest + "\xC3\xA9", tooLong}) {
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\" + name).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_INVALID_PARAMETER);
    }

    // The file written reads back; a name of 256 characters in a file is damage.
    TempRegistry copy;
    copy.Write(reg_.Text());
    EXPECT_EQ(RegistryProblem(), "");
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, longestPath));
    copy.Write("[HKCU\\Software\\" + longest + "\xC3\xA9]\n");
    EXPECT_EQ(RegistryProblem(), copy.Path() + ": line 1: key name longer than 255 characters");
}

// Reading values needs KEY_QUERY_VALUE and listing subkeys KEY_ENUMERATE_SUB_KEYS: a handle opened for
// writing only reads nothing.
TEST_F(Registry, AHandleWithoutReadAccessReadsNothing) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Zelto\\Sub");
    RegCloseKey(k);
    k = Create(HKEY_CURRENT_USER, "Software\\Zelto");
    ASSERT_EQ(SetDword(k, "Value", 7), ERROR_SUCCESS);
    RegCloseKey(k);
    const struct {
        const char* what;
        REGSAM sam;
        bool values;
        bool subkeys;
    } cases[] = {
        {"KEY_WRITE", KEY_WRITE, false, false},
        {"KEY_SET_VALUE", KEY_SET_VALUE, false, false},
        {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY, false, false},
        {"KEY_QUERY_VALUE", KEY_QUERY_VALUE, true, false},
        {"KEY_ENUMERATE_SUB_KEYS", KEY_ENUMERATE_SUB_KEYS, false, true},
        {"KEY_READ", KEY_READ, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelto", 0, c.sam, &k), ERROR_SUCCESS);
        DWORD value = 0xCCCCCCCC, size = 4, type = 0;
        const LSTATUS expected = c.values ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        EXPECT_EQ(RegQueryValueExA(k, "Value", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  expected);
        EXPECT_EQ(value, c.values ? 7u : 0xCCCCCCCCu);
        size = 0;
        EXPECT_EQ(RegQueryValueExA(k, "Value", nullptr, &type, nullptr, &size), expected);
        char name[16];
        DWORD cch = sizeof name;
        size = 4;
        EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  expected);
        cch = sizeof name;
        EXPECT_EQ(RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  c.subkeys ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        RegCloseKey(k);
    }
}

TEST(RegistryLocation, FollowsTheEnvironment) {
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved;
    for (const char* name : {"ZELTO_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("ZELTO_REGISTRY", "/x/reg.txt", 1);
    EXPECT_EQ(RegistryFilePath(), "/x/reg.txt");
    ::unsetenv("ZELTO_REGISTRY");
    EXPECT_EQ(RegistryFilePath(), "/cfg/zelto/registry.txt");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(RegistryFilePath(), "/home/someone/.config/zelto/registry.txt");
    for (const Saved& s : saved) {
        if (s.had) {
            ::setenv(s.name, s.value.c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
}

TEST(RegistryLocation, MissingFileIsAnEmptyRegistryAndTheFirstWriteMakesItsFolder) {
    TempRegistry reg;
    const std::string nested = reg.Dir() + "/a/b/registry.txt";
    ::setenv("ZELTO_REGISTRY", nested.c_str(), 1);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStyleKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryProblem(), "");
    k = Create(HKEY_LOCAL_MACHINE, kStyleKey);
    RegCloseKey(k);
    EXPECT_EQ(::access(nested.c_str(), R_OK), 0);
    for (const char* f : {"/a/b/registry.txt", "/a/b/registry.txt.lock"}) {
        ::unlink((reg.Dir() + f).c_str());
    }
    ::rmdir((reg.Dir() + "/a/b").c_str());
    ::rmdir((reg.Dir() + "/a").c_str());
}

// A change that will be refused makes nothing: no lock file beside a registry that is not a regular
// file, is damaged or is a link to nothing; the reason names the file.
TEST_F(Registry, ARefusedChangeMakesNoLockFile) {
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        LSTATUS status;
        std::string reason;
    } cases[] = {
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         ERROR_REGISTRY_CORRUPT, ": is a pipe, not a regular file"},
        {"a device", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         ERROR_REGISTRY_CORRUPT, ": is a device, not a regular file"},
        {"a link to nothing", [](const std::string& p) { return ::symlink("missing.txt", p.c_str()) == 0; },
         ERROR_PATH_NOT_FOUND, ": a symbolic link to a file that does not exist"},
        {"a damaged file",
         [](const std::string& p) {
             std::ofstream(p) << "[HKCU\\Software\n";
             return true;
         },
         ERROR_REGISTRY_CORRUPT, ": line 1: a [key] line must end with ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRegistry reg;
        ASSERT_TRUE(c.make(reg.Path()));
        ASSERT_EQ(InChild([&] { return SetDword(HKEY_CURRENT_USER, "Direct", 1) == c.status ? 0 : 1; }), 0);
        EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Zelto", nullptr, "x"), c.status);
        EXPECT_EQ(FolderNames(reg.Dir()), std::vector<std::string>{"registry.txt"});
        EXPECT_EQ(RegistryChangeProblem(), reg.Path() + c.reason);
    }
}

// With no registry file, a change that changes nothing (an unregistration of what was never registered)
// makes nothing at all: no folder, no lock file, no registry file.
TEST(RegistryLocation, AChangeThatChangesNothingOnAMissingRegistryMakesNothing) {
    TempRegistry reg;
    const std::string nested = reg.Dir() + "/a/b/registry.txt";
    for (const std::string& name : {reg.Path(), nested}) {
        SCOPED_TRACE(name);
        ::setenv("ZELTO_REGISTRY", name.c_str(), 1);
        EXPECT_EQ(RegTransact([] {
                      const LSTATUS st = RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{X}");
                      return st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st;
                  }),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "Direct"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(FolderNames(reg.Dir()).empty());
    }
    // One that changes something makes them.
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Zelto", nullptr, "x"), ERROR_SUCCESS);
    EXPECT_EQ(FolderNames(reg.Dir() + "/a/b"),
              (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
    ::unlink(nested.c_str());
    ::unlink((nested + ".lock").c_str());
    ::rmdir((reg.Dir() + "/a/b").c_str());
    ::rmdir((reg.Dir() + "/a").c_str());
}

// With no registry file, a change is worked out on an empty registry before the lock is taken; when
// another program makes the file meanwhile, the change is worked out again on that file, and nothing
// the other program wrote is lost.
TEST_F(Registry, AFileMadeMeanwhileByAnotherProgramIsChangedAsItIs) {
    int runs = 0;
    EXPECT_EQ(RegTransact([&] {
                  if (++runs == 1) {
                      reg_.Write("[HKCU\\Software\\Other]\n@=\"other\"\n");
                  }
                  return RegWriteString(HKEY_CURRENT_USER, "Software\\Mine", nullptr, "mine");
              }),
              ERROR_SUCCESS);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Other", nullptr), "other");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Mine", nullptr), "mine");

    // When nobody made it, the first working out is the change.
    TempRegistry fresh;
    runs = 0;
    EXPECT_EQ(RegTransact([&] {
                  ++runs;
                  return RegWriteString(HKEY_CURRENT_USER, "Software\\Mine", nullptr, "mine");
              }),
              ERROR_SUCCESS);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Mine", nullptr), "mine");
}

// Without /proc (a minimal container, a chroot) a registry file, here behind a relative link, is changed
// as anywhere else.
TEST_F(Registry, ChangesWithoutProc) {
    { std::ofstream(reg_.Dir() + "/real.txt") << "[HKCU\\Software\\Zelto]\n\"Name\"=\"before\"\n"; }
    ASSERT_EQ(::symlink("real.txt", reg_.Path().c_str()), 0);
    const int result = RunInChild([] {
        if (const int lost = LoseProc(); lost != 0) {
            return lost;
        }
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelto", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
            return 1;
        }
        const LSTATUS st = SetString(k, "Name", "after");
        RegCloseKey(k);
        if (st != ERROR_SUCCESS) {
            std::fprintf(stderr, "%ld: %s\n", static_cast<long>(st), RegistryChangeProblem().c_str());
            return 2;
        }
        return QueryString(HKEY_CURRENT_USER, "Software\\Zelto", "Name") == "after" ? 0 : 3;
    });
    if (result == kNoPrivateMounts) {
        GTEST_SKIP() << "no mounts of its own for a child here";
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(S_ISLNK(StatOf(reg_.Path()).st_mode));
    EXPECT_EQ(FolderNames(reg_.Dir()),
              (std::vector<std::string>{"real.txt", "real.txt.lock", "registry.txt"}));
}

// A registry named relative to a folder whose absolute name is longer than a path may be is made and
// then changed again.
TEST_F(Registry, ARelativeNameWorksInAFolderDeeperThanAPathMayBe) {
    const int deep = MakeDeepFolder(reg_.Dir(), "deep");
    ASSERT_GE(deep, 0);
    const int result = RunInChild([&] {
        if (::fchdir(deep) != 0) {
            return 1;
        }
        ::setenv("ZELTO_REGISTRY", "registry.txt", 1);
        for (DWORD step = 1; step <= 2; ++step) {
            if (SetDword(HKEY_CURRENT_USER, "Step", step) != ERROR_SUCCESS) {
                std::fprintf(stderr, "step %u: %s\n", step, RegistryChangeProblem().c_str());
                return 2;
            }
        }
        DWORD type = 0;
        std::vector<BYTE> data;
        if (Query(HKEY_CURRENT_USER, "", "Step", &type, &data) != ERROR_SUCCESS ||
            data != std::vector<BYTE>{2, 0, 0, 0}) {
            return 3;
        }
        return FolderNames(".") == std::vector<std::string>{"registry.txt", "registry.txt.lock"} ? 0 : 4;
    });
    ::close(deep);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(RemoveTree(reg_.Dir(), "deep"));
}

// A registry file its user may write in a folder they may not: refused before anything is made, and the
// reason names the folder.
TEST(RegistryPermissions, AFolderTheUserMayNotWriteIsNamedAndGetsNoLockFile) {
    TempRegistry reg("/tmp");
    const std::string text = "[HKCU\\Software\\Zelto]\n\"Name\"=\"theirs\"\n";
    reg.Write(text);
    ASSERT_EQ(::chown(reg.Path().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0644), 0);
    ASSERT_EQ(::chown(reg.Dir().c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 0555), 0);
    const int result = RunInChild([] {
        if (!BecomeUnprivileged()) {
            return 1;
        }
        if (SetDword(HKEY_CURRENT_USER, "Direct", 1) != ERROR_ACCESS_DENIED) {
            return 2;
        }
        const std::string problem = RegistryChangeProblem();
        if (problem != RegistryFilePath() + ": permission denied: its folder may not be written") {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 3;
        }
        return RegistryProblem().empty() ? 0 : 4;
    });
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 0700), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reg.Text(), text);
    EXPECT_EQ(FolderNames(reg.Dir()), std::vector<std::string>{"registry.txt"});
}

// Lock files and other users. The users here are root, nobody (65534) and a second user (65533).
class RegistryLockOwners : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as several users";
        }
    }
    static constexpr uid_t kOwner = 65534;
    static constexpr uid_t kOther = 65533;
    static constexpr gid_t kShared = 65532;
    static int As(uid_t user, const std::function<int()>& body) {
        return RunInChild([&] { return user == 0 || BecomeUser(user, user) ? body() : 100; });
    }
    // As user, a member of the group kShared too.
    static int AsMember(uid_t user, const std::function<int()>& body) {
        return RunInChild([&] {
            const gid_t shared = kShared;
            return ::setgroups(1, &shared) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 ? body() : 100;
        });
    }
    static LSTATUS Change() { return SetDword(HKEY_CURRENT_USER, "Direct", 1); }
    static std::string LockPath() { return RegistryFilePath() + ".lock"; }
};

// In a shared folder with the sticky bit (as /tmp), another user's refused change to a user's registry
// makes no lock file, and the owner's changes go on.
TEST_F(RegistryLockOwners, AnotherUsersRefusedChangeLocksNobodyOut) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 01777), 0);
    reg.Write("[HKCU\\Software]\n");
    ASSERT_EQ(::chown(reg.Path().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0644), 0);
    EXPECT_EQ(As(kOther, [] { return Change() == ERROR_ACCESS_DENIED ? 0 : 1; }), 0);
    EXPECT_EQ(FolderNames(reg.Dir()), std::vector<std::string>{"registry.txt"});
    EXPECT_EQ(As(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
    EXPECT_NE(reg.Text().find("\"Direct\"=dword:00000001"), std::string::npos) << reg.Text();
}

// The lock file lets exactly those use it who may write the registry, whoever makes it and whatever the
// umask: it gets the registry's owner and group, and read and write rights for each who may write the
// registry, none for the others, so a user who may only read the registry (or not even that) cannot hold
// its lock and block every change. A lock file an earlier version made readable by all is mended by its
// owner's next change.
TEST_F(RegistryLockOwners, OnlyThoseWhoMayWriteTheRegistryMayUseItsLockFile) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 0777), 0);
    const struct {
        mode_t registry;
        mode_t lock;
    } cases[] = {{0600, 0600}, {0644, 0600}, {0664, 0660}, {0666, 0666}};
    const mode_t umaskWas = ::umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.registry));
        reg.Write("[HKCU\\Software]\n");
        ASSERT_EQ(::chown(reg.Path().c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(reg.Path().c_str(), c.registry), 0);
        ::unlink(LockPath().c_str());
        EXPECT_EQ(Change(), ERROR_SUCCESS) << "root makes the lock file";
        const struct stat lock = StatOf(LockPath());
        EXPECT_EQ(lock.st_uid, kOwner);
        EXPECT_EQ(lock.st_gid, kOwner);
        EXPECT_EQ(lock.st_mode & 07777, c.lock);
        EXPECT_EQ(As(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
        EXPECT_EQ(StatOf(LockPath()).st_ino, lock.st_ino) << "a lock file with the right rights stays";
        // Another user opens the lock file to hold it only when they may write the registry too.
        const bool writes = (c.registry & S_IWOTH) != 0;
        EXPECT_EQ(As(kOther,
                     [&] {
                         const int fd = ::open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
                         if (fd >= 0) {
                             ::close(fd);
                         }
                         return (fd >= 0) == writes && (Change() == ERROR_SUCCESS) == writes ? 0 : 1;
                     }),
                  0);
    }
    ::umask(umaskWas);
    // An earlier version's lock file, readable by all.
    ASSERT_EQ(::chown(reg.Path().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0600), 0);
    ASSERT_EQ(::chmod(LockPath().c_str(), 0644), 0);
    EXPECT_EQ(As(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
    EXPECT_EQ(StatOf(LockPath()).st_mode & 07777, 0600u);
}

// A folder whose default list gives its new files to another user too: the lock file made there takes
// only the rights the registry's writers need, never the list it got from the folder, so that user, who
// may not write the registry, cannot hold its lock, and the lock file is not found with other rights (and
// replaced) at the next change.
TEST_F(RegistryLockOwners, ALockFileTakesNoListFromItsFolder) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 0755), 0);
    const std::string inherited = acl::Make({{acl::kUserObj, 7},
                                             {acl::kUser, 6, kOther},
                                             {acl::kGroupObj, 0},
                                             {acl::kMask, 6},
                                             {acl::kOther, 0}});
    if (::setxattr(reg.Dir().c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system keeps no lists";
    }
    reg.Write("[HKCU\\Software]\n");
    ASSERT_EQ(::chown(reg.Path().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0600), 0);
    ::removexattr(reg.Path().c_str(), acl::kAttribute); // only its owner may write it
    EXPECT_EQ(As(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
    const struct stat lock = StatOf(LockPath());
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
    EXPECT_EQ(acl::Attribute(LockPath(), acl::kAttribute), "") << "the folder's list is not the lock file's";
    EXPECT_EQ(As(kOther,
                 [] {
                     const int fd = ::open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
                     if (fd >= 0) {
                         ::close(fd);
                     }
                     return fd < 0 ? 0 : 1;
                 }),
              0)
        << "a user who may not write the registry may not open its lock file";
    EXPECT_EQ(As(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
    EXPECT_EQ(StatOf(LockPath()).st_ino, lock.st_ino) << "a lock file with the right rights stays";
}

// A lock file whose rights are not those the registry's writers need (one of another user's that the user
// may not open, or one an earlier version made readable by all, owned by root or by another writer) never
// refuses a writer's change: it is replaced by a new lock file, never changed in place, so the old file
// keeps its owner, its mode and its content under every other name it has. Root's change gives the new
// lock file to the registry's owner, and so hands nobody another user's file.
TEST_F(RegistryLockOwners, ALockFileWithOtherRightsIsReplacedNeverChangedOrRefused) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), kOwner, kOwner), 0);
    const std::string kept = reg.Dir() + "/kept";
    const struct {
        const char* what;
        uid_t lockOwner;
        gid_t lockGroup;
        mode_t lockMode;
        uid_t changer;
    } cases[] = {
        {"another user's, not to be opened", kOther, kOther, 0600, kOwner},
        {"another user's, readable by all", kOther, kOther, 0644, kOwner},
        {"root's, readable by all", 0, 0, 0644, kOwner},
        {"another user's group-shared file linked there, root changes", kOther, kShared, 0660, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg.Write("[HKCU\\Software]\n");
        ASSERT_EQ(::chown(reg.Path().c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(reg.Path().c_str(), 0600), 0);
        ::unlink(kept.c_str());
        ::unlink(LockPath().c_str());
        { std::ofstream(kept) << "someone's"; }
        ASSERT_EQ(::chown(kept.c_str(), c.lockOwner, c.lockGroup), 0);
        ASSERT_EQ(::chmod(kept.c_str(), c.lockMode), 0);
        ASSERT_EQ(::link(kept.c_str(), LockPath().c_str()), 0);
        const struct stat old = StatOf(kept);
        EXPECT_EQ(As(c.changer, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0)
            << RegistryChangeProblem();
        EXPECT_NE(reg.Text().find("\"Direct\"=dword:00000001"), std::string::npos) << reg.Text();
        const struct stat after = StatOf(kept);
        EXPECT_EQ(after.st_uid, old.st_uid);
        EXPECT_EQ(after.st_gid, old.st_gid);
        EXPECT_EQ(after.st_mode, old.st_mode);
        std::ifstream in(kept);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone's");
        const struct stat lock = StatOf(LockPath());
        EXPECT_NE(lock.st_ino, old.st_ino) << "the lock file was replaced";
        EXPECT_EQ(lock.st_uid, kOwner);
        EXPECT_EQ(lock.st_mode & 07777, 0600u);
        EXPECT_EQ(FolderNames(reg.Dir()),
                  (std::vector<std::string>{"kept", "registry.txt", "registry.txt.lock"}));
    }
}

// Root's change to a registry that does not exist yet in a user's folder (sudo keeps the user's home)
// makes nothing the user could not have made: the folders, the registry file and its lock file are the
// user's, who goes on changing the registry. A folder on the way that is already there is left as it
// is, and what root makes in one of root's own stays root's.
TEST_F(RegistryLockOwners, RootMakesARegistryInAUsersFolderAsTheUserWould) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), kOwner, kOwner), 0);
    const std::string config = reg.Dir() + "/config";
    const std::string path = config + "/zelto/registry.txt";
    ::setenv("ZELTO_REGISTRY", path.c_str(), 1);
    EXPECT_EQ(Change(), ERROR_SUCCESS);
    for (const std::string& made : {config, config + "/zelto", path, path + ".lock"}) {
        SCOPED_TRACE(made);
        const struct stat st = StatOf(made);
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(st.st_gid, kOwner);
    }
    EXPECT_EQ(StatOf(path + ".lock").st_mode & 07777, 0600u);
    EXPECT_EQ(As(kOwner, [] { return SetDword(HKEY_CURRENT_USER, "Mine", 1) == ERROR_SUCCESS ? 0 : 1; }), 0);
    std::filesystem::remove_all(config);

    ASSERT_EQ(::mkdir(config.c_str(), 0750), 0);
    ASSERT_EQ(::chmod(config.c_str(), 0750), 0);
    EXPECT_EQ(Change(), ERROR_SUCCESS);
    const struct stat kept = StatOf(config);
    EXPECT_EQ(kept.st_uid, 0u);
    EXPECT_EQ(kept.st_gid, 0u);
    EXPECT_EQ(kept.st_mode & 07777, 0750u);
    for (const std::string& made : {config + "/zelto", path, path + ".lock"}) {
        SCOPED_TRACE(made);
        const struct stat st = StatOf(made);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
    std::filesystem::remove_all(config);
}

// A registry shared after it was made (its owner's lock file 0600, then `chmod g+rw` in a folder of the
// group) takes its new writers: a member of the group changes it, and the lock file then lets the group
// use it, and its first owner's changes go on.
TEST_F(RegistryLockOwners, ARegistrySharedAfterItWasMadeTakesItsNewWriters) {
    TempRegistry reg("/tmp");
    ASSERT_EQ(::chown(reg.Dir().c_str(), kOwner, kShared), 0);
    ASSERT_EQ(::chmod(reg.Dir().c_str(), 02770), 0);
    EXPECT_EQ(AsMember(kOwner, [] { return Change() == ERROR_SUCCESS ? 0 : 1; }), 0);
    EXPECT_EQ(StatOf(LockPath()).st_mode & 07777, 0600u);
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0660), 0);
    EXPECT_EQ(
        AsMember(kOther, [] { return SetDword(HKEY_CURRENT_USER, "Member", 1) == ERROR_SUCCESS ? 0 : 1; }),
        0);
    EXPECT_NE(reg.Text().find("\"Member\"=dword:00000001"), std::string::npos) << reg.Text();
    const struct stat lock = StatOf(LockPath());
    EXPECT_EQ(lock.st_gid, kShared);
    EXPECT_EQ(lock.st_mode & 0070, 0060u) << "the group may use the lock file";
    EXPECT_EQ(
        AsMember(kOwner, [] { return SetDword(HKEY_CURRENT_USER, "Owner", 1) == ERROR_SUCCESS ? 0 : 1; }), 0);
    EXPECT_NE(reg.Text().find("\"Owner\"=dword:00000001"), std::string::npos) << reg.Text();
}

// A change keeps what the user set up on the registry file beyond its permission bits: its access control
// list (the group's bits show its mask, which the owning group must not gain) and its extended
// attributes. The lock file gets the list too, with rights for those who may write the registry only.
TEST(RegistryPermissions, AChangeKeepsTheAccessControlListAndExtendedAttributes) {
    TempRegistry reg;
    reg.Write("[HKCU\\Software]\n");
    ASSERT_EQ(::chmod(reg.Path().c_str(), 0600), 0);
    const std::string list = acl::Make({{acl::kUserObj, 6},
                                        {acl::kUser, 4, 65534},
                                        {acl::kUser, 6, 65533},
                                        {acl::kGroupObj, 0},
                                        {acl::kMask, 6},
                                        {acl::kOther, 0}});
    if (!acl::Give(reg.Path(), list)) {
        GTEST_SKIP() << "this file system keeps no access control lists";
    }
    ASSERT_EQ(::setxattr(reg.Path().c_str(), "user.origin", "dotfiles", 8, 0), 0);
    const mode_t shown = StatOf(reg.Path()).st_mode & 07777;
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "Direct", 1), ERROR_SUCCESS);
    EXPECT_NE(reg.Text().find("\"Direct\"=dword:00000001"), std::string::npos);
    EXPECT_EQ(acl::Attribute(reg.Path(), acl::kAttribute), list);
    EXPECT_EQ(StatOf(reg.Path()).st_mode & 07777, shown);
    EXPECT_EQ(acl::Attribute(reg.Path(), "user.origin"), "dotfiles");
    const std::string lock = reg.Path() + ".lock";
    EXPECT_EQ(acl::Attribute(lock, acl::kAttribute), acl::Make({{acl::kUserObj, 6},
                                                                {acl::kUser, 6, 65533},
                                                                {acl::kGroupObj, 0},
                                                                {acl::kMask, 6},
                                                                {acl::kOther, 0}}));
}

} // namespace
