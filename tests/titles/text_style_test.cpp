// Reading the text-style files into the parameters of a rendering: defaults, colours, shadow geometry,
// layout, animations, the length T from a video or Zim file, the host's overrides and the locale's
// defaults.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "support/localized_text.h"
#include "tests/platform/mediadet/media_files.h"
#include "tests/titles/text_fixture.h"
#include "titles/text_defaults.h"

namespace {

using titles_test::DataFolder;
using titles_test::Style;
using titles_test::Wide;

class TextStyleTest : public ::testing::Test {
protected:
    // Sets the current locale back to 0x409 after every test, so a locale one test leaves set
    // cannot change the defaults the next test expects.
    void TearDown() override { SetCurrentLocale(0x409); }

    // The title's composed parameters after writing the title file.
    TextParams ComposeTitle(const std::string& xml, ULONG extraBits = 0) {
        data_.WriteStyle("Title", xml);
        // Replaces any earlier object, so each call composes from the file just written; text_
        // stays set so the test can query the object's nodes or duration afterwards.
        text_ = data_.NewText();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void; a failure is still recorded and composing goes on.
        EXPECT_EQ(text_->SetParamType(ZT_TEXT_PARAM_TITLE | extraBits), S_OK);
        TextParams p;
        EXPECT_EQ(text_->ComposeTextParams(&p), S_OK);
        return p;
    }

