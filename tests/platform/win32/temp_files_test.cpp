/*
 * Exercises the temp-file helpers against a private TMPDIR that each test gets fresh.
 * GetTempFolder must return a per-user folder with mode 0700 under TMPDIR, and must refuse a link,
 * a file or a foreign-owned folder in that place. CreateTempFile must make distinct 0600 files
 * that hold an flock lock. PurgeTempFiles must delete only unlocked regular files that carry the
 * prefix. ReserveFileSpace must back a file with real blocks, and GetTempFreeSpace must agree with
 * statvfs. The fixture swaps TMPDIR in SetUp, restores it in TearDown, and tracks descriptors so
 * their locks are released before the tree is removed.
 */
#include "platform/win32/temp_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Points TMPDIR at a private folder for the test and removes everything afterwards.
class TempFilesTest : public ::testing::Test {
protected:
    // Records whether TMPDIR was set so TearDown can either restore the old value or unset it
    // again.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        hadTmpdir_ = old != nullptr;
        if (hadTmpdir_) {
            oldTmpdir_ = old;
        }
        char templ[] = "/tmp/zt_temp_files_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        base_ = templ;
        setenv("TMPDIR", base_.c_str(), 1);
        // The folder is named after the effective uid, so uid 1000 gives base_ + "/zelto-1000/",
        // with a trailing slash as GetTempFolder returns it.
        expectedFolder_ = base_ + "/zelto-" + std::to_string(geteuid()) + "/";
    }
    // Descriptors are closed first, which drops their locks; removal errors are ignored so cleanup
    // cannot fail a test.
    void TearDown() override {
        for (int fd : fds_) {
            close(fd);
        }
        if (hadTmpdir_) {
            setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    // Only successful descriptors are tracked; a failure returns CreateTempFile's negative value
    // unchanged.
    int Create(std::string* path) {
        int fd = CreateTempFile("zel", path);
        if (fd >= 0) {
            fds_.push_back(fd);
        }
        return fd;
    }
    // Untracks the descriptor so TearDown does not close the same number twice after it may have
    // been reused.
    void CloseFd(int fd) {
        close(fd);
        std::erase(fds_, fd);
    }
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // gone.
    static bool Exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
    static void WriteFile(const std::string& path) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    std::string base_;
    std::string expectedFolder_;
    std::vector<int> fds_;
    bool hadTmpdir_ = false;
    std::string oldTmpdir_;
};

// Masking with 07777 drops the file-type bits, so a directory compares directly against 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

TEST_F(TempFilesTest, FolderIsPrivateAndUnderTmpdir) {
    EXPECT_EQ(expectedFolder_, GetTempFolder());
    EXPECT_TRUE(std::filesystem::is_directory(expectedFolder_));
    EXPECT_EQ(0700u, ModeOf(expectedFolder_));
    // Found again, and a trailing slash in TMPDIR changes nothing.
    setenv("TMPDIR", (base_ + "//").c_str(), 1);
    EXPECT_EQ(expectedFolder_, GetTempFolder());
}

// A folder we own but left open to all is still accepted, and its mode is tightened back to 0700.
TEST_F(TempFilesTest, OwnFolderOpenToOthersIsClosedAgain) {
    ASSERT_EQ(0, mkdir(expectedFolder_.c_str(), 0700));
    ASSERT_EQ(0, chmod(expectedFolder_.c_str(), 0777));
    EXPECT_EQ(expectedFolder_, GetTempFolder());
    EXPECT_EQ(0700u, ModeOf(expectedFolder_));
}

// With the folder replaced by a link, every helper must fail: no file is created, the path stays
// untouched, nothing behind the link is purged and free space reads 0.
TEST_F(TempFilesTest, SymbolicLinkInPlaceOfFolderIsRefused) {
    std::string elsewhere = base_ + "/elsewhere";
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    std::string planted = elsewhere + "/zelPlanted";
    WriteFile(planted);
    // Drops the trailing slash so the link takes the folder's own name.
    std::string folder = expectedFolder_.substr(0, expectedFolder_.size() - 1);
    ASSERT_EQ(0, symlink(elsewhere.c_str(), folder.c_str()));

    EXPECT_EQ("", GetTempFolder());
    std::string path = "unchanged";
    EXPECT_EQ(-1, Create(&path));
    EXPECT_EQ("unchanged", path);
    PurgeTempFiles("zel");
    EXPECT_TRUE(Exists(planted));
    EXPECT_EQ(0u, GetTempFreeSpace());
}

TEST_F(TempFilesTest, FileInPlaceOfFolderIsRefused) {
    WriteFile(expectedFolder_.substr(0, expectedFolder_.size() - 1));
    EXPECT_EQ("", GetTempFolder());
}

// Only root can change ownership; a folder owned by another uid is refused and its mode left
// alone.
TEST_F(TempFilesTest, FolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder away";
    }
    ASSERT_EQ(0, mkdir(expectedFolder_.c_str(), 0700));
    ASSERT_EQ(0, chown(expectedFolder_.c_str(), 65534, 65534));
    EXPECT_EQ("", GetTempFolder());
    EXPECT_EQ(0700u, ModeOf(expectedFolder_));
}

