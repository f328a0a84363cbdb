// The text object as a host meets it: its identity from the module path, the locale from the process's
// code page, the parameter-type bits and which record each getter answers from, and the durations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/win32/code_page.h"
#include "support/localized_text.h"
#include "tests/titles/text_fixture.h"

namespace {

using titles_test::DataFolder;
using titles_test::TestText;

// Each test gets its own data folder through data_; NewText makes objects bound to it, and the
// fixture puts the module-wide locale back afterwards.
class TextObjectTest : public ::testing::Test {
protected:
    // Creating a text object or calling SetLocale also changes the module's current locale, as
    // LocaleFollowsTheProcessCodePage checks, so it is reset to 0x409 before the next test runs.
    void TearDown() override { SetCurrentLocale(0x409); }
    DataFolder data_;
};

TEST_F(TextObjectTest, NewObjectAnswersItsDefaults) {
    auto text = data_.NewText();
    ULONG type = 0;
    ASSERT_EQ(text->GetParamType(&type), S_OK);
    // A fresh object carries only the user-string bit, which is also the 0x1 the parameter-type
    // cases below start from.
    EXPECT_EQ(type, ZT_TEXT_PARAM_USER_STRING);
    // Preset to "x" so the check shows that GetString writes an empty, non-null string over it
    // rather than leaving the argument alone.
    BStr string(L"x");
    ASSERT_EQ(text->GetString(string.Out()), S_OK);
    EXPECT_FALSE(string.IsNull());
    EXPECT_EQ(string.Str(), L"");
    ULONG color = 0, bk = 0;
    ASSERT_EQ(text->GetColor(&color), S_OK);
    ASSERT_EQ(text->GetBkColor(&bk), S_OK);
    EXPECT_EQ(color, 0xFFFFFFu);
    EXPECT_EQ(bk, 0xFF000000u);
    // ConstructText succeeds with nothing set, and GetLocaleList is not implemented, so no locale
    // can be listed through this object.
    EXPECT_EQ(text->ConstructText(), S_OK);
    ULONG locales[4] = {};
    UINT count = 4;
    EXPECT_EQ(text->GetLocaleList(locales, &count), E_NOTIMPL);
    // All three GetInfo outputs are optional; passing none of them still succeeds.
    EXPECT_EQ(text->GetInfo(nullptr, nullptr, nullptr), S_OK);
    // The local name and the description are preset so the check shows they are overwritten with
    // empty strings.
    BStr name, local(L"x"), description(L"x");
    ASSERT_EQ(text->GetInfo(name.Out(), local.Out(), description.Out()), S_OK);
    EXPECT_EQ(name.Str(), L"T79002_TitleTestText");
    EXPECT_EQ(local.Str(), L"");
    EXPECT_EQ(description.Str(), L"");
}

// The cases run in order on one object, and kept is what GetParamType reports afterwards. A
// refused type leaves the previous value: 0x200000 and 0x8 fail and 0x1 remains, and 0x80000000
// fails after 0x00137111 was taken, so that value stays. 0 is accepted and clears every bit.
TEST_F(TextObjectTest, ParameterTypeIsCheckedAgainstTheAcceptedBits) {
    auto text = data_.NewText();
    const struct {
        ULONG type;
        HRESULT result;
        ULONG kept;
    } cases[] = {
        {0x200000, E_INVALIDARG, 0x1},           {0x8, E_INVALIDARG, 0x1}, {0x00137111, S_OK, 0x00137111},
        {0x80000000u, E_INVALIDARG, 0x00137111}, {0x10000, S_OK, 0x10000}, {0x0, S_OK, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(text->SetParamType(c.type), c.result);
        // 0xDEAD shows that GetParamType writes its output on every call.
        ULONG type = 0xDEAD;
        ASSERT_EQ(text->GetParamType(&type), S_OK);
        EXPECT_EQ(type, c.kept);
    }
}

// Which record each getter reads: the user's value only through its bit, otherwise the record of the
// object's kind (the title wins over the credits), before any style file was read.
TEST_F(TextObjectTest, GettersFollowTheUserBitsAndTheKindOfText) {
    // Every case loads the same user string, colours and durations before setting its type, so
    // each row says which record each getter answers from. It is the user's value under its bit,
    // otherwise an empty string, 0xFFFFFF and 0xFF000000.
    const struct {
        const char* name;
        ULONG type;
        const wchar_t* string;
        ULONG color;
        ULONG bk;
        // GetDuration gives 3.5 for a title, and also with neither kind bit, and 6.0 for credits.
        // With the user-durations bit it gives the set 5.0 intro minus its 1.0 dissolve, which is
        // 4.0.
        float duration;
    } cases[] = {
        {"user string only", ZT_TEXT_PARAM_USER_STRING, L"Our summer", 0xFFFFFF, 0xFF000000, 3.5f},
        {"title", ZT_TEXT_PARAM_TITLE, L"", 0xFFFFFF, 0xFF000000, 3.5f},
        {"credits", ZT_TEXT_PARAM_CREDITS, L"", 0xFFFFFF, 0xFF000000, 6.0f},
        {"title wins over credits", ZT_TEXT_PARAM_TITLE | ZT_TEXT_PARAM_CREDITS, L"", 0xFFFFFF, 0xFF000000,
         3.5f},
        {"user colours", ZT_TEXT_PARAM_USER_COLOR | ZT_TEXT_PARAM_USER_BKCOLOR | ZT_TEXT_PARAM_CREDITS, L"",
         0x123456, 0x80654321, 6.0f},
        {"user durations", ZT_TEXT_PARAM_USER_DURATIONS | ZT_TEXT_PARAM_CREDITS, L"", 0xFFFFFF, 0xFF000000,
         4.0f},
        {"everything", ZT_TEXT_PARAM_ALL, L"Our summer", 0x123456, 0x80654321, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = data_.NewText();
        BStr user(L"Our summer");
        ASSERT_EQ(text->SetString(user.Get()), S_OK);
        ASSERT_EQ(text->SetColor(0x123456), S_OK);
        ASSERT_EQ(text->SetBkColor(0x80654321), S_OK);
        // Starting from kDefaultTextDurations means only the intro fields differ from the
        // defaults.
        _ZT_TEXT_DURATION d = kDefaultTextDurations;
        d.ctIntroDuration = 5.0f;
        d.ctIntroDissolveDuration = 1.0f;
        ASSERT_EQ(text->SetTextDurations(d), S_OK);
        // The type is set last, so the getters must consult the bits when they are asked, not when
        // the values were stored.
        ASSERT_EQ(text->SetParamType(c.type), S_OK);

        BStr string;
        ASSERT_EQ(text->GetString(string.Out()), S_OK);
        EXPECT_EQ(string.Str(), c.string);
        ULONG color = 0, bk = 0;
        ASSERT_EQ(text->GetColor(&color), S_OK);
        ASSERT_EQ(text->GetBkColor(&bk), S_OK);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(bk, c.bk);
        float duration = 0;
        ASSERT_EQ(text->GetDuration(&duration), S_OK);
        EXPECT_FLOAT_EQ(duration, c.duration);
    }
}

TEST_F(TextObjectTest, NegativeOrUnmeasuredDurationsFail) {
    // SetTextDurations takes every pair, and only GetDuration judges them. It returns total minus
    // dissolve, or E_FAIL when either value is negative or NaN, so 0.5 - 1.0 gives -0.5.
    const struct {
        float total, dissolve;
        HRESULT result;
        float answer;
    } cases[] = {
        {5.0f, 1.0f, S_OK, 4.0f},
        {5.0f, -1.0f, E_FAIL, 0.0f},
        {-1.0f, 1.0f, E_FAIL, 0.0f},
        {0.5f, 1.0f, S_OK, -0.5f}, // kept: a dissolve longer than the text
        {std::nanf(""), 1.0f, E_FAIL, 0.0f},
    };
    auto text = data_.NewText();
    // One object with only the user-durations bit, so each GetDuration reads the pair just set.
    ASSERT_EQ(text->SetParamType(ZT_TEXT_PARAM_USER_DURATIONS), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        _ZT_TEXT_DURATION d = kDefaultTextDurations;
        d.ctIntroDuration = c.total;
        d.ctIntroDissolveDuration = c.dissolve;
        ASSERT_EQ(text->SetTextDurations(d), S_OK);
        float duration = 0;
        EXPECT_EQ(text->GetDuration(&duration), c.result);
        if (c.result == S_OK) {
            EXPECT_FLOAT_EQ(duration, c.answer);
        }
    }
}

// Every getter that writes through a pointer refuses null with E_POINTER.
TEST_F(TextObjectTest, NullOutputsAreRefused) {
    auto text = data_.NewText();
    EXPECT_EQ(text->GetString(nullptr), E_POINTER);
    EXPECT_EQ(text->GetFont(nullptr), E_POINTER);
    EXPECT_EQ(text->GetColor(nullptr), E_POINTER);
    EXPECT_EQ(text->GetBkColor(nullptr), E_POINTER);
    EXPECT_EQ(text->GetParamType(nullptr), E_POINTER);
    EXPECT_EQ(text->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(text->GetLocale(nullptr), E_POINTER);
}

TEST_F(TextObjectTest, HostStringsAreCopiedAndNullCountsAsEmpty) {
    auto text = data_.NewText();
    BSTR given = SysAllocString(L"Tom & Jerry");
    ASSERT_EQ(text->SetString(given), S_OK);
    given[0] = L'X'; // the host's string is its own
    SysFreeString(given);
    BStr answer;
    ASSERT_EQ(text->GetString(answer.Out()), S_OK);
    EXPECT_EQ(answer.Str(), L"Tom & Jerry");
    // A null BSTR is stored as empty, and GetString then hands back a non-null empty string.
    ASSERT_EQ(text->SetString(nullptr), S_OK);
    ASSERT_EQ(text->GetString(answer.Out()), S_OK);
    EXPECT_FALSE(answer.IsNull());
    EXPECT_EQ(answer.Str(), L"");
}

// Creating a text object sets its locale, and the module's, from the process's multibyte code page.
TEST_F(TextObjectTest, LocaleFollowsTheProcessCodePage) {
    const struct {
        UINT codePage;
        ULONG locale;
    } cases[] = {{932, 0x411}, {936, 0x804}, {949, 0x412}, {950, 0x404}, {65001, 0x409}, {1252, 0x409}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        // The override is in force only while NewText runs, so the locale is fixed at creation and
        // GetLocale reports it later with the override cleared.
        SetCodePageOverride(c.codePage);
        SetCurrentLocale(0x407); // an earlier SetLocale of a style object
        auto text = data_.NewText();
        SetCodePageOverride(0);
        ULONG locale = 0;
        ASSERT_EQ(text->GetLocale(&locale), S_OK);
        EXPECT_EQ(locale, c.locale);
        // The module-wide locale, preset to 0x407, is overwritten by the creation as well.
        EXPECT_EQ(GetCurrentLocale(), c.locale);
    }
    auto text = data_.NewText();
    // SetLocale after creation changes the object's locale and the module's current one alike.
    ASSERT_EQ(text->SetLocale(0x40C), S_OK);
    ULONG locale = 0;
    ASSERT_EQ(text->GetLocale(&locale), S_OK);
    EXPECT_EQ(locale, 0x40Cu);
    EXPECT_EQ(GetCurrentLocale(), 0x40Cu);
}

// "/opt/S/K73003_Orvo3_MSlow.so" drops its extension and gains a slash to become the folder. Its
// file name, with the leading K replaced by T and "Text" appended, is the internal name. "/a.b/"
// shows that a dot in a directory is not taken for an extension, and "relative/K7" works without
// one.
TEST_F(TextObjectTest, NamesAndDataFolderComeFromTheModulePath) {
    const struct {
        const char* module;
        const wchar_t* folder;
        const wchar_t* internalName;
    } cases[] = {
        {"/opt/S/K73003_Orvo3_MSlow.so", L"/opt/S/K73003_Orvo3_MSlow/", L"T73003_Orvo3_MSlowText"},
        {"/a.b/K71001_Orvo1_VSlow.so", L"/a.b/K71001_Orvo1_VSlow/", L"T71001_Orvo1_VSlowText"},
        {"relative/K7", L"relative/K7/", L"T7Text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        auto text = MakeComObject<TestText>(c.module);
        EXPECT_EQ(text->DataFolder(), c.folder);
        // GetDataPath(nullptr) is the folder itself, and a name is appended to it with no extra
        // separator.
        EXPECT_EQ(text->GetDataPath(nullptr), c.folder);
        EXPECT_EQ(text->GetDataPath(L"a.xml"), std::wstring(c.folder) + L"a.xml");
        BStr name;
        ASSERT_EQ(text->GetInfo(name.Out(), nullptr, nullptr), S_OK);
        EXPECT_EQ(name.Str(), c.internalName);
    }
    // An empty module path yields no folder and makes construction throw.
    EXPECT_THROW(MakeComObject<TestText>(""), std::runtime_error);
}

TEST_F(TextObjectTest, MediaNamesAreJoinedToTheDataFolderUnlessAbsolute) {
    auto text = data_.NewText();
    const std::wstring folder = titles_test::Wide(data_.Folder());
    // Relative names, including ones with subfolders, are joined to the data folder; a name
    // starting with '/' comes back unchanged.
    EXPECT_EQ(text->ResolveMediaPath(L"sky.png"), folder + L"sky.png");
    EXPECT_EQ(text->ResolveMediaPath(L"pictures/sky.png"), folder + L"pictures/sky.png");
    EXPECT_EQ(text->ResolveMediaPath(L"/home/me/sky.png"), L"/home/me/sky.png");
    data_.Write("here.txt", "x");
    EXPECT_TRUE(text->FileExists(folder + L"here.txt"));
    EXPECT_FALSE(text->FileExists(folder + L"missing.txt"));
    // FileAccess with mode 0 answers 0 for a file that exists.
    EXPECT_EQ(text->FileAccess((folder + L"here.txt").c_str(), 0), 0);
}

TEST_F(TextObjectTest, TimelineFormatNeedsARenderedTimelineButIsKept) {
    auto text = data_.NewText();
    ZT_VIDEO_FORMAT video{};
    video.frameRate = 25.0f;
    video.width = 720;
    video.height = 576;
    ZT_AUDIO_FORMAT audio{48000, 2, 16};
    // No timeline exists yet, so the format is refused with E_POINTER.
    EXPECT_EQ(text->SetTimelineFormat(video, audio), E_POINTER);
    // A rendering (even one that finds no text) leaves a timeline the format then reaches.
    EXPECT_EQ(text->RenderText(nullptr, 0), S_FALSE);
    EXPECT_EQ(text->SetTimelineFormat(video, audio), S_OK);
    // Reading the frame rate back from the model's video group shows the format reached it after
    // the render.
    EXPECT_EQ(text->Model()->GetVideoGroup().GetFps(), 25.0);
}

} // namespace
