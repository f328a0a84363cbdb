/*
 * Tests GetModuleFileNameOf, which maps an address to the path of the loaded module that holds it,
 * and SplitPath, which splits a path into directory, name and extension. Addresses are taken from
 * the test program, from libc, from a probe module opened with dlopen, and from the stack and
 * heap, which belong to no module. Loading the probe by a relative name runs in a child process,
 * so that the module is not already loaded under its absolute path.
 */
#include "platform/win32/module_path.h"

#include <gtest/gtest.h>

#include "tests/platform/win32/case_name.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <memory>
#include <unistd.h>

namespace {

std::string Executable() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length bounds the string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // On failure this returns "", which FindsExecutable would then compare against.
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Its address lies in the test executable, so it must map to the same path as /proc/self/exe.
void FunctionInTestProgram() {}

TEST(GetModuleFileNameOf, FindsExecutable) {
    EXPECT_EQ(Executable(), GetModuleFileNameOf(reinterpret_cast<const void*>(&FunctionInTestProgram)));
}

TEST(GetModuleFileNameOf, FindsSharedLibrary) {
    // gnu_get_libc_version lives in libc, so its address must map to an absolute path naming libc.
    std::string libc = GetModuleFileNameOf(reinterpret_cast<const void*>(&gnu_get_libc_version));
    ASSERT_FALSE(libc.empty());
    EXPECT_EQ('/', libc[0]);
    EXPECT_NE(std::string::npos, libc.find("libc")) << libc;
}

TEST(GetModuleFileNameOf, EmptyForAddressOutsideModules) {
    int onStack = 0;
    auto onHeap = std::make_unique<int>(0);
    EXPECT_EQ("", GetModuleFileNameOf(nullptr));
    EXPECT_EQ("", GetModuleFileNameOf(&onStack));
    EXPECT_EQ("", GetModuleFileNameOf(onHeap.get()));
}

TEST(GetModuleFileNameOf, GivesLoadedModulePath) {
    void* module = dlopen(ZT_WIN32_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    void* function = dlsym(module, "ZtProbeFunction");
    ASSERT_NE(nullptr, function);
    // The path found must be exactly the one given to dlopen.
    EXPECT_EQ(std::string(ZT_WIN32_PROBE_MODULE), GetModuleFileNameOf(function));
    dlclose(module);
}

// Loads the probe module by a relative name and exits 0 when its path comes back absolute and real.
void LoadProbeRelativelyAndExit() {
    std::string path = ZT_WIN32_PROBE_MODULE;
    std::string dir = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);
    if (chdir(dir.c_str()) != 0) {
        // _Exit ends the child at once, without running exit handlers or test teardown; code 2
        // means the directory could not be entered, and 1 that the check failed.
        std::_Exit(2);
    }
    void* module = dlopen(("./" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = module != nullptr ? dlsym(module, "ZtProbeFunction") : nullptr;
    std::string found = function != nullptr ? GetModuleFileNameOf(function) : "";
    std::string fname;
    SplitPath(found, nullptr, nullptr, &fname, nullptr);
    // The name must come back absolute, carry the probe's name before its extension, and exist on
    // disk.
    bool ok =
        !found.empty() && found[0] == '/' && fname == "ZtProbe_Module" && access(found.c_str(), F_OK) == 0;
    std::_Exit(ok ? 0 : 1);
}

TEST(GetModuleFileNameOf, AnchorsModuleLoadedByRelativeName) {
    // In a fresh child, so that the module is not loaded under its absolute name already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadProbeRelativelyAndExit(), ::testing::ExitedWithCode(0), "");
}

struct SplitCase {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
};

class SplitPathCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathCases, SplitsAsRuntimeDoes) {
    const SplitCase& c = GetParam();
    // The outputs start filled with junk so that each case proves SplitPath overwrites them,
    // including clearing the drive.
    std::string drive = "X:", dir = "junk", fname = "junk", ext = "junk";
    SplitPath(c.path, &drive, &dir, &fname, &ext);
    EXPECT_EQ("", drive);
    EXPECT_EQ(c.dir, dir);
    EXPECT_EQ(c.fname, fname);
    EXPECT_EQ(c.ext, ext);
    // The three parts must rejoin into the original path, so no character is lost or doubled.
    EXPECT_EQ(std::string(c.path), dir + fname + ext);
}

// Only the last dot after the last slash starts the extension: "archive.tar.gz" gives
// "archive.tar" and ".gz", while "/a.b/name" has none. A leading dot makes the whole name an
// extension, as in ".hidden".
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathCases,
    ::testing::Values(SplitCase{"/s/K73003_Orvo3_MSlow.so", "/s/", "K73003_Orvo3_MSlow", ".so"},
                      SplitCase{"archive.tar.gz", "", "archive.tar", ".gz"},
                      SplitCase{"/a.b/name", "/a.b/", "name", ""}, SplitCase{"/a/b/", "/a/b/", "", ""},
                      SplitCase{"/home/u/.hidden", "/home/u/", "", ".hidden"},
                      SplitCase{"name.", "", "name", "."}, SplitCase{"", "", "", ""},
                      SplitCase{"/", "/", "", ""}, SplitCase{"a//b.c", "a//", "b", ".c"},
                      // A backslash is an ordinary character of a name here.
                      SplitCase{"C:\\x\\y.z", "", "C:\\x\\y", ".z"}),
    [](const auto& info) { return CaseName(info.index, info.param.path); });

// Any output may be null; here only the name is asked for, and the call must not touch the others.
TEST(SplitPath, AcceptsNullOutputs) {
    std::string fname;
    SplitPath("/a/b.c", nullptr, nullptr, &fname, nullptr);
    EXPECT_EQ("b", fname);
}

} // namespace
