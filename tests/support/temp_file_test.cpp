/*
 * Tests utils::TempFile, a temporary file under GetTempFolder. Create makes the file, presized
 * when asked, with the position at zero, and Write, Read, Flush and 64-bit Seek work while it is
 * open. Close keeps the file on disk, and the destructor deletes it unless another file has taken
 * its name. Creating a file also purges stale files with the same name prefix that no open
 * TempFile holds, and PurgeTempFiles does the same on demand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/temp_files.h"
#include "support/string_util.h"
#include "support/temp_file.h"
#include "xml_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFile, CreatesEmptyOrPresizedFilesAtPositionZero) {
    utils::TempFile empty;
    ASSERT_TRUE(empty.Create(0));
    EXPECT_EQ(fs::file_size(empty.Name()), 0u);
    // A zero offset from Current reports the position without moving it.
    EXPECT_EQ(empty.Seek(0, utils::TempFile::Current), 0);
    // The name must start with the prefix that purging looks for and must lie under the temp
    // folder.
    EXPECT_EQ(fs::path(empty.Name()).filename().string().rfind("zel", 0), 0u);
    EXPECT_EQ(empty.Name().rfind(GetTempFolder(), 0), 0u);

    utils::TempFile sized;
    ASSERT_TRUE(sized.Create(4096));
    EXPECT_EQ(fs::file_size(sized.Name()), 4096u);
    EXPECT_EQ(sized.Seek(0, utils::TempFile::Current), 0);
    // Seeking to End reports the presized length, which shows the file really is 4096 bytes long
    // and not just reserved.
    EXPECT_EQ(sized.Seek(0, utils::TempFile::End), 4096);

    utils::TempFile negative;
    EXPECT_FALSE(negative.Create(-1));
}

TEST(TempFile, WritesReadsAndSeeksIn64Bits) {
    utils::TempFile file;
    ASSERT_TRUE(file.Create(0));
    const int32_t rows[3] = {7, -1, 123456};
    ASSERT_TRUE(file.Write(rows, sizeof rows));
    ASSERT_TRUE(file.Flush());
    // Seek answers the new absolute position. Skipping the first int32 puts the next read on -1.
    EXPECT_EQ(file.Seek(4, utils::TempFile::Begin), 4);
    int32_t value = 0;
    ASSERT_TRUE(file.Read(&value, sizeof value));
    EXPECT_EQ(value, -1);
    // The three int32 values make a 12-byte file, so -4 from End lands on 8.
    EXPECT_EQ(file.Seek(-4, utils::TempFile::End), 8);
    EXPECT_EQ(file.Seek(0, utils::TempFile::Begin), 0);
    // A target before the start is refused with -1.
    EXPECT_EQ(file.Seek(-10, utils::TempFile::Begin), -1);
    // Beyond 4 GiB: the position does not wrap at 32 bits.
    EXPECT_EQ(file.Seek(int64_t{5} << 30, utils::TempFile::Begin), int64_t{5} << 30);
    // Reading past the end is no success.
    EXPECT_FALSE(file.Read(&value, sizeof value));
}

TEST(TempFile, TheNameIsTheWidenedPath) {
    utils::TempFile file;
    EXPECT_EQ(file.GetName(), L"");
    ASSERT_TRUE(file.Create(0));
    // GetName is the wide form of Name, made with StringUtil::ToWide, and it is empty before
    // Create.
    EXPECT_EQ(file.GetName(), StringUtil().ToWide(file.Name()));
    EXPECT_FALSE(file.GetName().empty());
}

TEST(TempFile, CloseKeepsTheFileAndTheDestructorDeletesIt) {
    std::string name;
    {
        utils::TempFile file;
        ASSERT_TRUE(file.Create(16));
        name = file.Name();
        // Closing keeps the file on disk, but Write then fails and Seek answers -1 until the
        // object is destroyed.
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(fs::exists(name));
        EXPECT_FALSE(file.Write("x", 1));
        EXPECT_EQ(file.Seek(0, utils::TempFile::Begin), -1);
    }
    EXPECT_FALSE(fs::exists(name));
    {
        utils::TempFile open;
        ASSERT_TRUE(open.Create(0));
        name = open.Name();
    }
    EXPECT_FALSE(fs::exists(name));
}

TEST(TempFile, TheDestructorLeavesAFileThatTookTheNameAlone) {
    std::string name;
    {
        utils::TempFile file;
        ASSERT_TRUE(file.Create(0));
        name = file.Name();
        file.Close();
        // Moved aside rather than removed, so that the new file cannot reuse its inode.
        fs::rename(name, name + ".aside");
        // A different file now sits at the old name, and the destructor must tell it apart from
        // its own and leave it in place.
        ztest::WriteText(name, "someone else's");
    }
    EXPECT_TRUE(fs::exists(name));
    // The test removes both files itself, since the destructor left the one at the name.
    fs::remove(name);
    fs::remove(name + ".aside");
}

TEST(TempFile, APurgeRemovesStaleFilesButNoOpenOne) {
    utils::TempFile first;
    ASSERT_TRUE(first.Create(0));
    // One file carries the prefix but no TempFile owns it, as a crash would leave it. The other
    // lacks the prefix and must never be touched.
    std::string stale = GetTempFolder() + "zelStale";
    std::string foreign = GetTempFolder() + "other";
    ztest::WriteText(stale, "left by a crash");
    ztest::WriteText(foreign, "not ours");

    utils::TempFile second;
    // Creating the second file runs the purge. It removes the stale prefixed file but keeps the
    // open first file and the unprefixed one.
    ASSERT_TRUE(second.Create(0));
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_TRUE(fs::exists(first.Name()));
    EXPECT_TRUE(fs::exists(second.Name()));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(foreign));

    // Closed, the first file is no longer protected.
    first.Close();
    // The object first still exists, but once it is closed its file is no longer held, so an
    // explicit purge deletes it.
    utils::PurgeTempFiles();
    EXPECT_FALSE(fs::exists(first.Name()));
    EXPECT_TRUE(fs::exists(second.Name()));
    fs::remove(foreign);
}

TEST(TempFile, AFileThatCannotBePresizedFailsAndIsStillDeleted) {
    std::string name;
    {
        utils::TempFile file;
        // Presizing to 2^60 bytes fails, yet the name is already set and the file exists, so the
        // destructor still has a file to delete.
        EXPECT_FALSE(file.Create(int64_t{1} << 60)); // no disk holds an exbibyte
        name = file.Name();
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_FALSE(fs::exists(name));
}

TEST(TempFile, ReportsTheFreeSpaceOfTheTemporaryDisk) {
    // A temp folder that tests can write to reports some free space.
    EXPECT_GT(utils::GetTempFreeSpace(), 0u);
}

} // namespace
