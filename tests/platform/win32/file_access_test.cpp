/*
 * Tests the functions that work out a file's access from its owner, group, mode bits and access
 * list. They cover the group bits used when no list can be kept, the rights a registry's lock file
 * gets, what a file keeps when its group, or its owner and group, cannot be carried over, and who
 * gains between an old and a new access. Each test is a table of cases run under SCOPED_TRACE, so
 * a failure names its case. Lists are built with acl::Make from entries giving a kind, a
 * permission and, for named entries, an id. Two tests feed their results back into WhoGains, which
 * must then report nobody.
 */
#include "platform/win32/file_access.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <string>

#include "tests/common/access_control.h"

namespace {

using acl::Entry;

// The names the system has for a user and a group, "" when it has none.
std::string UserName(uid_t uid) {
    // getpwuid hands back storage that a later lookup may reuse, so the name is copied into a
    // std::string before returning.
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? entry->pw_name : "";
}
// Both lookups build the expected "user …" and "group …" texts, so the WhoGains cases pass whether
// or not these ids have names on the machine running the tests.
std::string GroupNamed(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : "";
}

// Where a list cannot be kept, the bits that stand for it give the owning group what its own entry gave
// it under the mask, never the mask itself (which the bits show while a list is there).
TEST(FileAccess, BitsWithoutAListGiveTheGroupNoMoreThanTheListDid) {
    // Each case gives the mode bits and the list a file had, and the bits expected once the list
    // is dropped; an empty list stands for no list.
    const struct {
        const char* what;
        mode_t mode;
        std::string list;
        mode_t expected;
    } cases[] = {
        {"no list", 0640, "", 0640},
        {"a named user may read, the group nothing", 0640,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 4, 65534},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 4},
                    {acl::kOther, 0}}),
         0600},
        {"the group may read, a named group write", 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 4},
                    {acl::kGroup, 6, 65534},
                    {acl::kMask, 6},
                    {acl::kOther, 0}}),
         0640},
        {"the mask narrows the group", 0604,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 6},
                    {acl::kUser, 6, 1},
                    {acl::kMask, 0},
                    {acl::kOther, 4}}),
         0604},
        {"a list that cannot be read gives the group nothing", 0664, std::string("\x01\x00", 2), 0604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The group digit comes from the owning group's own entry under the mask. In the second
        // case the bits show the mask 4 as the group digit, but the group's entry is 0, so the
        // result is 0600. In the third case entry 4 under mask 6 gives 0640. In the fourth, entry
        // 6 under mask 0 gives 0, so 0604. The unreadable list falls back to giving the group
        // nothing: 0664 becomes 0604.
        EXPECT_EQ(platform::GroupBitsWithoutAcl(c.mode, c.list), c.expected);
    }
}

// Builds a FileAccess from its four parts; leaving the list out gives an empty list, which the
// cases treat as no list.
platform::FileAccess Access(uid_t owner, gid_t group, mode_t mode, std::string list = {}) {
    platform::FileAccess access;
    access.owner = owner;
    access.group = group;
    access.mode = mode;
    access.acl = std::move(list);
    return access;
}

