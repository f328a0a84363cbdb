/*
 * Checks the effect helpers against a private registry. It confirms that each effect class id
 * equals its text form and that the picture effect parameter writes its two extra properties onto
 * a timeline node. It checks that DecibelsToRatio converts as a power ratio. It also checks that
 * the probes for COM class creation and automation members answer correctly after the host filter
 * module registers, after it unregisters, and when nothing was ever registered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/effect_clsids.h"
#include "effects/effect_helpers.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "support/guid_text.h"
#include "tests/platform/registry/temp_registry.h"
#include "tests/timeline/des_probe.h"
#include "timeline/kl_effect_param.h"

namespace {

// Each id is printed through GuidToString and compared as text, so a mismatch shows both forms
// side by side.
TEST(EffectClsids, ReadFromTheirTextAtLoad) {
    struct Case {
        // A reference member binds to the id object itself, so the loop reads whatever value it
        // holds when the test runs.
        const CLSID& clsid;
        const char* text;
    } cases[] = {
        {CLSID_PictureEffect, "{986644D1-6A97-4C23-8BA7-CD67B11463E1}"},
        {CLSID_ZimEffect, "{AE5B5C4A-4721-4077-B148-29591ECBF609}"},
        {CLSID_TextEffect, "{AA478771-468A-41AB-9D97-263B6580FE8C}"},
        {CLSID_MultiEffect, "{AA478751-468A-41AB-9D97-263B6580FE8C}"},
        {CLSID_ColorMixEffect, "{F0BA00A2-A4CC-4D1B-871F-8EA152BADBC6}"},
        {CLSID_CartoonEffect, "{83FA6AF5-5751-4783-8CE6-3F8A3320E154}"},
        {CLSID_NeonEffect, "{46754C1C-1AEC-4EDC-A735-527FAEDB28F2}"},
        {CLSID_FilmNoirEffect, "{7E002E7C-1050-47DB-919A-8B7E09CA78F2}"},
        {CLSID_PencilDrawingEffect, "{78AEE122-5292-4064-BC61-52B8B1C31E0E}"},
        {CLSID_WaterColorEffect, "{5897C539-6B62-40AD-A630-A349FFEF9731}"},
        {CLSID_CharcoalEffect, "{A7A9F00D-472C-49B3-A808-552E9A2B11AE}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(GuidToString(c.clsid)), c.text);
    }
}

TEST(EffectClsids, ThePictureEffectGetsItsExtras) {
    destl_test::TrackOnTimeline t;
    ComPtr<IAMTimelineObj> node;
    // The node starts with GUID_NULL as its class, so every property seen afterwards was written
    // by Apply.
    InsertTimelineEffect(t.timeline.Get(), t.trackObj.Get(), 0.0, 1.0, GUID_NULL,
                         node.ReleaseAndGetAddressOf());
    KLEffectParam picture(CLSID_PictureEffect, 2);
    picture.Apply(t.timeline.Get(), t.trackObj.Get(), node.Get(), &destl_test::kOutput);
    // Whole vectors are compared, so both the names and the order in which Apply wrote them are
    // checked.
    EXPECT_EQ(destl_test::PropertyNames(*AsDesNode(node.Get())),
              (std::vector<std::wstring>{L"Quality", L"AspectRatio"}));
}

// A power ratio is 10 raised to dB / 10: -3 dB gives 10^-0.3, about 0.50118723, and 20 dB gives
// 100.
TEST(DecibelsToRatio, IsAPowerRatio) {
    struct Case {
        float decibels;
        float ratio;
    } cases[] = {{0.0f, 1.0f}, {-10.0f, 0.1f}, {10.0f, 10.0f}, {-3.0f, 0.50118723f}, {20.0f, 100.0f}};
    for (const Case& c : cases) {
        // The tolerance scales with the ratio: 1e-4 at a ratio of 100, 1e-7 at 0.1.
        EXPECT_NEAR(DecibelsToRatio(c.decibels), c.ratio, c.ratio * 1e-6f) << c.decibels << " dB";
    }
}

// The host's filters registered from the host's filter module into a private registry.
class HostFilters : public ::testing::Test {
protected:
    // Members are built before SetUp, so the module registers while this fixture's registry
    // exists; ASSERT ends the test if registration fails.
    void SetUp() override { ASSERT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllRegisterServer"), S_OK); }
    // Lives as long as the fixture, so each test starts from a fresh registration and nothing
    // carries over to the next test.
    TempRegistry registry;
};

TEST_F(HostFilters, EveryFilterButCharcoalCanBeCreated) {
    for (const CLSID* clsid : {&CLSID_PictureEffect, &CLSID_ZimEffect, &CLSID_TextEffect, &CLSID_MultiEffect,
                               &CLSID_ColorMixEffect, &CLSID_CartoonEffect, &CLSID_NeonEffect,
                               &CLSID_FilmNoirEffect, &CLSID_PencilDrawingEffect, &CLSID_WaterColorEffect}) {
        EXPECT_TRUE(IsComClassCreatable(*clsid)) << GuidToString(*clsid);
    }
    // After the same registration, the charcoal class still cannot be created.
    EXPECT_FALSE(IsComClassCreatable(CLSID_CharcoalEffect));
    // The module reports it can unload only after every probe has released the instance it
    // created.
    EXPECT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllCanUnloadNow"), S_OK) << "no instance is left";
}

TEST_F(HostFilters, MembersAreKnownByTheFilterThatTakesThem) {
    struct Case {
        const CLSID& clsid;
        const wchar_t* name;
        bool known;
    } cases[] = {
        {CLSID_TextEffect, L"AutoResize", true},
        {CLSID_TextEffect, L"autoresize", true}, // automation names ignore letter case
        {CLSID_TextEffect, L"TextString", true},
        {CLSID_TextEffect, L"PictureFile", false},
        {CLSID_PictureEffect, L"PictureFile", true},
        {CLSID_PictureEffect, L"AutoResize", false},
        {CLSID_MultiEffect, L"SloMoFactor", true},
        {CLSID_ColorMixEffect, L"VideoColorMix", true},
        {CLSID_ZimEffect, L"UseDXTDuration", true},
        {CLSID_NeonEffect, L"Progress", true},
        {CLSID_NeonEffect, L"", false},
        {CLSID_CharcoalEffect, L"FxType", false}, // not on this machine
    };
    for (const Case& c : cases) {
        // The probe owns the name; the leak checker sees any path that forgets to free it.
        EXPECT_EQ(HasDispatchMember(c.clsid, SysAllocString(c.name)), c.known) << GuidToString(c.clsid);
    }
    // A null name answers false rather than failing.
    EXPECT_FALSE(HasDispatchMember(CLSID_TextEffect, nullptr));
    // The member probes, including the failing ones, must also leave no instance behind.
    EXPECT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllCanUnloadNow"), S_OK);
}

TEST(HostFiltersMissing, ProbesAnswerFalseWithoutRegistration) {
    // An empty private registry, so no class is known at all.
    TempRegistry empty;
    // The id is built at compile time from its text.
    constexpr GUID unknown = MakeGuid("{00000000-1111-2222-3333-444455556666}");
    EXPECT_FALSE(IsComClassCreatable(unknown));
    // Even the failing path gets a freshly allocated name to dispose of.
    EXPECT_FALSE(HasDispatchMember(unknown, SysAllocString(L"AutoResize")));
}

// Registers, confirms a class, unregisters and checks again; each step is ASSERTed so a failure
// stops the test before later checks run on the wrong state.
TEST(HostFiltersMissing, UnregisteringTakesThemAway) {
    TempRegistry registry;
    ASSERT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllRegisterServer"), S_OK);
    ASSERT_TRUE(IsComClassCreatable(CLSID_TextEffect));
    ASSERT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(IsComClassCreatable(CLSID_TextEffect));
}

} // namespace
