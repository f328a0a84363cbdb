// What the user is told when the placement tables have no room: the folder, and the space needed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "construction/insufficient_disk_space_error.h"
#include "platform/win32/temp_files.h"

namespace {

TEST(PlacementMessage, NamesTheFolderAndTheSpaceNeeded) {
    std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    folder.pop_back();
    const std::string noRoom = "not enough free space in " + folder + " for the placement tables";
    struct Case {
        uint64_t bytes;
        int error; // errno when the file could not be made
        std::string expected;
    } cases[] = {
        {1, 0, noRoom + ": 1 MB needed"},
        {uint64_t{1} << 20, 0, noRoom + ": 1 MB needed"},
        {(uint64_t{1} << 20) + 1, 0, noRoom + ": 2 MB needed"},
        {uint64_t{366} << 20, 0, noRoom + ": 366 MB needed"},
        {uint64_t{3} << 20, ENOSPC, noRoom + ": 3 MB needed"},
        {0, EDQUOT, noRoom},
        {0, EIO, "the placement tables cannot be kept in " + folder + ": " + std::strerror(EIO)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.error == 0) {
            EXPECT_EQ(PlacementSpaceMessage(c.bytes), c.expected);
        } else {
            errno = c.error;
            EXPECT_EQ(PlacementFileMessage(c.bytes), c.expected);
        }
    }
}

TEST(PlacementMessage, AFolderThatCannotBeUsedIsNamedWithWhatToDo) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", "/nonexistent/zelto-test", 1);
    const std::string expected =
        "the temporary folder /nonexistent/zelto-test/zelto-" + std::to_string(::geteuid()) +
        " cannot be used for the placement tables: set TMPDIR to a folder of yours with "
        "free space";
    EXPECT_EQ(PlacementSpaceMessage(1 << 20), expected);
    errno = ENOSPC;
    EXPECT_EQ(PlacementFileMessage(), expected);
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

} // namespace