// The lock file of a registry lets read and write it exactly those who may write the registry, as the
// registry's bits and list say, whoever owns the lock file: writers that are not its owner or group get
// entries of their own, and without a list the group and others get no more than both had.
TEST(FileAccess, WritersOnlyKeepsThoseWhoMayWriteAndNobodyElse) {
    // The ids only need to differ from one another; kOther and kOtherGroup stand for a lock file
    // created by someone, or under a group, other than the registry's.
    constexpr uid_t kOwner = 1000;
    constexpr uid_t kOther = 1001;
    constexpr gid_t kGroup = 100;
    constexpr gid_t kOtherGroup = 101;
    // The registry list has a named reader 65534 (4), a named user 65533 with 7, which includes
    // write, and a group entry of 5, which lacks write, all under mask 7.
    const std::string list = acl::Make({{acl::kUserObj, 6},
                                        {acl::kUser, 4, 65534},
                                        {acl::kUser, 7, 65533},
                                        {acl::kGroupObj, 5},
                                        {acl::kMask, 7},
                                        {acl::kOther, 0}});
    // registry is the access being copied, owner and group are the lock file's own, and withAcl
    // says whether the lock file can carry a list; mode and list are the expected result.
    const struct {
        const char* what;
        platform::FileAccess registry;
        uid_t owner;
        gid_t group;
        bool withAcl;
        mode_t mode;
        std::string list;
    } cases[] = {
        {"owner only", Access(kOwner, kGroup, 0600), kOwner, kGroup, true, 0600, ""},
        {"readers get nothing", Access(kOwner, kGroup, 0644), kOwner, kGroup, true, 0600, ""},
        {"the group writes", Access(kOwner, kGroup, 0664), kOwner, kGroup, true, 0660, ""},
        {"all write", Access(kOwner, kGroup, 0666), kOwner, kGroup, true, 0666, ""},
        {"nobody writes", Access(kOwner, kGroup, 0444), kOwner, kGroup, true, 0000, ""},
        {"only others and the group write", Access(kOwner, kGroup, 0622), kOwner, kGroup, true, 0666, ""},
        {"execute is no writing", Access(kOwner, kGroup, 0755), kOwner, kGroup, true, 0600, ""},
        {"a list: writers only, a reader's entry needs no place", Access(kOwner, kGroup, 0670, list), kOwner,
         kGroup, true, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, 65533},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"made by a group writer: the owner gets an entry", Access(kOwner, kGroup, 0660), kOther, kGroup,
         true, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 6},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"of another group: the registry's group gets an entry", Access(kOwner, kGroup, 0660), kOwner,
         kOtherGroup, true, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 6, kGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"of another group, without lists: the lesser of group and others", Access(kOwner, kGroup, 0660),
         kOwner, kOtherGroup, false, 0600, ""},
        {"a group denied less than others, another group, without lists", Access(kOwner, kGroup, 0606),
         kOwner, kOtherGroup, false, 0600, ""},
        {"a registry whose owner could not be kept, its lock made by its owner now: the former owner writes",
         platform::WithOwnersLost(Access(kOwner, kGroup, 0600), kOther, kGroup), kOther, kGroup, true, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"a registry whose owner could not be kept, its lock made by its former owner",
         platform::WithOwnersLost(Access(kOwner, kGroup, 0600), kOther, kGroup), kOwner, kGroup, true, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOther},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"a group denied less than others, another group: its members stay denied",
         Access(kOwner, kGroup, 0606), kOwner, kOtherGroup, true, 0606,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 0, kGroup},
                    {acl::kMask, 0},
                    {acl::kOther, 6}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only rights that include write survive, and those who write get read and write, never
        // execute. For 0622, group and others write, so both get 6: 0666. For the list case, the
        // owner and 65533 write and keep 6, the reader 65534 is dropped, the group entry 5 becomes
        // 0, and the mask becomes 6, so the bits read 0660. Without lists and with another group,
        // the group and others get the lesser of 6 and 0, giving 0600.
        const platform::FileAccess lock = platform::WritersOnly(c.registry, c.owner, c.group, c.withAcl);
        // Streaming std::oct prints the actual mode in octal on failure, so it reads like the
        // expected literal.
        EXPECT_EQ(lock.mode, c.mode) << std::oct << lock.mode;
        EXPECT_EQ(lock.acl, c.list);
    }
}

