#include "platform/win32/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/process_hooks.h"
#include "tests/common/access_control.h"
#include "tests/common/child_process.h"
#include "tests/common/file_system.h"
#include "tests/common/folder_names.h"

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
    static std::string LastName(const std::string& path) { return fs::path(path).filename().string(); }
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
    // A relative target is joined to its link's folder, as the system resolves it.
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {Path("sub/relative"), Path("sub/../t.xml")},
        {Path("absolute"), Path("sub/../t.xml")},
        {file, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WriteTarget target;
        ASSERT_TRUE(platform::ResolveWriteTarget(c.name, &target, nullptr));
        EXPECT_TRUE(target.IsRegular());
        EXPECT_EQ(c.path, target.path);
        ASSERT_EQ("", Replace(c.name, "new " + c.name));
        EXPECT_EQ("new " + c.name, Read(file));
    }
    EXPECT_TRUE(fs::is_symlink(Path("sub/relative")));
    EXPECT_TRUE(fs::is_symlink(Path("absolute")));
    EXPECT_EQ(3u, Entries()); // t.xml, sub, absolute, and no temporary file left
}

// The new file has the old one's permission bits, whatever the umask, but for the set-user-id,
// set-group-id and sticky bits: new content does not inherit the rights given to the old. A new name gets
// the mode asked less the umask.
TEST_F(ReplaceFileTest, KeepsPermissionBits) {
    const mode_t umaskWas = ::umask(022);
    const struct {
        mode_t mode;
        mode_t kept;
    } cases[] = {{0600, 0600},  {0640, 0640},  {0755, 0755},  {0666, 0666}, {0404, 0404},
                 {07755, 0755}, {04711, 0711}, {02750, 0750}, {01644, 0644}};
    for (const auto& c : cases) {
        const std::string file = Write("f" + std::to_string(c.mode), "old", c.mode);
        ASSERT_EQ(c.mode, Mode(file) & 07777) << std::oct << c.mode << " as set up";
        ASSERT_EQ("", Replace(file, "new"));
        EXPECT_EQ(c.kept, Mode(file) & 07777) << std::oct << c.mode;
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

// A file whose group the user may not give (they are not in it) gets theirs instead: that group then
// gets the lesser of the old group's and others' rights, and the old group keeps its own through an entry
// of its own, so neither the members of the new group nor those of the old one gain anything: a group
// denied less than others stays denied. Where the file system keeps no lists, the old group's members
// are others, and others too get the lesser rights. Root replacing a user's file keeps its owner and
// group.
TEST_F(ReplaceFileTest, AGroupThatCannotBeKeptGetsTheLesserOfItsAndOthersRights) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file a group its user is not in";
    }
    const bool lists = acl::Give(Write("probe.xml", "", 0600), acl::Make({{acl::kUserObj, 6},
                                                                          {acl::kUser, 6, 65533},
                                                                          {acl::kGroupObj, 0},
                                                                          {acl::kMask, 6},
                                                                          {acl::kOther, 0}}));
    fs::remove(Path("probe.xml"));
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        mode_t expected;     // where lists are kept
        std::string list;    // the same
        mode_t withoutLists; // where they are not
    } cases[] = {
        {"the user's file, others less than the group", UnprivilegedUid(), 0664, 0664,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 4},
                    {acl::kGroup, 6, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 4}}),
         0644},
        {"the user's file, the group denied", UnprivilegedUid(), 0606, 0606,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 0, 0},
                    {acl::kMask, 0},
                    {acl::kOther, 6}}),
         0600},
        {"another user's file others may write, the group denied", 65533, 0606, 0666,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, 65533},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 0, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 6}}),
         0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Write("shared.xml", "old", c.mode);
        ASSERT_EQ(0, ::chown(file.c_str(), c.owner, 0));
        const int result =
            RunInChild([&] { return BecomeUnprivileged() && Replace(file, "new").empty() ? 0 : 1; });
        EXPECT_EQ(0, result);
        EXPECT_EQ("new", Read(file));
        EXPECT_EQ(lists ? c.expected : c.withoutLists, Mode(file) & 07777);
        EXPECT_EQ(lists ? c.list : "", acl::Attribute(file, acl::kAttribute));
        struct stat st {};
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        EXPECT_EQ(UnprivilegedUid(), st.st_uid);
        EXPECT_EQ(UnprivilegedGid(), st.st_gid);
        fs::remove(file);
    }

    // Root replacing the user's file leaves it the user's, with its group.
    const std::string file = Write("shared.xml", "old", 0660);
    ASSERT_EQ(0, ::chown(file.c_str(), UnprivilegedUid(), 0));
    ASSERT_EQ(0, ::chmod(file.c_str(), 0660));
    ASSERT_EQ("", Replace(file, "root's"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(UnprivilegedUid(), st.st_uid);
    EXPECT_EQ(0u, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 07777);
}

// "name (uid)" of a user, or "uid" for one the system has no name for; the same for groups.
std::string UserNamed(uid_t uid) {
    const struct passwd* user = ::getpwuid(uid);
    return user == nullptr ? std::to_string(uid)
                           : std::string(user->pw_name) + " (" + std::to_string(uid) + ")";
}
std::string GroupNamed(gid_t gid) {
    const struct group* group = ::getgrgid(gid);
    return group == nullptr ? std::to_string(gid)
                            : std::string(group->gr_name) + " (" + std::to_string(gid) + ")";
}

// What the user uid of group gid meets opening path with flags: 0 when they may, 1 when they may not,
// else a failure of the check itself.
int OpenAs(const std::string& path, uid_t uid, gid_t gid, int flags) {
    return RunInChild([&] {
        if (!BecomeUser(uid, gid)) {
            return 2;
        }
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? 0 : errno == EACCES ? 1 : 3;
    });
}

// The whole replacement of name by "new" as the unprivileged user, in a child; "" when it succeeded and
// kept all it had to, else the reason or what was not kept.
std::string ReplaceAsUnprivileged(const std::string& name, const std::vector<std::string>& notKept = {}) {
    const int result = RunInChild([&] {
        platform::WriteTarget target;
        platform::OpenProblem problem;
        platform::FileReplacement replacement;
        if (!BecomeUnprivileged() || !platform::ResolveWriteTarget(name, &target, &problem) ||
            !replacement.Begin(target, 0666, &problem) || !replacement.Write("new", &problem)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.reason.c_str());
            return 1;
        }
        if (replacement.NotKept() != notKept) {
            for (const std::string& lost : replacement.NotKept()) {
                std::fprintf(stderr, "%s: not kept: %s\n", name.c_str(), lost.c_str());
            }
            return 2;
        }
        return replacement.Commit(&problem) ? 0 : 3;
    });
    return result == 0 ? ""
                       : "the replacement as the unprivileged user failed (" + std::to_string(result) + ")";
}

