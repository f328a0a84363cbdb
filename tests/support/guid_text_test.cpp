/*
 * Checks GUID text conversion both ways: lowercase input comes back in upper case, and unparseable
 * or null text gives GUID_NULL. Also checks that seconds become reference-time ticks truncated
 * toward zero.
 */
#include <gtest/gtest.h>

#include "support/guid_text.h"
#include "support/ref_time.h"

namespace {

TEST(GuidText, ConvertsBothWaysInCanonicalUpperCase) {
    GUID g = StringToGuid("{aa478751-468a-41ab-9d97-263b6580fe8c}");
    EXPECT_STREQ(GuidToString(g), "{AA478751-468A-41AB-9D97-263B6580FE8C}");
    EXPECT_EQ(StringToGuid("not a guid"), GUID_NULL);
    EXPECT_EQ(StringToGuid(nullptr), GUID_NULL);
}

TEST(RefTime, TruncatesTowardZero) {
    struct Case {
        float seconds;
        int64_t expected;
    };
    // At 10^7 ticks per second, 0.00000005 s is half a tick and truncates to 0, and -0.5 s gives
    // exactly -5000000.
    const Case cases[] = {{1.5f, 15000000}, {-0.5f, -5000000}, {0.00000005f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsToRefTime(c.seconds), c.expected) << c.seconds;
    }
}

} // namespace