// A file that gets another group than its own gives that group, and others, the lesser of the old
// group's and others' rights, list or not: members of the old group, now others, gain nothing either.
TEST(FileAccess, AnotherGroupGetsTheLesserOfTheGroupsAndOthersRights) {
    // mode and list are the file's before its group is lost; expected and expectedList are what
    // WithGroupLost must leave.
    const struct {
        const char* what;
        mode_t mode;
        std::string list;
        mode_t expected;
        std::string expectedList;
    } cases[] = {
        {"others less than the group", 0664, "", 0644, ""},
        {"a group denied less than others", 0606, "", 0600, ""},
        {"with a list", 0664,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 4, 65534},
                    {acl::kGroupObj, 6},
                    {acl::kMask, 6},
                    {acl::kOther, 4}}),
         0664,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 4, 65534},
                    {acl::kGroupObj, 4},
                    {acl::kMask, 6},
                    {acl::kOther, 4}})},
        {"with a list, the group denied", 0646,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 4, 65534},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 4},
                    {acl::kOther, 6}}),
         0640,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 4, 65534},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 4},
                    {acl::kOther, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The group gets the lesser of the group's and others' rights: 0664 gives min(6,4)=4, so
        // 0644, and 0606 gives min(0,6)=0, so 0600. With a list, the group entry drops from 6 to 4
        // while the mask stays 6. In the last case, others fall to the group's 0 as well, giving
        // 0640 with an other entry of 0.
        const platform::FileAccess lost = platform::WithGroupLost(Access(1000, 2000, c.mode, c.list));
        EXPECT_EQ(lost.mode, c.expected) << std::oct << lost.mode;
        EXPECT_EQ(lost.acl, c.expectedList);
        // Giving the result another group, 3000, turns members of the old group 2000 into others;
        // WhoGains must still find that nobody has more than the original gave.
        platform::FileAccess other = lost;
        other.group = 3000;
        EXPECT_EQ(platform::WhoGains(Access(1000, 2000, c.mode, c.list), other), "");
    }
}

