#include "platform/win32/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/common/access_control.h"

namespace {

using acl::Entry;

// Where a list cannot be kept, the bits that stand for it give the owning group what its own entry gave
// it under the mask, never the mask itself (which the bits show while a list is there).
TEST(FileAccess, BitsWithoutAListGiveTheGroupNoMoreThanTheListDid) {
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
        EXPECT_EQ(platform::GroupBitsWithoutAcl(c.mode, c.list), c.expected);
    }
}

// The lock file of a registry lets exactly those read and write it who may write the registry.
TEST(FileAccess, WritersOnlyKeepsThoseWhoMayWriteAndNobodyElse) {
    const struct {
        mode_t mode;
        mode_t expected;
    } modes[] = {{0600, 0600}, {0644, 0600}, {0664, 0660}, {0666, 0666},
                 {0444, 0000}, {0622, 0666}, {0755, 0600}};
    for (const auto& m : modes) {
        EXPECT_EQ(platform::WritersOnly(m.mode), m.expected) << std::oct << m.mode;
    }
    const std::string list = acl::Make({{acl::kUserObj, 6},
                                        {acl::kUser, 4, 65534},
                                        {acl::kUser, 7, 65533},
                                        {acl::kGroupObj, 5},
                                        {acl::kMask, 7},
                                        {acl::kOther, 0}});
    EXPECT_EQ(platform::AclWritersOnly(list), acl::Make({{acl::kUserObj, 6},
                                                         {acl::kUser, 0, 65534},
                                                         {acl::kUser, 6, 65533},
                                                         {acl::kGroupObj, 0},
                                                         {acl::kMask, 6},
                                                         {acl::kOther, 0}}));
    EXPECT_EQ(platform::AclWritersOnly(""), "");
}

// A file that gets another group than its own gives that group the rights of others, list or not.
TEST(FileAccess, AnotherGroupGetsTheRightsOfOthers) {
    std::string list = acl::Make(
        {{acl::kUserObj, 6}, {acl::kUser, 4, 65534}, {acl::kGroupObj, 6}, {acl::kMask, 6}, {acl::kOther, 4}});
    mode_t mode = 0664;
    platform::GroupAsOthers(&mode, &list);
    EXPECT_EQ(mode, 0644u);
    EXPECT_EQ(list, acl::Make({{acl::kUserObj, 6},
                               {acl::kUser, 4, 65534},
                               {acl::kGroupObj, 4},
                               {acl::kMask, 6},
                               {acl::kOther, 4}}));
}

} // namespace