// A user who may write another user's file through an entry of their own (a registry shared with them)
// cannot give the new file its owner: the former owner gets an entry with the owner's rights, so they may
// still read and write it, and every entry keeps what it gave under the old mask, the mask no wider than
// the entries, so nobody else gains. Root keeps the owner and adds nothing.
TEST_F(ReplaceFileTest, AnOwnerWhoCannotBeKeptKeepsTheirRightsThroughAnEntry) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make the files of other users";
    }
    constexpr uid_t kOwner = 65533;
    constexpr uid_t kNamed = 65532;
    constexpr uid_t kStranger = 65531;
    constexpr gid_t kNamedGroup = 65530;
    const uid_t writer = UnprivilegedUid();
    const gid_t writersGroup = UnprivilegedGid();
    // The owner's folder, shared with the writer; the owner reaches it through the test's.
    ASSERT_EQ(0, ::chmod(dir_.c_str(), 0711));
    const std::string folder = Path("shared");
    fs::create_directory(folder);
    ASSERT_EQ(0, ::chown(folder.c_str(), kOwner, kOwner));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
    if (!acl::Give(folder, acl::Make({{acl::kUserObj, 7},
                                      {acl::kUser, 7, writer},
                                      {acl::kGroupObj, 0},
                                      {acl::kMask, 7},
                                      {acl::kOther, 0}}))) {
        GTEST_SKIP() << "this file system keeps no access control lists";
    }
    const std::string shared = acl::Make({{acl::kUserObj, 6},
                                          {acl::kUser, 6, writer},
                                          {acl::kGroupObj, 0},
                                          {acl::kMask, 6},
                                          {acl::kOther, 0}});
    const struct {
        const char* what;
        bool byRoot;
        gid_t group;
        mode_t mode;
        std::string list;
        uid_t owner;    // of the new file
        gid_t newGroup; // the same
        std::string expected;
    } cases[] = {
        {"root replaces: the owner is kept, nothing added", true, writersGroup, 0600, shared, kOwner,
         writersGroup, shared},
        {"the writer replaces: the former owner gets an entry", false, writersGroup, 0600, shared, writer,
         writersGroup,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"no list before, the writer in the file's group", false, writersGroup, 0660, "", writer,
         writersGroup,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 6},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"named entries held by a mask", false, writersGroup, 0600,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, writer},
                    {acl::kUser, 7, kNamed},
                    {acl::kGroupObj, 5},
                    {acl::kGroup, 7, kNamedGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 0}}),
         writer, writersGroup,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kNamed},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 4},
                    {acl::kGroup, 6, kNamedGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"neither owner nor group kept", false, 0, 0600,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, writer},
                    {acl::kGroupObj, 4},
                    {acl::kMask, 6},
                    {acl::kOther, 0}}),
         writer, writersGroup,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 4, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Write("shared/registry" + std::to_string(++n), "old", c.mode);
        ASSERT_EQ(0, ::chown(file.c_str(), kOwner, c.group));
        ASSERT_TRUE(c.list.empty() || acl::Give(file, c.list));
        ASSERT_EQ("", c.byRoot ? Replace(file, "new") : ReplaceAsUnprivileged(file));
        EXPECT_EQ("new", Read(file));
        struct stat st {};
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        EXPECT_EQ(c.owner, st.st_uid);
        EXPECT_EQ(c.newGroup, st.st_gid);
        EXPECT_EQ(c.expected, acl::Attribute(file, acl::kAttribute));
        EXPECT_EQ(0660u, st.st_mode & 07777) << "the bits show the mask";
        EXPECT_EQ(0, OpenAs(file, kOwner, kOwner, O_RDWR)) << "the former owner may read and write it";
        EXPECT_EQ(1, OpenAs(file, kStranger, kStranger, O_RDONLY)) << "a stranger may not read it";
    }
}

