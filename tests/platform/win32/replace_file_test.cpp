#include "platform/win32/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/child_process.h"

namespace fs = std::filesystem;

namespace {

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zt_replace_file_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(templ));
        dir_ = templ;
        // The unprivileged user of some checks works in this folder too.
        ASSERT_EQ(0, ::chown(dir_.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
        return st.st_mode;
    }
    // The whole replacement of name by text; "" when it succeeded, else the reason.
    static std::string Replace(const std::string& name, const std::string& text, mode_t newMode = 0666) {
        platform::WriteTarget target;
        platform::OpenProblem problem;
        platform::FileReplacement replacement;
        if (!platform::ResolveWriteTarget(name, &target, &problem) ||
            !replacement.Begin(target, newMode, &problem) || !replacement.Write(text, &problem) ||
            !replacement.Commit(&problem)) {
            return problem.reason.empty() ? "failed without a reason" : problem.reason;
        }
        return "";
    }
    // The names in the folder but the ones given.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    std::string dir_;
};

// The link stays a link and the file it leads to (through a chain, relative or absolute) gets the text.
TEST_F(ReplaceFileTest, WritesThroughLinksToTheFinalTarget) {
    const std::string file = Write("t.xml", "old");
    fs::create_directory(Path("sub"));
    fs::create_symlink("../t.xml", Path("sub/relative"));
    fs::create_symlink(Path("sub/relative"), Path("absolute"));
    for (const std::string& name : {Path("sub/relative"), Path("absolute"), file}) {
        SCOPED_TRACE(name);
        platform::WriteTarget target;
        ASSERT_TRUE(platform::ResolveWriteTarget(name, &target, nullptr));
        EXPECT_TRUE(target.IsRegular());
        EXPECT_EQ(fs::canonical(file).string(), target.path);
        ASSERT_EQ("", Replace(name, "new " + name));
        EXPECT_EQ("new " + name, Read(file));
    }
    EXPECT_TRUE(fs::is_symlink(Path("sub/relative")));
    EXPECT_TRUE(fs::is_symlink(Path("absolute")));
    EXPECT_EQ(3u, Entries()); // t.xml, sub, absolute, and no temporary file left
}

// The new file has the old one's permission bits, whatever the umask; a new name gets the mode asked
// less the umask.
TEST_F(ReplaceFileTest, KeepsPermissionBits) {
    const mode_t umaskWas = ::umask(022);
    for (const mode_t mode : {0600, 0640, 0755, 0666, 0404}) {
        const std::string file = Write("f" + std::to_string(mode), "old", mode);
        ASSERT_EQ("", Replace(file, "new"));
        EXPECT_EQ(mode, Mode(file) & 07777) << std::oct << mode;
        EXPECT_EQ("new", Read(file));
    }
    ASSERT_EQ("", Replace(Path("fresh"), "new", 0666));
    EXPECT_EQ(0644u, Mode(Path("fresh")) & 07777);
    ::umask(umaskWas);
}

TEST_F(ReplaceFileTest, RefusesADanglingLinkAndCreatesNothing) {
    fs::create_symlink(Path("missing/nowhere.xml"), Path("dangling"));
    fs::create_symlink("gone.xml", Path("dangling2"));
    for (const char* name : {"dangling", "dangling2"}) {
        platform::WriteTarget target;
        platform::OpenProblem problem;
        EXPECT_FALSE(platform::ResolveWriteTarget(Path(name), &target, &problem));
        EXPECT_EQ("a symbolic link to a file that does not exist", problem.reason);
        EXPECT_EQ(ENOENT, problem.error);
    }
    EXPECT_EQ(2u, Entries());
    EXPECT_FALSE(fs::exists(Path("gone.xml")));
}