// What a replacement gives is held against what the old file gave: the same group keeps its class's
// rights; another group, and others, get no more than the lesser of the old group's and others'; named
// entries no more than they had (or than the class they fell in).
TEST(FileAccess, WhoGainsIsFoundClassByClass) {
    // named lets user 65534 read under mask 4 while the owning group gets nothing; namedWrites
    // lets the same user read and write under mask 6.
    const std::string named = acl::Make(
        {{acl::kUserObj, 6}, {acl::kUser, 4, 65534}, {acl::kGroupObj, 0}, {acl::kMask, 4}, {acl::kOther, 0}});
    const std::string namedWrites = acl::Make(
        {{acl::kUserObj, 6}, {acl::kUser, 6, 65534}, {acl::kGroupObj, 0}, {acl::kMask, 6}, {acl::kOther, 0}});
    // gains is the text WhoGains must return: empty when nobody gains, otherwise the class that
    // gains or "user"/"group" with the entry's name and id.
    const struct {
        const char* what;
        platform::FileAccess before;
        platform::FileAccess now;
        std::string gains;
    } cases[] = {
        {"the same", Access(1, 2, 0640), Access(1, 2, 0640), ""},
        {"less", Access(1, 2, 0664), Access(1, 2, 0600), ""},
        {"the group more", Access(1, 2, 0640), Access(1, 2, 0660), "its group"},
        {"others more", Access(1, 2, 0640), Access(1, 2, 0644), "others"},
        {"another owner is no gain", Access(1, 2, 0600), Access(3, 2, 0600), ""},
        {"another group with the old group's rights", Access(1, 2, 0640), Access(1, 3, 0640), "its group"},
        {"another group, others keeping theirs while the old group was denied", Access(1, 2, 0606),
         Access(1, 3, 0606), "others"},
        {"another group, the lesser for both", Access(1, 2, 0606), Access(1, 3, 0600), ""},
        {"a list kept", Access(1, 2, 0640, named), Access(1, 2, 0640, named), ""},
        {"a list lost, its group bits its mask", Access(1, 2, 0640, named), Access(1, 2, 0640), "its group"},
        {"a list lost, its group bits its own entry", Access(1, 2, 0640, named), Access(1, 2, 0600), ""},
        {"a named user more", Access(1, 2, 0640, named), Access(1, 2, 0660, namedWrites),
         "user " + platform::NameAndId(UserName(65534), 65534)},
        {"a list from nowhere", Access(1, 2, 0600), Access(1, 2, 0640, named),
         "user " + platform::NameAndId(UserName(65534), 65534)},
        {"the old owner's entry with more than the owner had, though an unused entry gave it more",
         Access(1, 2, 0460,
                acl::Make({{acl::kUserObj, 4},
                           {acl::kUser, 6, 1},
                           {acl::kGroupObj, 0},
                           {acl::kMask, 6},
                           {acl::kOther, 0}})),
         Access(5, 2, 0660,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kUser, 6, 1},
                           {acl::kGroupObj, 0},
                           {acl::kMask, 6},
                           {acl::kOther, 0}})),
         "user " + platform::NameAndId(UserName(1), 1)},
        {"the old owner's entry with the owner's rights", Access(1, 2, 0600),
         Access(5, 2, 0660,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kUser, 6, 1},
                           {acl::kGroupObj, 0},
                           {acl::kMask, 6},
                           {acl::kOther, 0}})),
         ""},
        {"an entry for the owner now is never looked at", Access(1, 2, 0600),
         Access(5, 2, 0600,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kUser, 7, 5},
                           {acl::kGroupObj, 0},
                           {acl::kMask, 0},
                           {acl::kOther, 0}})),
         ""},
        {"the old group's entry with its members' rights", Access(1, 2, 0640),
         Access(1, 3, 0640,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kGroupObj, 0},
                           {acl::kGroup, 4, 2},
                           {acl::kMask, 4},
                           {acl::kOther, 0}})),
         ""},
        {"the old group's entry with more", Access(1, 2, 0640),
         Access(1, 3, 0660,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kGroupObj, 0},
                           {acl::kGroup, 6, 2},
                           {acl::kMask, 6},
                           {acl::kOther, 0}})),
         "group " + platform::NameAndId(GroupNamed(2), 2)},
        {"another group that an entry of its own held to less than others",
         Access(1, 2, 0664,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kGroupObj, 6},
                           {acl::kGroup, 0, 3},
                           {acl::kMask, 6},
                           {acl::kOther, 4}})),
         Access(1, 3, 0644), "its group"},
    };
    // The cases compare class by class. In "a list lost, its group bits its mask", the group had
    // entry 0 under the list, but the plain 0640 gives it 4, so "its group". In "another group,
    // others keeping theirs", old group members had 0 and, as others now, get 6, so "others".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case, group 3 had an entry of its own of 0 under the old list, so becoming
        // the owning group with 4 is a gain even though others already had 4.
        EXPECT_EQ(platform::WhoGains(c.before, c.now), c.gains);
    }
}