// Where the file system keeps no lists (ramfs here), nobody can be given an entry of their own: the bits
// give the new owner what the owner had, the new group and others no more than before, and those who
// owned the file and lose what it gave them are named for a warning. Nobody who loses nothing is named.
TEST_F(ReplaceFileTest, WithoutListsThoseWhoOwnedTheFileAndLoseTheirRightsAreNamed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a file system and make the files of other users";
    }
    constexpr uid_t kOwner = 65533;
    const uid_t writer = UnprivilegedUid();
    const gid_t writersGroup = UnprivilegedGid();
    const std::string folder = Path("ram");
    fs::create_directory(folder);
    const std::string cannot = " cannot be kept, and an access control list cannot be set (" +
                               std::string(std::strerror(EOPNOTSUPP)) + "): ";
    const std::string ownerLost =
        "user " + UserNamed(kOwner) + ", its former owner, may no longer read or write it";
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        mode_t expected;
        std::vector<std::string> notKept;
    } cases[] = {
        {"another user's file, the writer in its group",
         kOwner,
         writersGroup,
         0660,
         0660,
         {"its owner" + cannot + ownerLost}},
        {"another user's file of another group, others may write",
         kOwner,
         0,
         0606,
         0600,
         {"its owner and group" + cannot + ownerLost + "; others may no longer read or write it"}},
        {"the writer's own file of another group",
         writer,
         0,
         0660,
         0600,
         {"its group" + cannot + "members of group " + GroupNamed(0) +
          ", its former group, may no longer read or write it"}},
        {"all may write: nobody loses anything", kOwner, 0, 0666, 0666, {}},
    };
    const int result = RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("zt-ramfs", folder.c_str(), "ramfs", 0, "mode=0777") != 0) {
            return kNoPrivateMounts;
        }
        int failed = 0;
        int n = 0;
        for (const auto& c : cases) {
            const std::string file = Write("ram/file" + std::to_string(++n), "old", c.mode);
            if (::chown(file.c_str(), c.owner, c.group) != 0 || ::chmod(file.c_str(), c.mode) != 0 ||
                acl::Give(
                    file,
                    acl::Make(
                        {{acl::kUserObj, 6}, {acl::kGroupObj, 6}, {acl::kMask, 6}, {acl::kOther, 0}}))) {
                std::fprintf(stderr, "%s: cannot be set up, or lists are kept\n", c.what);
                return 100;
            }
            const std::string why = ReplaceAsUnprivileged(file, c.notKept);
            struct stat st {};
            ::stat(file.c_str(), &st);
            if (!why.empty() || st.st_uid != writer || st.st_gid != writersGroup ||
                (st.st_mode & 07777) != c.expected || Read(file) != "new") {
                std::fprintf(stderr, "%s: %s; owner %u, group %u, mode %o\n", c.what, why.c_str(),
                             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                             static_cast<unsigned>(st.st_mode & 07777));
                failed |= 1 << n;
            }
        }
        return failed;
    });
    if (result == kNoPrivateMounts) {
        GTEST_SKIP() << "no mounts of its own for a child here";
    }
    EXPECT_EQ(0, result) << "the cases that failed, as bits, are said above";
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

