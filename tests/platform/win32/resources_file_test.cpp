// Module files are named from outside (a host reads the version of any module it is given): a pipe, a
// device or a folder is refused at once, never read.
#include "platform/win32/resources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/common/child_process.h"

namespace {

TEST(ModuleResources, PipesDevicesAndFoldersAreNotRead) {
    char folder[] = "/tmp/zt_resources_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/module.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string(folder)}) {
        const int result = RunInChild(
            [&] {
                std::string block = "stale";
                VersionEntries entries;
                return !ReadModuleResourceBlock(path, &block) && !GetFileVersionInfo(path, &entries) ? 0 : 1;
            },
            20);
        EXPECT_EQ(result, 0) << path << (result == 142 ? ": blocked" : "");
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

} // namespace
