// A style module for the command-line host's tests, built like a plug-in: a style class over the shared
// engine and a text class for its titles and credits (whose style files lie in the module's data folder),
// its object map, the exports and registration through a registry script. Its stages do what the
// engine's do, except that the environment can make one of them fail, or press Ctrl-C at a chosen moment
// (ZT_TEST_STYLE_INTERRUPT): "initialize" (before any construction), "cuts" (during the construction,
// then waiting for the host's cancel request), "format" (after the construction, before the rendering),
// "twice" (two presses during the construction) or "exit" (as the host ends). ZT_TEST_STYLE_ODD_PROGRESS
// sends progress reports out of every range.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "construction/construction_progress.h"
#include "engine/generic_style.h"
#include "platform/com/module_exports.h"
#include "titles/text_base.h"

namespace {

constexpr CLSID CLSID_TestStyle = MakeGuid("{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}");
constexpr CLSID CLSID_TestStyleText = MakeGuid("{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002}");

const LocaleText kNames[] = {{0x0407, "Test: Mittel"}, {0x0409, "Test: Medium"}, {0, nullptr}};
const LocaleText kDescriptions[] = {{0x0409, "A style for testing the host."}, {0, nullptr}};

// True when ZT_TEST_STYLE_INTERRUPT asks for Ctrl-C at this moment.
bool InterruptAt(const char* moment) {
    const char* value = std::getenv("ZT_TEST_STYLE_INTERRUPT");
    return value != nullptr && std::string(value) == moment;
}

class TestStyle : public ComObjectRoot, public style::GenericStyle {
public:
    TestStyle() { SetLocaleTables(kNames, kDescriptions); }

protected:
    void ApplyPreset() override {
        CutPoints().SetPattern({4.0f});
        if (InterruptAt("initialize")) {
            std::raise(SIGINT);
        }
    }
    void SelectCutPoints(IZTAppInfo* a, MusicDataRef& m, VideoDataRef& v, style::SegmentList& c,
                         style::SegmentList& r) override {
        GenericStyle::SelectCutPoints(a, m, v, c, r);
        if (InterruptAt("cuts")) {
            // The user presses Ctrl-C; the host answers with a cancel request, seen at the next report.
            std::raise(SIGINT);
            for (int i = 0; i < 500 && !CancelRequested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (InterruptAt("twice")) {
            std::raise(SIGINT);
            std::raise(SIGINT);
        }
        if (std::getenv("ZT_TEST_STYLE_ODD_PROGRESS") != nullptr) {
            // Reports a host must draw whatever they say: past the total, below zero, no total.
            for (const auto& [progress, total] : {std::pair<LONG, LONG>{250, 100},
                                                  {-7, 100},
                                                  {INT32_MAX, 1},
                                                  {INT32_MIN, 3},
                                                  {5, 0},
                                                  {5, -1}}) {
                FireEvent(progress, total);
            }
        }
        if (std::getenv("ZT_TEST_STYLE_THROW") != nullptr) {
            throw std::runtime_error("stage failed");
        }
    }

public:
    HRESULT SetTimelineFormat(ZT_VIDEO_FORMAT video, ZT_AUDIO_FORMAT audio) override {
        if (InterruptAt("format")) {
            std::raise(SIGINT);
        }
        return GenericStyle::SetTimelineFormat(video, audio);
    }

private:
    static bool CancelRequested() {
        ProgressLock lock;
        return lock->cancelRequested;
    }
};

class TestStyleText : public ComObjectRoot, public TextBase {};

// "exit": the user presses Ctrl-C as the host ends, once its output is complete (the module's objects
// are destroyed as the process ends).
struct PressAtExit {
    ~PressAtExit() {
        if (InterruptAt("exit")) {
            std::raise(SIGINT);
        }
    }
} g_pressAtExit;

const ObjectMapEntry kObjectMap[] = {{&CLSID_TestStyle, &ClassObjectOf<TestStyle>},
                                     {&CLSID_TestStyleText, &ClassObjectOf<TestStyleText>}};

constexpr const char* kScript = R"(
HKCR
{
    K79001_TestStyle.TestStyle.1 = s 'TestStyle Class'
    {
        CLSID = s '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'
    }
    K79001_TestStyle.TestStyle = s 'TestStyle Class'
    {
        CLSID = s '{0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001}'
        CurVer = s 'K79001_TestStyle.TestStyle.1'
    }
    NoRemove CLSID
    {
        ForceRemove {0E5C7A21-52B4-4B8E-9D7A-3C1F00A79001} = s 'TestStyle Class'
        {
            ProgID = s 'K79001_TestStyle.TestStyle.1'
            VersionIndependentProgID = s 'K79001_TestStyle.TestStyle'
            InprocServer32 = s '%MODULE%'
            'Implemented Categories' = s '%MODULE%'
            {
                {390f9e99-171d-4a3b-a185-a0e495ba86d0}
            }
        }
        ForceRemove {0E5C7A21-52B4-4B8E-9D7A-3C1F00A79002} = s 'TestStyleText Class'
        {
            InprocServer32 = s '%MODULE%'
            'Implemented Categories' = s '%MODULE%'
            {
                {fd8abb6d-b549-4a66-94a9-3c360cd70490}
            }
        }
    }
}
)";

} // namespace

ZT_MODULE_EXPORTS(kObjectMap, kScript)
