// What the user is told when the placement tables have no room: the folder, and the space needed or the
// limit passed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "construction/insufficient_disk_space_error.h"
#include "platform/registry/registry.h"
#include "platform/win32/temp_files.h"
#include "tests/common/child_process.h"

namespace {

TEST(PlacementMessage, NamesTheFolderAndTheSpaceNeeded) {
    std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    // pop_back needs the non-empty check above; the expected messages name the folder without its
    // last character.
    folder.pop_back();
    const std::string noRoom = "not enough free space in " + folder + " for the placement tables";
    // Sizes round up to whole megabytes: 1 byte and exactly 1 MiB both read 1 MB, and one byte
    // more reads 2 MB. ENOSPC gives the same text as the size message, EDQUOT with size 0 drops
    // the size part, and other errors quote strerror.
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
            // PlacementFileError reads errno, so errno is set just before each call.
            errno = c.error;
            const InsufficientDiskSpaceError e = PlacementFileError(c.bytes);
            EXPECT_EQ(std::string(e.what()), c.expected);
            // Each errno listed here, including a plain I/O error, maps to E_OUTOFMEMORY.
            EXPECT_EQ(e.Result(), E_OUTOFMEMORY);
        }
    }
}

// A file too large says which limit it passed, the process's (ulimit -f) or its file system's, and is
// answered as such, not as a lack of memory. The limit is set in a child, which it alone then binds.
TEST(PlacementMessage, AFileTooLargeSaysWhichLimitItPassed) {
    std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    folder.pop_back();
    const std::string cannot = "the placement tables cannot be kept in " + folder + ": file too large";
    // At 1 MiB, the first case's 2 MiB is above the limit and the third case's 512 KiB is below
    // it, which picks the file-system wording.
    constexpr uint64_t kLimit = uint64_t{1} << 20;
    const struct {
        uint64_t bytes;
        std::string expected;
    } cases[] = {
        {2 * kLimit, cannot + ": raise the limit on the size of files (ulimit -f)"},
        {0, cannot + ": raise the limit on the size of files (ulimit -f)"}, // a size not known
        {kLimit / 2, cannot + " for its file system: set TMPDIR to a folder on another file system"},
    };
    // The child's exit code is the result: 0 when every case matched, 100 when the limit could not
    // be set, and i + 1 when case i failed.
    const int failed = RunInChild([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered, and the hard limit read above is passed back unchanged,
        // so no privilege is needed for setrlimit.
        limit.rlim_cur = kLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 100;
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            // errno is reset before each case because the error is derived from it.
            errno = EFBIG;
            const InsufficientDiskSpaceError e = PlacementFileError(cases[i].bytes);
            if (e.what() != cases[i].expected || e.Result() != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
                std::fprintf(stderr, "%s\n", e.what());
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    });
    // Only codes 1 to n index a case; 100 and any other code report a generic child failure.
    EXPECT_EQ(failed, 0) << (failed > 0 && failed <= static_cast<int>(std::size(cases))
                                 ? "expected: " + cases[failed - 1].expected
                                 : std::string("the child failed"));
}

TEST(PlacementMessage, AFolderThatCannotBeUsedIsNamedWithWhatToDo) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    // The expected path adds a per-user subfolder, named by the effective user id, under TMPDIR.
    setenv("TMPDIR", "/nonexistent/zelto-test", 1);
    const std::string expected =
        "the temporary folder /nonexistent/zelto-test/zelto-" + std::to_string(::geteuid()) +
        " cannot be used for the placement tables: set TMPDIR to a folder of yours with "
        "free space";
    EXPECT_EQ(PlacementSpaceMessage(1 << 20), expected);
    errno = ENOSPC;
    // The file error gives the same folder advice as the size message, whatever the size or errno.
    EXPECT_EQ(std::string(PlacementFileError().what()), expected);
    // EXPECT failures do not return, so TMPDIR is always restored here, or unset again if it had
    // no value.
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

} // namespace