// A file that its user cannot give its old owner or group (they are not root, or not in the group) keeps
// what those who owned it may do through entries of their own: the former owner gets the owner's rights,
// the members of the former group theirs, the new group no more than both its members and others had
// before (nor than an entry of its own gave it), and every entry what it gave under the old mask, with
// the mask no wider than the entries: nobody gains. Where everybody got the same anyway, no list is made.
TEST(FileAccess, ThoseWhoOwnedAFileKeepTheirRightsThroughEntriesOfTheirOwn) {
    constexpr uid_t kOwner = 1000;  // the file's owner
    constexpr uid_t kWriter = 2000; // who replaces it, the new owner
    constexpr uid_t kNamed = 3000;
    constexpr gid_t kGroup = 100;
    constexpr gid_t kWritersGroup = 200;
    constexpr gid_t kNamedGroup = 300;
    // A list in which the replacing writer has a named entry of its own, used to check that this
    // entry is dropped once the writer owns the file.
    const std::string shared = acl::Make({{acl::kUserObj, 6},
                                          {acl::kUser, 6, kWriter},
                                          {acl::kGroupObj, 4},
                                          {acl::kMask, 6},
                                          {acl::kOther, 0}});
    // old is the file's access before; owner and group are who replacing it makes the new owner
    // and group; mode and list are the expected result.
    const struct {
        const char* what;
        platform::FileAccess old;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string list;
    } cases[] = {
        {"owner and group kept", Access(kOwner, kGroup, 0660, shared), kOwner, kGroup, 0660, shared},
        {"owner lost, no list", Access(kOwner, kGroup, 0600), kWriter, kGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"owner lost, a list: the writer's own entry goes", Access(kOwner, kGroup, 0660, shared), kWriter,
         kGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 4},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"owner lost, named entries held by a mask",
         Access(kOwner, kGroup, 0660,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kUser, 6, kWriter},
                           {acl::kUser, 7, kNamed},
                           {acl::kGroupObj, 5},
                           {acl::kGroup, 7, kNamedGroup},
                           {acl::kMask, 6},
                           {acl::kOther, 0}})),
         kWriter, kGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kUser, 6, kNamed},
                    {acl::kGroupObj, 4},
                    {acl::kGroup, 6, kNamedGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"owner lost, a mask that gave nobody anything",
         Access(kOwner, kGroup, 0600,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kUser, 6, kNamed},
                           {acl::kGroupObj, 6},
                           {acl::kMask, 0},
                           {acl::kOther, 0}})),
         kWriter, kGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kUser, 0, kNamed},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"owner lost, all may do the same: no list", Access(kOwner, kGroup, 0666), kWriter, kGroup, 0666, ""},
        {"owner lost, the owner denied what others may", Access(kOwner, kGroup, 0066), kWriter, kGroup, 0066,
         acl::Make({{acl::kUserObj, 0},
                    {acl::kUser, 0, kOwner},
                    {acl::kGroupObj, 6},
                    {acl::kMask, 6},
                    {acl::kOther, 6}})},
        {"group lost, no list", Access(kOwner, kGroup, 0664), kOwner, kWritersGroup, 0664,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 4},
                    {acl::kGroup, 6, kGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 4}})},
        {"group lost, the group denied less than others", Access(kOwner, kGroup, 0606), kOwner, kWritersGroup,
         0606,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 0, kGroup},
                    {acl::kMask, 0},
                    {acl::kOther, 6}})},
        {"group lost, all may do the same: no list", Access(kOwner, kGroup, 0644), kOwner, kWritersGroup,
         0644, ""},
        {"group lost, the new group held by an entry of its own",
         Access(kOwner, kGroup, 0664,
                acl::Make({{acl::kUserObj, 6},
                           {acl::kGroupObj, 6},
                           {acl::kGroup, 0, kWritersGroup},
                           {acl::kMask, 6},
                           {acl::kOther, 4}})),
         kOwner, kWritersGroup, 0664,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 6, kGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 4}})},
        {"owner and group lost", Access(kOwner, kGroup, 0640), kWriter, kWritersGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kGroup, 4, kGroup},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
        {"owner and group lost, the group had what others had: no entry for it", Access(kOwner, kGroup, 0600),
         kWriter, kWritersGroup, 0660,
         acl::Make({{acl::kUserObj, 6},
                    {acl::kUser, 6, kOwner},
                    {acl::kGroupObj, 0},
                    {acl::kMask, 6},
                    {acl::kOther, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In "owner lost, no list", 0600 owned by kOwner becomes kWriter's, with an entry of 6 for
        // kOwner and a mask of 6 shown as the group digit. In "a mask that gave nobody anything",
        // kNamed and the group had 6 under mask 0, so both come out as 0, while the new mask 6
        // serves only the former owner's entry.
        const platform::FileAccess now = platform::WithOwnersLost(c.old, c.owner, c.group);
        EXPECT_EQ(now.owner, c.owner);
        EXPECT_EQ(now.group, c.group);
        EXPECT_EQ(now.mode, c.mode) << std::oct << now.mode;
        EXPECT_EQ(now.acl, c.list);
        // Every result must give nobody more than the old file did, which ties WithOwnersLost to
        // the rules WhoGains checks.
        EXPECT_EQ(platform::WhoGains(c.old, now), "");
    }
}

} // namespace
