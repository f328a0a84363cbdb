// The text classes of the 24 style modules as a host meets them: created by class identifier through
// the registry, each renders the title and the credits of its own shipped style files, with its series'
// look and its pace's timing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/text_interfaces.h"
#include "effects/effect_clsids.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/timeline_xml.h"
#include "support/xml_document.h"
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
        EXPECT_TRUE(IsFile(DataFolder(c) + "scramble.key")) << "the key of scrambled data files";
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

// A module and its data folder copied into a scratch folder, laid out as the build and an installation
// lay them out, so that a test may change the data files.
class ModuleCopy {
public:
    explicit ModuleCopy(const Configuration& c) : name_(c.internalName) {
        std::string pattern = (std::filesystem::temp_directory_path() / "module-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        dir_ = pattern + "/";
        std::filesystem::copy_file(std::string(ZT_STYLES_DIR) + "/" + name_ + ".so", ModulePath());
        std::filesystem::copy(DataFolder(c), Folder(), std::filesystem::copy_options::recursive);
    }
    ~ModuleCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    std::string ModulePath() const { return dir_ + name_ + ".so"; }
    std::string Folder() const { return dir_ + name_ + "/"; }

private:
    std::string name_;
    std::string dir_;
};

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The saved timeline of a title or the credits of the text class, with its length.
std::string RenderedText(const CLSID& textClass, bool title) {
    ComPtr<IZTText2> text;
    EXPECT_EQ(CoCreateInstance(textClass, nullptr, CLSCTX_INPROC_SERVER, IID_IZTText2,
                               text.ReleaseAndGetVoidAddress()),
              S_OK);
    if (!text) {
        return {};
    }
    EXPECT_EQ(text->SetLocale(0x409), S_OK);
    EXPECT_EQ(text->SetParamType(title ? ZT_TEXT_PARAM_TITLE : ZT_TEXT_PARAM_CREDITS), S_OK);
    IAMTimeline* raw = nullptr;
    EXPECT_EQ(text->RenderText(&raw, 0), S_OK);
    std::string xml;
    if (raw != nullptr) {
        EXPECT_EQ(SaveTimelineXml(raw, &xml), S_OK);
        raw->Release();
    }
    float duration = 0;
    EXPECT_EQ(text->GetDuration(&duration), S_OK);
    return xml + "\nduration " + std::to_string(duration);
}

// The shipped styles may be scrambled: a module finds the key in its own data folder and renders a
// scrambled title or credits file as it renders the plain one.
TEST(TextModules, AScrambledStyleFileRendersAsThePlainOne) {
    TempRegistry registry; // no "ScrambleKeyFile" value: the key must be the one beside the files
    const std::vector<unsigned char> key = ReadBytes(ZT_SCRAMBLE_KEY_FILE);
    ASSERT_EQ(key.size(), kScrambleKeyLength);
    for (int series = 1; series <= 4; ++series) {
        const Configuration* found = nullptr;
        for (const Configuration& c : kConfigurations) {
            if (c.series == series) {
                found = &c;
                break;
            }
        }
        ASSERT_NE(found, nullptr);
        const Configuration& c = *found;
        SCOPED_TRACE(c.internalName);
        ModuleCopy copy(c);
        ASSERT_EQ(CallModuleEntry(copy.ModulePath().c_str(), "DllRegisterServer"), S_OK);
        for (const bool title : {true, false}) {
            SCOPED_TRACE(title ? "title" : "credits");
            const std::string file = copy.Folder() + c.internalName + (title ? "_Title.xml" : "_Credits.xml");
            const std::string plain = RenderedText(c.textClsid, title);

            std::vector<unsigned char> bytes = ReadBytes(file);
            XorScramble(bytes.data(), bytes.data(), bytes.size(), key.data(), key.size());
            ASSERT_NE(std::string(bytes.begin(), bytes.begin() + 5), "<?xml");
            WriteBytes(file, bytes);
            EXPECT_EQ(RenderedText(c.textClsid, title), plain);

            // Without its key the file reads as nothing, and the style's defaults show.
            std::error_code error;
            std::filesystem::rename(copy.Folder() + "scramble.key", copy.Folder() + "key.away", error);
            ASSERT_FALSE(error) << "no key in the data folder";
            EXPECT_NE(RenderedText(c.textClsid, title), plain);
            std::filesystem::rename(copy.Folder() + "key.away", copy.Folder() + "scramble.key", error);
            ASSERT_FALSE(error);
        }
        ASSERT_EQ(CallModuleEntry(copy.ModulePath().c_str(), "DllUnregisterServer"), S_OK);
    }
}

} // namespace