    DataFolder data_;
    ComPtr<ComObject<titles_test::TestText>> text_;
};

TEST_F(TextStyleTest, AnEmptyStyleGivesTheDefaultTimingAndKeepsTheRest) {
    data_.WriteStyle("Title", Style(""));
    auto text = data_.NewText();
    ASSERT_EQ(text->SetParamType(ZT_TEXT_PARAM_TITLE), S_OK);
    // TitleParams is the record LoadTextStyle fills; it is edited first so the checks show which
    // fields the load resets and which it leaves.
    TextParams& record = text->TitleParams();
    record.durations.ctIntroDuration = 9.0f;
    record.durations.ctLogoFadeIn = 3.0f;
    record.animation = ZT_TEXT_ANIM_ZOOMIN;
    record.textColor = 0x102030;
    record.layoutX0 = 0.3f;
    ASSERT_TRUE(text->LoadTextStyle(L"K79002_TitleTest_Title.xml", record));
    // An empty style resets all timing fields and the animation bits, set to ZOOMIN above, to
    // their defaults, while the text colour and the box keep the values written into the record.
    EXPECT_EQ(record.durations.ctIntroDuration, 4.5f);
    EXPECT_EQ(record.durations.ctIntroDissolveDuration, 1.0f);
    EXPECT_EQ(record.durations.ctLogoFadeIn, 1.5f);
    EXPECT_EQ(record.durations.ctLogoFadeOut, 1.5f);
    EXPECT_EQ(record.durations.ctIntroStart, 0.0f);
    EXPECT_EQ(record.animation, 0u);
    EXPECT_EQ(record.textColor, 0x102030u);
    EXPECT_EQ(record.layoutX0, 0.3f);

    // A missing file changes nothing and says so.
    record.durations.ctIntroDuration = 9.0f;
    // LoadTextStyle returns false for a file that is not there, and the 9.0 set just before stays.
    EXPECT_FALSE(text->LoadTextStyle(L"K79002_TitleTest_Missing.xml", record));
    EXPECT_EQ(record.durations.ctIntroDuration, 9.0f);
}

TEST_F(TextStyleTest, WithoutTheTitleBitTheCreditsFileIsRead) {
    data_.WriteStyle("Title", Style("<durations total=\"3\"/>"));
    data_.WriteStyle("Credits", Style("<text><color red=\"0\" green=\"0\" blue=\"255\"/></text>"));
    // Type 0 has no title bit, so it behaves like ZT_TEXT_PARAM_CREDITS: both read the Credits
    // file and never see the Title file's total of 3.
    for (ULONG type : {0ul, static_cast<unsigned long>(ZT_TEXT_PARAM_CREDITS)}) {
        SCOPED_TRACE(type);
        auto text = data_.NewText();
        ASSERT_EQ(text->SetParamType(type), S_OK);
        TextParams p;
        ASSERT_EQ(text->ComposeTextParams(&p), S_OK);
        // 7.0 is the credits default total, since the Credits file gives no durations; the title's
        // default, as the first test shows, is 4.5.
        EXPECT_EQ(p.durations.ctIntroDuration, 7.0f);
        // Blue 255 with red and green 0 lands in the low byte, so the text colour is laid out as
        // 0xRRGGBB.
        EXPECT_EQ(p.textColor, 0x0000FFu);
        EXPECT_EQ(text->CreditsParams().textColor, 0x0000FFu) << "the credits record keeps the file's values";
    }
    // A null output pointer gives E_POINTER rather than S_OK.
    EXPECT_EQ(data_.NewText()->ComposeTextParams(nullptr), E_POINTER);
}

TEST_F(TextStyleTest, MalformedFilesResetOnlyTimingAnimationsAndTheTextNode) {
    // An unclosed element, a root other than textstyle and a document with a DOCTYPE are each
    // treated like a style with nothing in it.
    for (const char* content : {"<?xml version=\"1.0\"?><textstyle><text>", "<?xml version=\"1.0\"?><other/>",
                                "<?xml version=\"1.0\"?><!DOCTYPE textstyle><textstyle/>"}) {
        SCOPED_TRACE(content);
        data_.WriteStyle("Title",
                         Style("<text><param name=\"A\" value=\"1\"/><anim type=\"zoomin\"/></text>"));
        auto text = data_.NewText();
        ASSERT_EQ(text->SetParamType(ZT_TEXT_PARAM_TITLE), S_OK);
        TextParams& record = text->TitleParams();
        // A valid load comes first so the text node is set, and the malformed load after it can be
        // seen to clear it.
        ASSERT_TRUE(text->LoadTextStyle(L"K79002_TitleTest_Title.xml", record));
        ASSERT_TRUE(text->TextNode().IsValid());
        record.textColor = 0x445566;
        record.durations.ctIntroDuration = 9.0f;
        data_.WriteStyle("Title", content);
        // The malformed load still returns true; only a missing file gives false.
        EXPECT_TRUE(text->LoadTextStyle(L"K79002_TitleTest_Title.xml", record));
        EXPECT_EQ(record.durations.ctIntroDuration, 4.5f);
        EXPECT_EQ(record.animation, 0u);
        // The colour written into the record survives, while the timing returns to 4.5 and the
        // animation bits to 0.
        EXPECT_EQ(record.textColor, 0x445566u);
        EXPECT_FALSE(text->TextNode().IsValid());
    }
}

TEST_F(TextStyleTest, BackgroundColours) {
    // For type color only red, green and blue count: each is clamped to 0..255 and a missing one
    // is 255, so red 300 and green -5 give 0xFFFF00FF, red 16 and green 32 give 0xFF1020FF, and a
    // color attribute is ignored.
    const struct {
        const char* element;
        LONG type;
        ULONG color;
        const wchar_t* image;
    } cases[] = {
        {"<background type=\"color\" color=\"#102030\"/>", ZT_TEXT_BG_COLOR, 0xFFFFFFFF, L""},
        {"<background type=\"color\" red=\"300\" green=\"-5\" blue=\"#ff\"/>", ZT_TEXT_BG_COLOR, 0xFFFF00FF,
         L""},
        {"<background type=\"color\" red=\"16\" green=\"32\"/>", ZT_TEXT_BG_COLOR, 0xFF1020FF, L""},
        {"<background type=\"image\" value=\"sky.png\" color=\"#102030\"/>", ZT_TEXT_BG_IMAGE, 0xFF102030,
         L"sky.png"},
        {"<background type=\"image\" value=\"sky.png\" color=\"1193046\"/>", ZT_TEXT_BG_IMAGE, 0xFF123456,
         L"sky.png"},
        {"<background type=\"plasma\" color=\"#80102030\"/>", ZT_TEXT_BG_COLOR, 0xFF102030, L""},
        {"<background type=\"Color\" red=\"1\"/>", ZT_TEXT_BG_COLOR, 0xFF000000, L""},
    };
    // Other types read the color attribute as #hex or decimal (1193046 is 0x123456) and force the
    // top byte to 0xFF, so #80102030 gives 0xFF102030; an unknown type, including the capitalised
    // Color, ends as ZT_TEXT_BG_COLOR.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const TextParams p = ComposeTitle(Style(c.element));
        EXPECT_EQ(p.backgroundType, c.type);
        EXPECT_EQ(p.backgroundColor, c.color);
        EXPECT_EQ(p.backgroundImage.Str(), c.image);
    }
}