// What is not a regular file is reported as it is, under the name given, to be written into: a pipe,
// and standard output through /proc/self/fd (what /dev/stdout is) when it is a pipe. When it is a file,
// the file is the target.
TEST_F(ReplaceFileTest, NamesWhatIsNotARegularFileAsGiven) {
    ASSERT_EQ(0, ::mkfifo(Path("pipe").c_str(), 0600));
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), Path("stdout-of-a-pipe"));
    for (const std::string& name : {Path("pipe"), Path("stdout-of-a-pipe")}) {
        platform::WriteTarget target;
        ASSERT_TRUE(platform::ResolveWriteTarget(name, &target, nullptr));
        EXPECT_TRUE(target.exists);
        EXPECT_FALSE(target.IsRegular());
        EXPECT_EQ(name, target.path);
        platform::FileReplacement replacement;
        platform::OpenProblem problem;
        EXPECT_FALSE(replacement.Begin(target, 0666, &problem));
        EXPECT_EQ("not a regular file", problem.reason);
    }
    ::close(ends[0]);
    ::close(ends[1]);

    const std::string file = Write("captured.xml", "");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), Path("stdout-of-a-file"));
    ASSERT_EQ("", Replace(Path("stdout-of-a-file"), "production"));
    ::close(fd);
    EXPECT_EQ("production", Read(file));
    EXPECT_TRUE(fs::is_symlink(Path("stdout-of-a-file")));
}

// A file its user may not write stays as it is, also when the folder would let it be renamed over; the
// same user may replace a file they may write.
TEST_F(ReplaceFileTest, RefusesAFileTheUserMayNotWrite) {
    const std::string locked = Write("locked.xml", "old", 0444);
    const std::string open = Write("open.xml", "old", 0644);
    ASSERT_EQ(0, ::chown(locked.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    ASSERT_EQ(0, ::chown(open.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    fs::create_symlink("locked.xml", Path("link"));
    ASSERT_EQ(0, ::chmod(dir_.c_str(), 0777));
    const int result = RunInChild([&] {
        if (!BecomeUnprivileged()) {
            return 1;
        }
        for (const std::string& name : {locked, Path("link")}) {
            platform::WriteTarget target;
            platform::OpenProblem problem;
            platform::FileReplacement replacement;
            if (!platform::ResolveWriteTarget(name, &target, &problem) ||
                replacement.Begin(target, 0666, &problem) || problem.error != EACCES ||
                problem.reason != "permission denied") {
                return 2;
            }
        }
        return Replace(open, "new").empty() ? 0 : 3;
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ("old", Read(locked));
    EXPECT_EQ("new", Read(open));
    EXPECT_EQ(3u, Entries()); // locked.xml, open.xml, link, and nothing left behind
}

// A group the user does not belong to cannot be kept: the new file's group gets the rights others had,
// so the user's own group gains nothing.
TEST_F(ReplaceFileTest, AGroupThatCannotBeKeptGetsTheRightsOfOthers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file a group its user is not in";
    }
    const std::string file = Write("shared.xml", "old", 0664);
    ASSERT_EQ(0, ::chown(file.c_str(), UnprivilegedUid(), 0));
    const int result =
        RunInChild([&] { return BecomeUnprivileged() && Replace(file, "new").empty() ? 0 : 1; });
    EXPECT_EQ(0, result);
    EXPECT_EQ("new", Read(file));
    EXPECT_EQ(0644u, Mode(file) & 07777);
    struct stat st {};
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(UnprivilegedUid(), st.st_uid);

    // Root replacing the user's file leaves it the user's, with its group.
    ASSERT_EQ(0, ::chown(file.c_str(), UnprivilegedUid(), 0));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0660));
    ASSERT_EQ("", Replace(file, "root's"));
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(UnprivilegedUid(), st.st_uid);
    EXPECT_EQ(0u, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 07777);
}

// Without Commit nothing changes and the temporary file goes.
TEST_F(ReplaceFileTest, AnUncommittedReplacementLeavesTheFileAsItWas) {
    const std::string file = Write("t.xml", "old");
    std::string temporary;
    {
        platform::WriteTarget target;
        platform::FileReplacement replacement;
        ASSERT_TRUE(platform::ResolveWriteTarget(file, &target, nullptr));
        ASSERT_TRUE(replacement.Begin(target, 0666, nullptr));
        ASSERT_TRUE(replacement.Write("new", nullptr));
        temporary = replacement.TemporaryPath();
        EXPECT_EQ(dir_ + "/.t.xml." + std::to_string(::getpid()) + "-0.tmp", temporary);
        EXPECT_EQ("new", Read(temporary));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ("old", Read(file));
    EXPECT_EQ(1u, Entries());
}

} // namespace
