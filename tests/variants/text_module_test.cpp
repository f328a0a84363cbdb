// The text classes of the 24 style modules as a host meets them: created by class identifier through
// the registry, each renders the title and the credits of its own shipped style files, with its series'
// look and its pace's timing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "api/text_interfaces.h"
#include "effects/effect_clsids.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "tests/platform/registry/temp_registry.h"
#include "tests/titles/text_fixture.h"
#include "variants/configuration.h"

namespace {

using titles_test::PropertiesNamed;
using titles_test::StringOf;

// The timing the table of text styles gives each pace: total length and dissolve of title and credits.
struct PaceTiming {
    Pace pace;
    float titleTotal, titleDissolve, creditsTotal, creditsDissolve;
};
constexpr PaceTiming kTimings[] = {
    {Pace::VSlow, 6.0f, 1.5f, 9.0f, 1.5f},  {Pace::Slow, 5.5f, 1.25f, 8.0f, 1.25f},
    {Pace::MSlow, 5.0f, 1.0f, 7.5f, 1.0f},  {Pace::MFast, 4.5f, 1.0f, 7.0f, 1.0f},
    {Pace::Fast, 4.0f, 0.75f, 6.0f, 0.75f}, {Pace::VFast, 3.5f, 0.5f, 5.0f, 0.5f},
};

const PaceTiming& TimingOf(Pace pace) {
    for (const PaceTiming& t : kTimings) {
        if (t.pace == pace) {
            return t;
        }
    }
    return kTimings[0];
}

std::string DataFolder(const Configuration& c) {
    return std::string(ZT_STYLES_DIR) + "/" + c.internalName + "/";
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(TextModules, EveryModuleRendersItsOwnTitleAndCredits) {
    TempRegistry registry;
    for (const Configuration& c : kConfigurations) {
        SCOPED_TRACE(c.internalName);
        const std::string module = std::string(ZT_STYLES_DIR) + "/" + c.internalName + ".so";
        ASSERT_EQ(CallModuleEntry(module.c_str(), "DllRegisterServer"), S_OK);
        EXPECT_TRUE(IsFile(DataFolder(c) + c.internalName + "_Title.xml"));
        EXPECT_TRUE(IsFile(DataFolder(c) + c.internalName + "_Credits.xml"));
        const PaceTiming& timing = TimingOf(c.pace);

        for (const bool title : {true, false}) {
            SCOPED_TRACE(title ? "title" : "credits");
            ComPtr<IZTText2> text;
            ASSERT_EQ(CoCreateInstance(c.textClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZTText2,
                                       text.ReleaseAndGetVoidAddress()),
                      S_OK);
            ASSERT_EQ(text->SetLocale(0x409), S_OK);
            ASSERT_EQ(text->SetParamType(title ? ZT_TEXT_PARAM_TITLE : ZT_TEXT_PARAM_CREDITS), S_OK);
            IAMTimeline* raw = nullptr;
            ASSERT_EQ(text->RenderText(&raw, 0), S_OK);
            const titles_test::Rendered rendered = titles_test::Inspect(raw);
            raw->Release();
            float duration = 0;
            ASSERT_EQ(text->GetDuration(&duration), S_OK);
            EXPECT_FLOAT_EQ(duration, title ? timing.titleTotal - timing.titleDissolve
                                            : timing.creditsTotal - timing.creditsDissolve);

            const DesNode* track = rendered.videoTrack;
            ASSERT_NE(track, nullptr);
            ASSERT_EQ(track->sources.size(), 1u);
            EXPECT_EQ(PropertiesNamed(track->sources[0].Get(), L"Color").size(), 1u) << "a colour source";
            const DesNode* words = rendered.EffectOf(CLSID_TextEffect);
            ASSERT_NE(words, nullptr);
            EXPECT_EQ(words->stop, static_cast<REFERENCE_TIME>(
                                       (title ? timing.titleTotal : timing.creditsTotal) * 10000000.0));
            const auto strings = PropertiesNamed(words, L"TextString");
            ASSERT_FALSE(strings.empty());
            EXPECT_EQ(StringOf(strings[0]), title ? L"{my Zelto}" : L"{styled by Zelto\\nwww.zelto.example}");

            // The series' look.
            switch (c.series) {
            case 1: // an effect stack of catalogue looks over the colour
                EXPECT_NE(rendered.EffectOf(CLSID_MultiEffect), nullptr);
                break;
            case 2: { // a picture of the data folder
                const DesNode* picture = rendered.EffectOf(CLSID_PictureEffect);
                ASSERT_NE(picture, nullptr);
                const auto files = PropertiesNamed(picture, L"PictureFile");
                ASSERT_EQ(files.size(), 1u);
                const std::wstring file = StringOf(files[0]);
                EXPECT_TRUE(IsFile(std::string(file.begin(), file.end())))
                    << std::string(file.begin(), file.end());
                break;
            }
            case 3: // typed out: the text's steps follow its whole value
                EXPECT_EQ(strings.size(), 2u);
                break;
            case 4: // text and background trade colours
                EXPECT_EQ(PropertiesNamed(words, L"BkgndMode").size(), 1u);
                EXPECT_EQ(PropertiesNamed(words, L"TextColorR").size(), 1u);
                break;
            }
        }
        ASSERT_EQ(CallModuleEntry(module.c_str(), "DllUnregisterServer"), S_OK);
    }
}

} // namespace