TEST_F(TextStyleTest, TextColourFontLayoutAlignmentAndShadow) {
    const TextParams p = ComposeTitle(Style(R"(<text>
        <color red="300" green="-5"/>
        <font value="-20,0,0,0,700,0,0,0,0,3,2,1,34,Verdana"/>
        <layout x0="0.2"/>
        <alignment horizontal="right" vertical="top"/>
        <effect type="hardshadow" dx="16" dy="12" size="8"/>
    </text>)"));
    // Red 300 clamps to 255, green -5 to 0 and the missing blue defaults to 255, giving 0xFF00FF.
    EXPECT_EQ(p.textColor, 0xFF00FFu);
    EXPECT_EQ(p.font.Str(), L"-20,0,0,0,700,0,0,0,0,3,2,1,34,Verdana");
    EXPECT_FLOAT_EQ(p.layoutX0, 0.2f);
    // Only x0 is given; y0, x1 and y1 keep the default box of 0.1, 0.9 and 0.9.
    EXPECT_FLOAT_EQ(p.layoutY0, 0.1f);
    EXPECT_FLOAT_EQ(p.layoutX1, 0.9f);
    EXPECT_FLOAT_EQ(p.layoutY1, 0.9f);
    // Right gives 2 and top 0; the cases below give left 0 and bottom 2, and anything else,
    // including middle and the capitalised Top, leaves the default 1.
    EXPECT_EQ(p.horizontalAlign, 2);
    EXPECT_EQ(p.verticalAlign, 0);
    EXPECT_EQ(p.shadowType, 1);
    // dx and size are divided by 320 and dy by 240: 16/320 = 0.05, 12/240 = 0.05, 8/320 = 0.025,
    // and softshadow's dx 32 gives 32/320 = 0.1.
    EXPECT_FLOAT_EQ(p.shadowDx, 0.05f);
    EXPECT_FLOAT_EQ(p.shadowDy, 0.05f);
    EXPECT_FLOAT_EQ(p.shadowSize, 0.025f);

    const struct {
        const char* element;
        LONG shadow;
        float dx;
        LONG horizontal, vertical;
        const wchar_t* font;
    } cases[] = {
        {"<effect type=\"softshadow\" dx=\"32\"/>", 2, 0.1f, 1, 1, kGenericFont},
        {"<effect type=\"innershadow\"/>", 3, 0.0f, 1, 1, kGenericFont},
        {"<effect type=\"glow\" dx=\"32\"/>", 0, 0.0f, 1, 1, kGenericFont}, // unknown: no geometry either
        {"<alignment horizontal=\"left\" vertical=\"bottom\"/>", 0, 0.0f, 0, 2, kGenericFont},
        {"<alignment horizontal=\"middle\" vertical=\"Top\"/>", 0, 0.0f, 1, 1, kGenericFont},
        {"<font/>", 0, 0.0f, 1, 1, L""},
    };
    // Each element stands alone inside text, so the other fields keep their defaults; an empty
    // font element clears the font to an empty string instead of kGenericFont.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const TextParams q = ComposeTitle(Style(std::string("<text>") + c.element + "</text>"));
        EXPECT_EQ(q.shadowType, c.shadow);
        EXPECT_FLOAT_EQ(q.shadowDx, c.dx);
        EXPECT_EQ(q.horizontalAlign, c.horizontal);
        EXPECT_EQ(q.verticalAlign, c.vertical);
        EXPECT_EQ(q.font.Str(), c.font);
    }
}

