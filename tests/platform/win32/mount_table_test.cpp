// The list of mounts as this process sees it: every mount with its device and its name, spaces and tabs
// in names written as the system escapes them, and the user a FUSE file system was mounted for.
#include "platform/win32/mount_table.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/file_system.h"

namespace {

TEST(MountTable, FuseFileSystemsNameTheUserTheyWereMountedFor) {
    const struct {
        const char* type;
        const char* options;
        long long user;
    } cases[] = {
        {"fuse.sshfs", "rw,user_id=1000,group_id=1000,allow_other", 1000},
        {"fuse", "rw,user_id=0,group_id=0", 0},
        {"fuseblk", "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096", 0},
        {"fuse.bindfs", "rw,group_id=5,user_id=4294967294", 4294967294LL},
        {"fuse.x", "rw,group_id=1000", -1},          // no user named
        {"fuse.x", "rw,user_id=12a,group_id=1", -1}, // not a number
        {"fuse.x", "rw,user_id=4294967295", -1},     // no uid
        {"ext4", "rw,user_id=1000", -1},             // not FUSE, whatever its options say
        {"fusectl", "rw,user_id=1000", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        platform::Mount mount;
        mount.type = c.type;
        mount.options = c.options;
        EXPECT_EQ(platform::FuseUserOf(mount), c.user);
    }
}

// /proc is found with its device; a folder whose name holds a space and a tab is named as it is.
TEST(MountTable, MountsAreReadWithTheirDevicesAndNames) {
    std::vector<platform::Mount> mounts;
    ASSERT_TRUE(platform::ReadMounts(&mounts));
    struct stat proc {};
    ASSERT_EQ(::stat("/proc", &proc), 0);
    bool found = false;
    for (const platform::Mount& mount : mounts) {
        found = found || (mount.point == "/proc" && mount.device == proc.st_dev && mount.type == "proc");
    }
    EXPECT_TRUE(found);

    char pattern[] = "/tmp/zt_mounts_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/a b\tc";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const int result = RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("zt", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return kNoPrivateMounts;
        }
        std::vector<platform::Mount> seen;
        struct stat mounted {};
        if (!platform::ReadMounts(&seen) || ::stat(folder.c_str(), &mounted) != 0) {
            return 1;
        }
        for (const platform::Mount& mount : seen) {
            if (mount.point == folder) {
                return mount.device == mounted.st_dev && mount.type == "tmpfs" ? 0 : 2;
            }
        }
        return 3;
    });
    std::filesystem::remove_all(pattern);
    if (result == kNoPrivateMounts) {
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    }
    EXPECT_EQ(result, 0) << "1: not read, 2: another device or type, 3: not found by its name";
}

} // namespace