// Without /proc (a minimal container, a chroot) a plain file and one behind a relative link are found
// and replaced all the same.
TEST_F(ReplaceFileTest, FindsTheFileWithoutProc) {
    const std::string file = Write("plain.xml", "old");
    const std::string linked = Write("linked.xml", "old");
    fs::create_directory(Path("sub"));
    fs::create_symlink("../linked.xml", Path("sub/link.xml"));
    const int result = RunInChild([&] {
        if (const int lost = LoseProc(); lost != 0) {
            return lost;
        }
        if (const std::string why = Replace(file, "new plain"); !why.empty()) {
            std::fprintf(stderr, "plain: %s\n", why.c_str());
            return 1;
        }
        platform::WriteTarget target;
        if (!platform::ResolveWriteTarget(Path("sub/link.xml"), &target, nullptr) ||
            target.path != Path("sub/../linked.xml")) {
            return 2;
        }
        return Replace(Path("sub/link.xml"), "new linked").empty() ? 0 : 3;
    });
    if (result == kNoPrivateMounts) {
        GTEST_SKIP() << "no mounts of its own for a child here";
    }
    ASSERT_EQ(0, result);
    EXPECT_EQ("new plain", Read(file));
    EXPECT_EQ("new linked", Read(linked));
    EXPECT_TRUE(fs::is_symlink(Path("sub/link.xml")));
}

// In a folder whose absolute name is longer than a path may be, a file named relative to it is made and
// then replaced: its name stays relative.
TEST_F(ReplaceFileTest, ReplacesByARelativeNameInAFolderDeeperThanAPathMayBe) {
    const int deep = MakeDeepFolder(dir_, "deep");
    ASSERT_GE(deep, 0);
    const int result = RunInChild([&] {
        if (::fchdir(deep) != 0) {
            return 1;
        }
        for (const char* text : {"first", "second"}) {
            if (const std::string why = Replace("out.xml", text); !why.empty()) {
                std::fprintf(stderr, "%s: %s\n", text, why.c_str());
                return 2;
            }
            platform::WriteTarget target;
            if (!platform::ResolveWriteTarget("out.xml", &target, nullptr) || target.path != "out.xml" ||
                Read("out.xml") != text) {
                return 3;
            }
        }
        // A link beside it, to the file by a relative name, leads there too.
        if (::symlink("out.xml", "link.xml") != 0 || !Replace("link.xml", "third").empty() ||
            Read("out.xml") != "third") {
            return 4;
        }
        return 0;
    });
    ::close(deep);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(RemoveTree(dir_, "deep"));
}