TEST_F(TextStyleTest, AnimationsReplaceTheBitsAndSetTheFades) {
    const TextParams p = ComposeTitle(Style(R"(<text>
        <anim type="fadein" duration="0.5" initial="0.25"/>
        <anim type="fadeout" final="0.5"/>
        <anim type="zoomout"/><anim type="typewriter"/><anim type="colorreverse"/><anim type="spin"/>
        <anim type="zoomin"/>
    </text>)"));
    // The bits of the listed anim elements combine into 0x3F.
    EXPECT_EQ(p.animation, 0x3Fu);
    // The fadein's duration goes to ctLogoFadeIn and its initial to fadeInInitial, with the absent
    // final left at 1.0; the fadeout gives no duration, so ctLogoFadeOut stays 1.5 and only its
    // final changes.
    EXPECT_FLOAT_EQ(p.durations.ctLogoFadeIn, 0.5f);
    EXPECT_FLOAT_EQ(p.fadeInInitial, 0.25f);
    EXPECT_FLOAT_EQ(p.fadeInFinal, 1.0f);
    EXPECT_FLOAT_EQ(p.durations.ctLogoFadeOut, 1.5f);
    EXPECT_FLOAT_EQ(p.fadeOutInitial, 1.0f);
    EXPECT_FLOAT_EQ(p.fadeOutFinal, 0.5f);
    // Type names are matched with their case: FadeIn is not recognised and sets no bit.
    EXPECT_EQ(ComposeTitle(Style("<text><anim type=\"FadeIn\"/></text>")).animation, 0u);
}

// A number of a style file that is not finite is not given: the timing, fades, box and shadow keep their
// defaults instead of reaching the rendering as infinities.
TEST_F(TextStyleTest, NumbersThatAreNotFiniteAreNotGiven) {
    // 1e39 and 1e300 parse but exceed the float range, so as floats they become infinities and
    // count as not finite as well; 1e999 overflows even a double.
    const TextParams p = ComposeTitle(Style(R"(<durations total="1e999" dissolve="-inf"/>
        <audioclip value="chime.wav" gaindb="nan" fadein="1e39" fadeout="-Infinity"/>
        <text><layout x0="inf" y0="0.2" x1="-1e999" y1="NaN"/>
        <anim type="fadein" duration="1e999" initial="inf" final="-inf"/>
        <anim type="fadeout" duration="-1e999" initial="nan" final="1e300"/>
        <effect type="hardshadow" dx="inf" dy="1e39" size="-1e999"/></text>)"));
    EXPECT_EQ(p.durations.ctIntroDuration, 4.5f);
    EXPECT_EQ(p.durations.ctIntroDissolveDuration, 1.0f);
    EXPECT_EQ(p.audioGain, 1.0f);
    EXPECT_EQ(p.audioFadeIn, 0.0f);
    EXPECT_EQ(p.audioFadeOut, 0.0f);
    // y0 is the only finite box value and is kept; every other corner falls back on its own
    // default.
    EXPECT_EQ(p.layoutX0, 0.1f);
    EXPECT_FLOAT_EQ(p.layoutY0, 0.2f);
    EXPECT_EQ(p.layoutX1, 0.9f);
    EXPECT_EQ(p.layoutY1, 0.9f);
    EXPECT_EQ(p.durations.ctLogoFadeIn, 1.5f);
    EXPECT_EQ(p.fadeInInitial, 0.0f);
    EXPECT_EQ(p.fadeInFinal, 1.0f);
    EXPECT_EQ(p.durations.ctLogoFadeOut, 1.5f);
    EXPECT_EQ(p.fadeOutInitial, 1.0f);
    EXPECT_EQ(p.fadeOutFinal, 0.0f);
    EXPECT_EQ(p.shadowDx, 0.0f);
    EXPECT_EQ(p.shadowDy, 0.0f);
    EXPECT_EQ(p.shadowSize, 0.0f);
}

TEST_F(TextStyleTest, AudioClipGainIsAPowerRatio) {
    const TextParams p =
        ComposeTitle(Style("<audioclip value=\"chime.wav\" gaindb=\"-10\" fadein=\"0.5\" fadeout=\"1\"/>"));
    EXPECT_EQ(p.audioFile, L"chime.wav");
    // 10^(-10/10) = 0.1; EXPECT_NEAR because 0.1 has no exact float value.
    EXPECT_NEAR(p.audioGain, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(p.audioFadeIn, 0.5f);
    EXPECT_FLOAT_EQ(p.audioFadeOut, 1.0f);
    const TextParams q = ComposeTitle(Style("<audioclip value=\"chime.wav\"/>"));
    // Without gaindb the gain stays 1.0, that is 0 dB.
    EXPECT_FLOAT_EQ(q.audioGain, 1.0f);
}

// T is the Zim foreground's duration, else the video or Zim background's length, else "total"; a length
// that cannot be measured is -1, which GetDuration refuses.
TEST_F(TextStyleTest, LengthFromTheVideoOrZimFiles) {
    ASSERT_TRUE(media_test::WriteY4m(data_.File("sky.y4m"), 50));
    ASSERT_TRUE(media_test::WriteWav(data_.File("chime.wav"), 0.5));
    // The expected lengths, 5.5 from 0.5 and 6.0 and 8.25 from 0.0 and 8.25, are each the second
    // number minus the first.
    titles_test::WriteZim(data_.File("stars.zim"), 0.5, 6.0);
    titles_test::WriteZim(data_.File("rain.zim"), 0.0, 8.25);
    const std::string folder = data_.Folder();
    // A bare name and one with the data folder in front both measure sky.y4m as 2.0, which wins
    // over the file's total of 3; a wav given as video and the missing files cannot be measured.
    const struct {
        std::string elements;
        float length;
        HRESULT duration;
    } cases[] = {
        {"<durations total=\"3\"/><background type=\"video\" value=\"sky.y4m\"/>", 2.0f, S_OK},
        {"<durations total=\"3\"/><background type=\"video\" value=\"" + folder + "sky.y4m\"/>", 2.0f, S_OK},
        {"<background type=\"video\" value=\"chime.wav\"/>", -1.0f, E_FAIL},
        {"<background type=\"video\" value=\"missing.avi\"/>", -1.0f, E_FAIL},
        {"<background type=\"zim\" value=\"stars.zim\"/>", 5.5f, S_OK},
        {"<background type=\"zim\" value=\"missing.zim\"/>", -1.0f, E_FAIL},
        {"<foreground type=\"zim\" value=\"rain.zim\"/><background type=\"video\" value=\"sky.y4m\"/>", 8.25f,
         S_OK},
        {"<foreground type=\"fx\"><Grey/></foreground><durations total=\"3\"/>", 3.0f, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        const TextParams p = ComposeTitle(Style(c.elements));
        EXPECT_FLOAT_EQ(p.durations.ctIntroDuration, c.length);
        float duration = 0;
        // In these cases GetDuration gives E_FAIL exactly where the composed length is -1.
        EXPECT_EQ(text_->GetDuration(&duration), c.duration);
    }
    // The foreground zim name is kept as written, and its element stays for the rendering.
    const TextParams zim = ComposeTitle(Style("<foreground type=\"zim\" value=\"rain.zim\"/>"));
    EXPECT_EQ(zim.foregroundZim.Str(), L"rain.zim");
    EXPECT_TRUE(text_->ForegroundNode().IsValid());
}

TEST_F(TextStyleTest, KeptElementsForTheRendering) {
    ComposeTitle(
        Style("<background type=\"fx\"><Grey/></background><foreground type=\"fx\"><Zoom/></foreground>"
              "<text><param name=\"A\" value=\"1\"/><anim type=\"zoomin\"/><param name=\"B\" value=\"2\"/>"
              "</text>"));
    EXPECT_EQ(text_->BackgroundNode().GetName(), L"background");
    EXPECT_EQ(text_->ForegroundNode().GetName(), L"foreground");
    ASSERT_EQ(text_->TextNode().GetName(), L"text");
    EXPECT_EQ(text_->TextNode().Count(), 2) << "only the param children are selected";
    // A file without them replaces the text node but keeps the others for the rendering to consume.
    TextParams p;
    // Composing again on the same object reads the newly written file; no new object is made here.
    data_.WriteStyle("Title", Style("<background type=\"color\"/>"));
    ASSERT_EQ(text_->ComposeTextParams(&p), S_OK);
    EXPECT_FALSE(text_->TextNode().IsValid());
    EXPECT_TRUE(text_->BackgroundNode().IsValid());
}

TEST_F(TextStyleTest, TheHostsBackgroundTextAndColourOverrideTheFile) {
    const std::string file = Style("<durations total=\"5\"/><background type=\"fx\"><Grey/></background>"
                                   "<text><color red=\"0\" green=\"0\" blue=\"0\"/></text>");
    // The user bits pick the background in a fixed order, colour over image over video; with none,
    // the file's fx background stays with colour 0xFF000000, and the host's 0x11223344 keeps its
    // own top byte.
    const struct {
        const char* name;
        ULONG bits;
        LONG type;
        ULONG color;
        const wchar_t* image;
        const wchar_t* video;
    } cases[] = {
        {"none", 0, ZT_TEXT_BG_FX, 0xFF000000, L"", L""},
        {"colour first", ZT_TEXT_PARAM_USER_BKCOLOR | ZT_TEXT_PARAM_USER_IMAGE | ZT_TEXT_PARAM_USER_VIDEO,
         ZT_TEXT_BG_COLOR, 0x11223344, L"", L""},
        {"image before video", ZT_TEXT_PARAM_USER_IMAGE | ZT_TEXT_PARAM_USER_VIDEO, ZT_TEXT_BG_IMAGE,
         0xFF000000, L"/photos/sky.png", L""},
        {"video", ZT_TEXT_PARAM_USER_VIDEO, ZT_TEXT_BG_VIDEO, 0xFF000000, L"", L"/clips/sea.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data_.WriteStyle("Title", file);
        text_ = data_.NewText();
        // Every object gets all host values; only the bits passed to SetParamType decide which are
        // used.
        BStr image(L"/photos/sky.png"), video(L"/clips/sea.avi"), string(L"Ours");
        text_->SetImage(image.Get());
        text_->SetVideo(video.Get());
        text_->SetBkColor(0x11223344);
        text_->SetString(string.Get());
        text_->SetColor(0x00FF00);
        ASSERT_EQ(text_->SetParamType(ZT_TEXT_PARAM_TITLE | c.bits), S_OK);
        TextParams p;
        ASSERT_EQ(text_->ComposeTextParams(&p), S_OK);
        EXPECT_EQ(p.backgroundType, c.type);
        EXPECT_EQ(p.backgroundColor, c.color);
        EXPECT_EQ(p.backgroundImage.Str(), c.image);
        EXPECT_EQ(p.backgroundVideo.Str(), c.video);
        EXPECT_FLOAT_EQ(p.durations.ctIntroDuration, 5.0f) << "the length stays the file's";
        // Without the user string and colour bits, SetString and SetColor are ignored: the text is
        // the locale's default and the colour the file's black.
        EXPECT_EQ(p.text.Str(), L"my Zelto");
        EXPECT_EQ(p.textColor, 0u);
    }
    // ComposeTitle makes a new object with no setters called, so these bits bring in a new
    // object's values: empty text, white and kGenericFont, over the file's black.
    const TextParams user =
        ComposeTitle(file, ZT_TEXT_PARAM_USER_STRING | ZT_TEXT_PARAM_USER_COLOR | ZT_TEXT_PARAM_USER_FONT);
    EXPECT_EQ(user.text.Str(), L"");
    EXPECT_EQ(user.textColor, 0xFFFFFFu) << "the user colour of a new object";
    EXPECT_EQ(user.font.Str(), kGenericFont);
}

// The default text and, in four locales, the default font; the file never gives the text.
TEST_F(TextStyleTest, DefaultTextsAndFontsOfTheLocale) {
    data_.WriteStyle("Title", Style("<text><font value=\"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma\"/></text>"));
    data_.WriteStyle("Credits",
                     Style("<text><font value=\"-12,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma\"/></text>"));
    // The file's font holds unless the locale has one of its own; kind 0 reads the credits like
    // ZT_TEXT_PARAM_CREDITS, and 0x419 and 0x1004 get the same text and font as 0x409.
    const struct {
        ULONG locale;
        ULONG kind;
        const wchar_t* text;
        const wchar_t* font;
    } cases[] = {
        {0x409, ZT_TEXT_PARAM_TITLE, L"my Zelto", L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x409, ZT_TEXT_PARAM_CREDITS, L"styled by Zelto\nwww.zelto.example",
         L"-12,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x407, ZT_TEXT_PARAM_TITLE, L"mein Zelto", L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x41D, ZT_TEXT_PARAM_TITLE, L"min Zelto", L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x412, ZT_TEXT_PARAM_CREDITS, L"스타일 제공: Zelto\nwww.zelto.example",
         L"-13,0,0,0,800,0,0,0,129,0,0,0,0,Batang"},
        {0x412, ZT_TEXT_PARAM_TITLE, L"나의 Zelto", L"-18,0,0,0,400,0,0,0,129,0,0,0,0,Batang"},
        {0x411, ZT_TEXT_PARAM_TITLE, L"マイZelto", L"-14,0,0,0,400,0,0,0,128,0,0,0,0,ＭＳ Ｐ明朝"},
        {0x804, 0, L"风格设计：Zelto\nwww.zelto.example", L"-14,0,0,0,400,0,0,0,134,0,0,0,0,宋体"},
        {0x404, ZT_TEXT_PARAM_TITLE, L"我的 Zelto", L"-18,0,0,0,400,0,0,0,136,0,0,0,0,MingliU"},
        {0x419, ZT_TEXT_PARAM_TITLE, L"my Zelto", L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x1004, ZT_TEXT_PARAM_TITLE, L"my Zelto", L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        auto text = data_.NewText();
        ASSERT_EQ(text->SetLocale(c.locale), S_OK);
        ASSERT_EQ(text->SetParamType(c.kind), S_OK);
        TextParams p;
        ASSERT_EQ(text->ComposeTextParams(&p), S_OK);
        EXPECT_EQ(p.text.Str(), c.text);
        EXPECT_EQ(p.font.Str(), c.font);
        BStr font;
        // GetFont reports the font that ComposeTextParams chose, not the one set through SetFont.
        ASSERT_EQ(text->GetFont(font.Out()), S_OK);
        EXPECT_EQ(font.Str(), c.font);
    }
}

// The host's font, through its bit only, wins over the locale's font and the file's; without the bit the
// locale's font of the kind of text (the title wins over the credits) wins over the file's.
TEST_F(TextStyleTest, UserFontBitWinsOverTheLocaleAndTheFile) {
    data_.WriteStyle("Title", Style("<text><font value=\"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma\"/></text>"));
    data_.WriteStyle("Credits",
                     Style("<text><font value=\"-12,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma\"/></text>"));
    const wchar_t* user = L"-40,0,0,0,700,0,0,0,0,3,2,1,34,Impact";
    // With both the title and the credits bit the title's locale font is chosen; with neither, as
    // in the last case, the credits' font is.
    const struct {
        ULONG locale;
        ULONG bits;
        const wchar_t* font;
    } cases[] = {
        {0x409, ZT_TEXT_PARAM_TITLE, L"-30,0,0,0,400,0,0,0,0,3,2,1,34,Tahoma"},
        {0x409, ZT_TEXT_PARAM_TITLE | ZT_TEXT_PARAM_USER_FONT, user},
        {0x409, ZT_TEXT_PARAM_CREDITS | ZT_TEXT_PARAM_USER_FONT, user},
        {0x412, ZT_TEXT_PARAM_TITLE | ZT_TEXT_PARAM_USER_FONT, user},
        {0x412, ZT_TEXT_PARAM_CREDITS | ZT_TEXT_PARAM_USER_FONT, user},
        {0x412, ZT_TEXT_PARAM_TITLE | ZT_TEXT_PARAM_CREDITS, L"-18,0,0,0,400,0,0,0,129,0,0,0,0,Batang"},
        {0x412, ZT_TEXT_PARAM_CREDITS, L"-13,0,0,0,800,0,0,0,129,0,0,0,0,Batang"},
        {0x412, ZT_TEXT_PARAM_USER_COLOR | ZT_TEXT_PARAM_USER_STRING,
         L"-13,0,0,0,800,0,0,0,129,0,0,0,0,Batang"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.locale) + " " + std::to_string(c.bits));
        auto text = data_.NewText();
        BStr font(user);
        // SetFont on its own changes nothing; only ZT_TEXT_PARAM_USER_FONT makes this font win.
        ASSERT_EQ(text->SetFont(font.Get()), S_OK);
        ASSERT_EQ(text->SetLocale(c.locale), S_OK);
        ASSERT_EQ(text->SetParamType(c.bits), S_OK);
        TextParams p;
        ASSERT_EQ(text->ComposeTextParams(&p), S_OK);
        EXPECT_EQ(p.font.Str(), c.font);
        BStr answer;
        ASSERT_EQ(text->GetFont(answer.Out()), S_OK);
        EXPECT_EQ(answer.Str(), c.font);
    }
}

TEST_F(TextStyleTest, EverySixteenLocalesHaveBothDefaultTexts) {
    size_t rows = 0;
    // kDefaultTitleTexts ends at a row whose lcid is 0, and kDefaultCreditsTexts is read at the
    // same index, so both must list the same locales in the same order.
    for (const LocaleText* row = kDefaultTitleTexts; row->lcid != 0; ++row, ++rows) {
        EXPECT_EQ(kDefaultCreditsTexts[rows].lcid, row->lcid);
        const std::string credits = kDefaultCreditsTexts[rows].text;
        EXPECT_NE(std::string(row->text).find("Zelto"), std::string::npos) << row->lcid;
        // The web address follows the first newline; with no newline find gives npos, npos + 1
        // wraps to 0 and the whole text is compared instead.
        EXPECT_EQ(credits.substr(credits.find('\n') + 1), kCreditsWebAddress) << row->lcid;
    }
    EXPECT_EQ(rows, 16u);
    // The credits table ends with its own row of lcid 0 at the same index as the title table's.
    EXPECT_EQ(kDefaultCreditsTexts[16].lcid, 0u);
}

} // namespace
