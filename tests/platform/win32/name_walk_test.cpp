// Names followed part by part as the system follows them: the links on the way with their owners, the
// folder reached, and where a name stops when a part is missing.
#include "platform/win32/name_walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/file_system.h"

namespace {

class NameWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zt_name_walk_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(::realpath(pattern, real), nullptr);
        dir_ = real;
        std::filesystem::create_directories(dir_ + "/a/b");
        std::ofstream(dir_ + "/a/b/file") << "x";
    }
    void TearDown() override {
        RemoveTree(std::filesystem::path(dir_).parent_path(), std::filesystem::path(dir_).filename());
    }
    std::string dir_;
};

TEST_F(NameWalkTest, FollowsLinksAsTheSystemDoesAndEndsWhereItStops) {
    namespace fs = std::filesystem;
    fs::create_symlink("a/b", dir_ + "/to-b");               // relative, to a folder
    fs::create_symlink(dir_ + "/a/b/file", dir_ + "/abs");   // absolute, to the file
    fs::create_symlink("../to-b/../b/file", dir_ + "/a/up"); // through a link, then back up
    fs::create_symlink("loop", dir_ + "/loop");
    fs::create_symlink("a/b/none", dir_ + "/dangling");
    const struct {
        const char* what;
        std::string name;
        bool whole;
        std::string reached; // folder and part
        std::vector<std::string> links;
        int error;
    } cases[] = {
        {"a plain name", dir_ + "/a/b/file", true, dir_ + "/a/b/file", {}, 0},
        {"a link to a folder on the way", dir_ + "/to-b/file", true, dir_ + "/a/b/file", {dir_ + "/to-b"}, 0},
        {"a link as the last part", dir_ + "/abs", true, dir_ + "/a/b/file", {dir_ + "/abs"}, 0},
        {"a link whose target goes up through another",
         dir_ + "/a/up",
         true,
         dir_ + "/a/b/file",
         {dir_ + "/a/up", dir_ + "/to-b"},
         0},
        {"a name that ends in a folder", dir_ + "/to-b/", true, dir_ + "/a/b", {dir_ + "/to-b"}, 0},
        {"a new file", dir_ + "/to-b/new", false, dir_ + "/a/b/new", {dir_ + "/to-b"}, ENOENT},
        {"a link to nothing", dir_ + "/dangling", false, dir_ + "/a/b/none", {dir_ + "/dangling"}, ENOENT},
        {"a file on the way", dir_ + "/a/b/file/x", false, dir_ + "/a/b/file", {}, ENOTDIR},
        {"a loop of links", dir_ + "/loop", false, dir_ + "/loop",
         std::vector<std::string>(40, dir_ + "/loop"), ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::NameWalk walk;
        platform::WalkName(c.name, &walk);
        EXPECT_EQ(walk.whole, c.whole);
        EXPECT_EQ(walk.Reached(), c.reached);
        EXPECT_EQ(walk.error, c.error);
        std::vector<std::string> links;
        for (const platform::LinkFollowed& link : walk.links) {
            links.push_back(link.name);
            EXPECT_EQ(link.owner, ::geteuid());
        }
        EXPECT_EQ(links, c.links);
        struct stat st {};
        if (c.whole) {
            ASSERT_EQ(::stat(c.reached.c_str(), &st), 0);
            EXPECT_EQ(walk.status.st_ino, st.st_ino);
        }
    }
}

// A relative name starts in the working folder, whose name the walk knows; one longer than a path may be
// is followed all the same, folder by folder.
TEST_F(NameWalkTest, RelativeAndOverlongNamesAreFollowed) {
    const int deepest = MakeDeepFolder(dir_, "deep");
    ASSERT_GE(deepest, 0);
    ASSERT_EQ(::symlinkat((dir_ + "/a/b").c_str(), deepest, "back"), 0);
    ::close(deepest);
    // The folders MakeDeepFolder made, as a name relative to dir_.
    std::string deep;
    for (std::string part = "deep"; dir_.size() + deep.size() <= PATH_MAX; part = std::string(200, 'd')) {
        deep += part + "/";
    }
    const std::string name = deep + "back/file";
    ASSERT_GT(dir_.size() + name.size(), static_cast<size_t>(PATH_MAX));
    const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    platform::NameWalk walk;
    platform::WalkName(name, &walk);
    EXPECT_EQ(::fchdir(here), 0);
    ::close(here);
    EXPECT_TRUE(walk.whole) << walk.error;
    EXPECT_EQ(walk.Reached(), dir_ + "/a/b/file");
    ASSERT_EQ(walk.links.size(), 1u);
    EXPECT_EQ(walk.links[0].name, dir_ + "/" + deep + "back");
}

// /proc's links are followed as the system follows them, by opening them, not by their text: a
// descriptor's link to a pipe leads to that pipe (whose text names no file), a process's working folder
// to that folder; a descriptor's link to a regular file is followed by its text too, to find its folder.
TEST_F(NameWalkTest, ProcsLinksJumpToWhatTheyStandFor) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const int file = ::open((dir_ + "/a/b/file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    ASSERT_EQ(::chdir((dir_ + "/a").c_str()), 0);
    const std::string fds = "/proc/self/fd/";
    struct {
        const char* what;
        std::string name;
        int same; // a descriptor of what the name must lead to
        std::string reached;
        bool jumped; // reached by the jump alone
    } cases[] = {
        {"a pipe", fds + std::to_string(pipe[1]), pipe[1], fds + std::to_string(pipe[1]), true},
        {"the working folder, then on", "/proc/self/cwd/b/file", file, "/proc/self/cwd/b/file", false},
        {"a regular file", fds + std::to_string(file), file, dir_ + "/a/b/file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::NameWalk walk;
        platform::WalkName(c.name, &walk);
        struct stat expected {};
        ASSERT_EQ(::fstat(c.same, &expected), 0);
        EXPECT_TRUE(walk.whole) << walk.error;
        EXPECT_EQ(walk.status.st_dev, expected.st_dev);
        EXPECT_EQ(walk.status.st_ino, expected.st_ino);
        EXPECT_EQ(walk.Reached(), c.reached);
        EXPECT_EQ(static_cast<bool>(walk.jumped), c.jumped);
    }
    EXPECT_EQ(::fchdir(here), 0);
    ::close(here);
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// A link that cannot be read is known all the same, so that what cannot be told of it names it; the
// hooks learn of it as it is met, and may end the walk before a part is looked up.
TEST_F(NameWalkTest, HooksSeeEachLinkAndMayEndTheWalk) {
    std::filesystem::create_symlink("a/b", dir_ + "/to-b");
    std::vector<std::string> met;
    size_t lookUps = 0;
    platform::NameWalk walk;
    platform::WalkName(
        dir_ + "/to-b/file", &walk,
        [&](int, size_t) {
            ++lookUps;
            return true;
        },
        [&](int folder, const struct stat& link, platform::LinkFollowed* followed) {
            EXPECT_TRUE(S_ISLNK(link.st_mode));
            EXPECT_GE(folder, 0);
            met.push_back(followed->name);
            followed->alsoOf = 4321;
        });
    EXPECT_TRUE(walk.whole);
    EXPECT_EQ(met, std::vector<std::string>{dir_ + "/to-b"});
    ASSERT_EQ(walk.links.size(), 1u);
    EXPECT_EQ(walk.links[0].alsoOf, 4321u) << "what the hook says of a link is kept";
    EXPECT_GT(lookUps, 3u);
    platform::WalkName(dir_ + "/to-b/file", &walk, [](int, size_t followed) { return followed == 0; });
    EXPECT_FALSE(walk.whole);
    EXPECT_EQ(walk.error, ECANCELED);
    EXPECT_EQ(walk.Reached(), dir_ + "/a") << "ended before the first look-up after the link";
}

} // namespace
