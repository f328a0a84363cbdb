/*
 * Tests ReadRegularFile, OpenRegularFile and OpenRegularFileStream in a fresh mkdtemp folder per
 * test. A file is read whole within a byte limit and refused past it, and anything not a regular
 * file is refused with a reason and, when the system refused, its error number.
 */
#include "platform/win32/regular_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zt_regular_file_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
    }
    // mkdtemp fills the name with letters and digits only, so the single quotes keep it one shell
    // word.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Binary mode keeps any NUL bytes in the content; returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileWithinItsLimit) {
    // The length is given so the embedded NUL is kept: four bytes, exactly the limit.
    const std::string path = Write("a.txt", std::string("ab\0c", 4));
    std::string text;
    platform::OpenProblem problem;
    ASSERT_TRUE(platform::ReadRegularFile(path, 4, &text, &problem)) << problem.reason;
    EXPECT_EQ(std::string("ab\0c", 4), text);
    EXPECT_FALSE(problem);

    // Four bytes against a limit of 3: refused by the check itself, so the error stays 0 and the
    // text is emptied.
    EXPECT_FALSE(platform::ReadRegularFile(path, 3, &text, &problem));
    EXPECT_EQ("", text);
    EXPECT_EQ("larger than 3 bytes", problem.reason);
    EXPECT_EQ(0, problem.error);

    FILE* stream = platform::OpenRegularFileStream(path);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ('a', std::fgetc(stream));
    std::fclose(stream);
}

// None of these may block or be read: each is refused at once with its reason, and with the system's
// error number when the system refused (callers decide on that, never on the text).
TEST_F(RegularFileTest, RefusesWhatIsNotARegularFile) {
    const std::string fifo = dir_ + "/pipe";
    // Opening a FIFO for reading waits for a writer, so this case shows the refusal comes before
    // any blocking open.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string file = Write("a.txt", "a");
    const struct {
        std::string path;
        std::string reason;
        int error;
    } cases[] = {
        {fifo, "is a pipe, not a regular file", 0},
        {dir_, "is a folder, not a file", 0},
        {"/dev/zero", "is a device, not a regular file", 0},
        {dir_ + "/missing", "no such file", ENOENT},
        {"", "no such file", ENOENT},
        {file + "/below", std::strerror(ENOTDIR), ENOTDIR},
    };
    for (const auto& c : cases) {
        platform::OpenProblem problem;
        EXPECT_EQ(-1, platform::OpenRegularFile(c.path, &problem)) << c.path;
        EXPECT_EQ(c.reason, problem.reason) << c.path;
        EXPECT_EQ(c.error, problem.error) << c.path;
        // Seeded so the check below proves a failed read clears the text rather than leaving it.
        std::string text = "stale";
        EXPECT_FALSE(platform::ReadRegularFile(c.path, 1 << 20, &text)) << c.path;
        EXPECT_EQ("", text);
        EXPECT_EQ(nullptr, platform::OpenRegularFileStream(c.path)) << c.path;
    }
}

} // namespace