TEST_F(TempFilesTest, CreatesUniquePrivateLockedFiles) {
    std::string first;
    std::string second;
    int a = Create(&first);
    int b = Create(&second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        // rfind at position 0 returns 0 only when the path starts with folder plus prefix; the
        // size check requires a unique suffix after it.
        EXPECT_EQ(0, path.rfind(expectedFolder_ + "zel", 0)) << path;
        EXPECT_GT(path.size(), (expectedFolder_ + "zel").size());
        EXPECT_EQ(0600u, ModeOf(path));
        EXPECT_EQ(0u, std::filesystem::file_size(path));
    }
    // Read and write through the descriptor.
    ASSERT_EQ(3, write(a, "abc", 3));
    ASSERT_EQ(0, lseek(a, 0, SEEK_SET));
    char buffer[3] = {};
    ASSERT_EQ(3, read(a, buffer, 3));
    EXPECT_EQ(0, std::string(buffer, 3).compare("abc"));

    // Another open of the same file cannot take the lock while the creator holds it.
    int other = open(first.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    // A second open has its own file description, so a non-blocking exclusive flock fails with
    // EWOULDBLOCK until the creator closes.
    EXPECT_EQ(-1, flock(other, LOCK_EX | LOCK_NB));
    EXPECT_EQ(EWOULDBLOCK, errno);
    CloseFd(a);
    EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    close(other);
}

// A null prefix or one holding a path component is refused before anything is written to path.
TEST_F(TempFilesTest, BadPrefixCreatesNothing) {
    std::string path;
    EXPECT_EQ(-1, CreateTempFile(nullptr, &path));
    EXPECT_EQ(-1, CreateTempFile("../zel", &path));
    EXPECT_TRUE(path.empty());
}

TEST_F(TempFilesTest, PurgeDeletesOnlyOurUnlockedRegularFilesWithPrefix) {
    std::string held;
    std::string closed;
    int heldFd = Create(&held);
    int closedFd = Create(&closed);
    ASSERT_GE(heldFd, 0);
    ASSERT_GE(closedFd, 0);
    // Closing releases the lock, so this file becomes eligible for purging.
    CloseFd(closedFd);

    const std::string& folder = expectedFolder_;
    std::string leftover = folder + "zelLeftover";
    std::string unrelated = folder + "other.txt";
    std::string directory = folder + "zelDirectory";
    std::string outside = base_ + "/outside";
    std::string link = folder + "zelLink";
    WriteFile(leftover);
    WriteFile(unrelated);
    WriteFile(outside);
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700));
    ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));

    PurgeTempFiles("zel");

    // Only the closed file and the plain leftover go; the locked file, other names, directories,
    // links and the link's target stay.
    EXPECT_TRUE(Exists(held));
    EXPECT_FALSE(Exists(closed));
    EXPECT_FALSE(Exists(leftover));
    EXPECT_TRUE(Exists(unrelated));
    EXPECT_TRUE(Exists(directory));
    EXPECT_TRUE(Exists(link));
    EXPECT_TRUE(Exists(outside));

    // Once its descriptor is closed, the file goes with the next purge.
    CloseFd(heldFd);
    PurgeTempFiles("zel");
    EXPECT_FALSE(Exists(held));
}

TEST_F(TempFilesTest, PurgeLeavesFilesOfOtherUsers) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file away";
    }
    ASSERT_EQ(expectedFolder_, GetTempFolder());
    std::string foreign = expectedFolder_ + "zelForeign";
    WriteFile(foreign);
    ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
    PurgeTempFiles("zel");
    EXPECT_TRUE(Exists(foreign));
}

// An empty or null prefix would match every name, so purge must delete nothing.
TEST_F(TempFilesTest, PurgeWithEmptyPrefixDeletesNothing) {
    std::string path;
    int fd = Create(&path);
    ASSERT_GE(fd, 0);
    CloseFd(fd);
    PurgeTempFiles("");
    PurgeTempFiles(nullptr);
    EXPECT_TRUE(Exists(path));
}

TEST_F(TempFilesTest, ReserveGivesRealBlocksAndKeepsPosition) {
    std::string path;
    int fd = Create(&path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ReserveFileSpace(fd, 0));
    ASSERT_TRUE(ReserveFileSpace(fd, 40960));
    struct stat st {};
    ASSERT_EQ(0, fstat(fd, &st));
    EXPECT_EQ(40960, st.st_size);
    // st_blocks counts 512-byte units, so 40960 bytes needs at least 80 blocks; a sparse size
    // change would fail this.
    EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, 40960);
    EXPECT_EQ(0, lseek(fd, 0, SEEK_CUR));
}

TEST_F(TempFilesTest, ReserveFailsCleanlyWhenDiskCannotHoldIt) {
    std::string path;
    int fd = Create(&path);
    ASSERT_GE(fd, 0);
    // An exbibyte fits no disk; the sizes beyond off_t are refused before asking.
    EXPECT_FALSE(ReserveFileSpace(fd, uint64_t{1} << 60));
    EXPECT_FALSE(ReserveFileSpace(fd, UINT64_MAX));
    EXPECT_FALSE(ReserveFileSpace(-1, 4096));
    // The file is still usable.
    EXPECT_TRUE(ReserveFileSpace(fd, 4096));
    EXPECT_EQ(4096u, std::filesystem::file_size(path));
}

TEST_F(TempFilesTest, FreeSpaceIsWhatTheUserMayUse) {
    ASSERT_EQ(expectedFolder_, GetTempFolder());
    struct statvfs disk {};
    ASSERT_EQ(0, statvfs(expectedFolder_.c_str(), &disk));
    uint64_t free = GetTempFreeSpace();
    EXPECT_GT(free, 0u);
    // Other processes write meanwhile: compare to within a gigabyte.
    uint64_t expected = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    uint64_t difference = free > expected ? free - expected : expected - free;
    EXPECT_LT(difference, uint64_t{1} << 30);
}

} // namespace