// A file the user may write in a folder they may not is refused before anything is made, and the reason
// names the folder; so is a new file there. The number stays EACCES for callers to decide on.
TEST_F(ReplaceFileTest, AFolderTheUserMayNotWriteIsNamedAsTheReason) {
    fs::create_directory(Path("closed"));
    const std::string mine = Write("closed/mine.xml", "old", 0644);
    for (const std::string& path : {Path("closed"), mine}) {
        ASSERT_EQ(0, ::chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    }
    ASSERT_EQ(0, ::chmod(Path("closed").c_str(), 0555));
    const int result = RunInChild([&] {
        if (!BecomeUnprivileged()) {
            return 1;
        }
        for (const std::string& name : {mine, Path("closed/new.xml")}) {
            platform::WriteTarget target;
            platform::OpenProblem problem;
            platform::FileReplacement replacement;
            if (!platform::ResolveWriteTarget(name, &target, &problem)) {
                return 2;
            }
            if (replacement.Begin(target, 0666, &problem)) {
                return 3;
            }
            if (problem.error != EACCES ||
                problem.reason != "permission denied: its folder may not be written") {
                std::fprintf(stderr, "%s: %s (%d)\n", name.c_str(), problem.reason.c_str(), problem.error);
                return 4;
            }
        }
        return 0;
    });
    ASSERT_EQ(0, ::chmod(Path("closed").c_str(), 0755));
    EXPECT_EQ(0, result);
    EXPECT_EQ("old", Read(mine));
    EXPECT_EQ(std::vector<std::string>{"mine.xml"}, FolderNames(Path("closed")));
}

// In a shared folder with the sticky bit (as /tmp), a file of another user's that anyone may write cannot
// be renamed over: the replacement is refused before anything is made, not at the rename.
TEST_F(ReplaceFileTest, AnotherUsersFileInASharedFolderIsRefusedBeforeAnythingIsMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user's";
    }
    fs::create_directory(Path("shared"));
    ASSERT_EQ(0, ::chmod(Path("shared").c_str(), 01777));
    const std::string theirs = Write("shared/theirs.xml", "old", 0666);
    ASSERT_EQ(0, ::chown(theirs.c_str(), UnprivilegedUid() - 1, UnprivilegedGid() - 1));
    const std::string own = Write("shared/own.xml", "old", 0644);
    ASSERT_EQ(0, ::chown(own.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    const int result = RunInChild([&] {
        if (!BecomeUnprivileged()) {
            return 1;
        }
        platform::WriteTarget target;
        platform::OpenProblem problem;
        platform::FileReplacement replacement;
        if (!platform::ResolveWriteTarget(theirs, &target, &problem) ||
            replacement.Begin(target, 0666, &problem)) {
            return 2;
        }
        if (problem.error != EPERM) {
            std::fprintf(stderr, "%s (%d)\n", problem.reason.c_str(), problem.error);
            return 3;
        }
        return Replace(own, "new").empty() ? 0 : 4;
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ("old", Read(theirs));
    EXPECT_EQ("new", Read(own));
    EXPECT_EQ((std::vector<std::string>{"own.xml", "theirs.xml"}), FolderNames(Path("shared")));
}

// What the user set up beyond the permission bits stays: the access control list, whose mask the group's
// bits show while it is there (the owning group must not gain the mask's rights), and the extended
// attributes. A file without a list gets none, also in a folder whose default list gives new files one.
TEST_F(ReplaceFileTest, KeepsTheAccessControlListAndExtendedAttributes) {
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"a named user may read, the group nothing", acl::Make({{acl::kUserObj, 6},
                                                                {acl::kUser, 4, 65534},
                                                                {acl::kGroupObj, 0},
                                                                {acl::kMask, 4},
                                                                {acl::kOther, 0}})},
        {"the group may read, a named group may write", acl::Make({{acl::kUserObj, 6},
                                                                   {acl::kGroupObj, 4},
                                                                   {acl::kGroup, 6, 65534},
                                                                   {acl::kMask, 6},
                                                                   {acl::kOther, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Write("listed.xml", "old", 0600);
        if (!acl::Give(file, c.list)) {
            GTEST_SKIP() << "this file system keeps no access control lists";
        }
        ASSERT_EQ(0, ::setxattr(file.c_str(), "user.origin", "dotfiles", 8, 0));
        const mode_t shown = Mode(file) & 07777;
        ASSERT_EQ("", Replace(file, "new"));
        EXPECT_EQ("new", Read(file));
        EXPECT_EQ(c.list, acl::Attribute(file, acl::kAttribute));
        EXPECT_EQ(shown, Mode(file) & 07777);
        EXPECT_EQ("dotfiles", acl::Attribute(file, "user.origin"));
    }

    fs::create_directory(Path("listing"));
    const std::string inherited = acl::Make(
        {{acl::kUserObj, 6}, {acl::kUser, 6, 65534}, {acl::kGroupObj, 4}, {acl::kMask, 6}, {acl::kOther, 4}});
    ASSERT_EQ(0, ::setxattr(Path("listing").c_str(), "system.posix_acl_default", inherited.data(),
                            inherited.size(), 0));
    const std::string plain = Write("listing/plain.xml", "old", 0644);
    ASSERT_EQ(0, ::removexattr(plain.c_str(), acl::kAttribute));
    ASSERT_EQ("", Replace(plain, "new"));
    EXPECT_EQ("", acl::Attribute(plain, acl::kAttribute)) << "the folder's list is not the file's";
    EXPECT_EQ(0644u, Mode(plain) & 07777);
}

// A flag that forbids the replacement, on the file or on its folder, is found before anything is made and
// named as what it is; the file stays as it was and nothing is left beside it.
TEST_F(ReplaceFileTest, FlagsThatForbidReplacingAreNamedBeforeAnythingIsMade) {
    const struct {
        const char* what;
        bool onFolder;
        int flag;
        const char* reason;
    } cases[] = {
        {"an immutable file", false, FS_IMMUTABLE_FL, "it is immutable (chattr +i) and may not be replaced"},
        {"an append-only file", false, FS_APPEND_FL, "it is append-only (chattr +a) and may not be replaced"},
        {"an immutable folder", true, FS_IMMUTABLE_FL,
         "its folder is immutable (chattr +i): no file may be made in it"},
        {"an append-only folder", true, FS_APPEND_FL,
         "its folder is append-only (chattr +a): no file in it may be replaced or renamed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Path("flags" + std::to_string(++n));
        fs::create_directory(folder);
        const std::string file = Write(LastName(folder) + "/t.xml", "old");
        const InodeFlag flag(c.onFolder ? folder : file, c.flag);
        if (!flag.Set()) {
            GTEST_SKIP() << "no inode flags can be set here (a file system without them, or no privilege)";
        }
        platform::WriteTarget target;
        platform::OpenProblem problem;
        platform::FileReplacement replacement;
        ASSERT_TRUE(platform::ResolveWriteTarget(file, &target, &problem)) << problem.reason;
        EXPECT_FALSE(replacement.Begin(target, 0666, &problem));
        EXPECT_EQ(c.reason, problem.reason);
        EXPECT_EQ(EPERM, problem.error);
        EXPECT_EQ("old", Read(file));
        EXPECT_EQ(std::vector<std::string>{"t.xml"}, FolderNames(folder));
    }
}

// Every step after the look-up goes through the folder: a folder renamed while its file is replaced takes
// the new file along, and a replacement given up there leaves nothing in it.
TEST_F(ReplaceFileTest, AFolderRenamedDuringAReplacementLeavesNothingBehind) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        fs::create_directory(Path("before"));
        Write("before/t.xml", "old");
        {
            platform::WriteTarget target;
            platform::FileReplacement replacement;
            platform::OpenProblem problem;
            ASSERT_TRUE(platform::ResolveWriteTarget(Path("before/t.xml"), &target, &problem));
            ASSERT_TRUE(replacement.Begin(target, 0666, &problem)) << problem.reason;
            ASSERT_TRUE(replacement.Write("new", &problem)) << problem.reason;
            fs::rename(Path("before"), Path("after"));
            if (commit) {
                ASSERT_TRUE(replacement.Commit(&problem)) << problem.reason;
            }
        }
        EXPECT_EQ(commit ? "new" : "old", Read(Path("after/t.xml")));
        EXPECT_EQ(std::vector<std::string>{"t.xml"}, FolderNames(Path("after")));
        fs::remove_all(Path("after"));
    }
}

// An attribute that cannot be read or kept costs no save: a write-only file of the user's (0200) gives
// its mode and list, and its extended attribute, which may not be read, is named for a warning.
TEST_F(ReplaceFileTest, AnAttributeThatCannotBeKeptIsNamedAndTheFileIsSaved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make the user's file";
    }
    const std::string file = Write("write-only.xml", "old", 0200);
    if (::setxattr(file.c_str(), "user.origin", "dotfiles", 8, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    ASSERT_EQ(0, ::chown(file.c_str(), UnprivilegedUid(), UnprivilegedGid()));
    const int result = RunInChild([&] {
        platform::WriteTarget target;
        platform::FileReplacement replacement;
        platform::OpenProblem problem;
        if (!BecomeUnprivileged() || !platform::ResolveWriteTarget(file, &target, &problem) ||
            !replacement.Begin(target, 0666, &problem) || !replacement.Write("new", &problem)) {
            std::fprintf(stderr, "%s\n", problem.reason.c_str());
            return 1;
        }
        const std::vector<std::string> expected = {
            "its extended attribute user.origin cannot be read (Permission denied) and is not kept"};
        return replacement.NotKept() == expected && replacement.Commit(&problem) ? 0 : 2;
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ("new", Read(file));
    EXPECT_EQ(0200u, Mode(file) & 07777);
}

// What is replaced is what was looked up: a file, or a folder, put in the place of the one looked up
// before the replacement begins is left alone (nothing is made in it, nothing renamed over it), even a
// folder that holds the very file looked up under another name; one swapped in while the replacement
// makes its temporary file does not get it either, as everything after the look-up goes through the
// folder held.
TEST_F(ReplaceFileTest, AFileOrFolderSwappedInAfterTheLookUpIsLeftAlone) {
    fs::create_directory(Path("sub"));
    Write("sub/t.xml", "old");
    platform::WriteTarget target;
    platform::OpenProblem problem;
    ASSERT_TRUE(platform::ResolveWriteTarget(Path("sub/t.xml"), &target, &problem));
    const struct {
        const char* what;
        std::function<void()> swap;
        std::string swapped; // the file that must be left alone
    } cases[] = {
        {"a file",
         [&] { Write("other.xml", "swapped", 0640), fs::rename(Path("other.xml"), Path("sub/t.xml")); },
         Path("sub/t.xml")},
        {"a folder holding the same file",
         [&] {
             fs::rename(Path("sub"), Path("moved"));
             fs::create_directory(Path("sub"));
             fs::create_hard_link(Path("moved/t.xml"), Path("sub/t.xml"));
         },
         Path("sub/t.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.swap();
        const std::string before = Read(c.swapped);
        const mode_t mode = Mode(c.swapped);
        platform::FileReplacement replacement;
        EXPECT_FALSE(replacement.Begin(target, 0666, &problem));
        EXPECT_EQ(EAGAIN, problem.error) << problem.reason;
        EXPECT_EQ(before, Read(c.swapped));
        EXPECT_EQ(mode, Mode(c.swapped));
        EXPECT_EQ(std::vector<std::string>{"t.xml"}, FolderNames(Path("sub")));
        fs::remove_all(Path("sub"));
        fs::remove_all(Path("moved"));
        fs::create_directory(Path("sub"));
        Write("sub/t.xml", "old");
        ASSERT_TRUE(platform::ResolveWriteTarget(Path("sub/t.xml"), &target, &problem));
    }

    // Swapped as the temporary file is made: it is made, and renamed, in the folder held.
    platform::ProcessHooks& hooks = platform::TheProcessHooks();
    const platform::ProcessHooks saved = hooks;
    struct Restore {
        platform::ProcessHooks saved;
        ~Restore() { platform::TheProcessHooks() = saved; }
    } restore{saved};
    static std::string s_dir;
    s_dir = dir_;
    hooks.makingTemporary = [] {
        fs::rename(s_dir + "/sub", s_dir + "/moved");
        fs::create_directory(s_dir + "/sub");
    };
    platform::FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target, 0666, &problem)) << problem.reason;
    ASSERT_TRUE(replacement.Write("new", &problem)) << problem.reason;
    ASSERT_TRUE(replacement.Commit(&problem)) << problem.reason;
    EXPECT_EQ(std::vector<std::string>{}, FolderNames(Path("sub")));
    EXPECT_EQ(std::vector<std::string>{"t.xml"}, FolderNames(Path("moved")));
    EXPECT_EQ("new", Read(Path("moved/t.xml")));
}

// What the process's hooks heard, in order.
std::vector<std::string> g_heard;
int g_heardFolder = -1;

// The process's hooks learn of every temporary file: before it is made, once it is (in its folder's
// descriptor, by its name), and once it is gone, renamed into place or removed. A replacement refused
// before anything is made tells them nothing.
TEST_F(ReplaceFileTest, EveryTemporaryFileIsToldToTheProcessHooks) {
    platform::ProcessHooks& hooks = platform::TheProcessHooks();
    const platform::ProcessHooks saved = hooks;
    hooks.makingTemporary = [] { g_heard.push_back("making"); };
    hooks.temporaryMade = [](int folder, const char* name, bool made) {
        g_heardFolder = folder;
        g_heard.push_back(std::string(made ? "made " : "not made ") + name);
        return 7;
    };
    hooks.temporaryGone = [](int token) { g_heard.push_back("gone " + std::to_string(token)); };
    struct Restore {
        platform::ProcessHooks saved;
        ~Restore() { platform::TheProcessHooks() = saved; }
    } restore{saved};

    const std::string file = Write("t.xml", "old");
    const std::string temporary = ".t.xml." + std::to_string(::getpid()) + "-0.tmp";
    struct stat folder {};
    ASSERT_EQ(0, ::stat(dir_.c_str(), &folder));
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        g_heard.clear();
        {
            platform::WriteTarget target;
            platform::FileReplacement replacement;
            ASSERT_TRUE(platform::ResolveWriteTarget(file, &target, nullptr));
            ASSERT_TRUE(replacement.Begin(target, 0666, nullptr));
            struct stat told {};
            ASSERT_EQ(0, ::fstat(g_heardFolder, &told));
            EXPECT_TRUE(told.st_dev == folder.st_dev && told.st_ino == folder.st_ino);
            ASSERT_TRUE(replacement.Write("new", nullptr));
            if (commit) {
                ASSERT_TRUE(replacement.Commit(nullptr));
            }
        }
        EXPECT_EQ((std::vector<std::string>{"making", "made " + temporary, "gone 7"}), g_heard);
    }

    g_heard.clear();
    const std::string locked = Write("locked.xml", "old", 0444);
    const int refused = RunInChild([&] {
        platform::WriteTarget target;
        platform::FileReplacement replacement;
        return BecomeUnprivileged() && platform::ResolveWriteTarget(locked, &target, nullptr) &&
                       !replacement.Begin(target, 0666, nullptr) && g_heard.empty()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(0, refused);
}

} // namespace
