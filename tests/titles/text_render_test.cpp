// Rendering a title: the model it builds (background, text effect with its animation tables, foreground,
// sound) on the numbers of worked examples, and what reaches the host's timeline object.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "effects/effect_clsids.h"
#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"
#include "support/localized_text.h"
#include "support/text_helpers.h"
#include "tests/platform/mediadet/media_files.h"
#include "tests/platform/registry/temp_registry.h"
#include "tests/titles/text_fixture.h"
#include "titles/text_animation.h"

namespace {

using titles_test::DataFolder;
using titles_test::Inspect;
using titles_test::NumberOf;
using titles_test::Property;
using titles_test::Rendered;
using titles_test::StringOf;
using titles_test::Style;
using titles_test::Wide;

// One expected keyframe row: its time in seconds, its single float value, and whether it is
// interpolated from the row before.
struct Row {
    float time;
    float value;
    bool interpolate;
};

// registry_ holds a TempRegistry for the registry writes below, and data_ holds the style's
// folder. text_ is reused across RenderTitle calls so settings made between calls persist; tests
// that need a clean object assign a new one.
class TextRenderTest : public ::testing::Test {
protected:
    void TearDown() override { SetCurrentLocale(0x409); }

    // A title "Hello" (or the given text) from the title file holding these elements.
    HRESULT RenderTitle(const std::string& elements, const wchar_t* words = L"Hello", LONG preview = 0) {
        // The style file is rewritten on every call, and the render that follows reads it afresh.
        data_.WriteStyle("Title", Style(elements));
        if (!text_) {
            text_ = data_.NewText();
        }
        BStr string(words);
        text_->SetString(string.Get());
        // Every render uses the Title kind with the given words; extraBits_ lets a test add user
        // bits such as font, image or video.
        text_->SetParamType(ZT_TEXT_PARAM_TITLE | ZT_TEXT_PARAM_USER_STRING | extraBits_);
        IAMTimeline* raw = nullptr;
        const HRESULT hr = text_->RenderText(&raw, preview);
        // rendered_ is replaced on every call, also when no timeline came back, so an earlier
        // result is never mistaken for this one.
        rendered_ = Inspect(raw);
        if (raw != nullptr) {
            raw->Release(); // Inspect holds its own reference
        }
        return hr;
    }

    // The model's video track.
    destl::Track Track() const {
        destl::Composition composition;
        destl::Track track;
        // Compositions and tracks are numbered from 1; a missing one fails the test and returns an
        // empty track.
        EXPECT_TRUE(text_->Model()->GetVideoComposition(composition, 1));
        EXPECT_TRUE(composition.GetTrack(track, 1));
        return track;
    }
    // The parameters of the model's i-th effect (from 0).
    std::unique_ptr<KLEffectParam> ModelEffect(size_t i) const {
        destl::VideoEffect effect;
        // Effects are numbered from 1 as well, hence i + 1, and a null result tells TextTable
        // there are no more.
        if (!Track().GetEffect(effect, static_cast<unsigned>(i + 1))) {
            return nullptr;
        }
        const auto* param = dynamic_cast<const KLEffectParam*>(effect.GetParam());
        // Copied so the parameters outlive the local effect.
        return param != nullptr ? std::make_unique<KLEffectParam>(*param) : nullptr;
    }
    // The text effect's table of that column, or null.
    const KeyframeTable* TextTable(const char* column) {
        // The returned table points into textEffect_, so each call invalidates the table an
        // earlier call returned.
        textEffect_ = nullptr;
        for (size_t i = 0; auto e = ModelEffect(i); ++i) {
            if (e->GetClsid() == CLSID_TextEffect) {
                textEffect_ = std::move(e);
                break;
            }
        }
        if (!textEffect_) {
            return nullptr;
        }
        for (const KeyframeTable& table : textEffect_->GetTables()) {
            // A table is found by its first column name; the six-column colour-reversal table is
            // found by "TextColorR".
            if (!table.names.empty() && table.names[0] == column) {
                return &table;
            }
        }
        return nullptr;
    }
    // Rows must be in seconds and carry one float each; times are compared within 1e-5 and values
    // within 1e-6.
    static void ExpectRows(const KeyframeTable* table, const std::vector<Row>& rows) {
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->inSeconds);
        ASSERT_EQ(table->rows.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(table->rows[i].time, rows[i].time, 1e-5);
            ASSERT_EQ(table->rows[i].floats.size(), 1u);
            EXPECT_NEAR(table->rows[i].floats[0], rows[i].value, 1e-6);
            EXPECT_EQ(table->rows[i].interpolate, rows[i].interpolate);
        }
    }

    TempRegistry registry_;
    DataFolder data_;
    ComPtr<ComObject<titles_test::TestText>> text_;
    ULONG extraBits_ = 0;
    Rendered rendered_;
    std::unique_ptr<KLEffectParam> textEffect_;
};

TEST_F(TextRenderTest, NothingIsRenderedWithoutAText) {
    auto text = data_.NewText();
    // 0x1 is never dereferenced; it only shows that RenderText leaves the output untouched when
    // there is no text.
    auto* sentinel = reinterpret_cast<IAMTimeline*>(0x1);
    IAMTimeline* raw = sentinel;
    EXPECT_EQ(text->RenderText(&raw, 0), S_FALSE);
    EXPECT_EQ(raw, sentinel) << "nothing is handed out";
    ASSERT_NE(text->Model(), nullptr);
    // The model exists after the call but holds no composition.
    EXPECT_EQ(text->Model()->VideoCompositionCount(), 0u);
}

TEST_F(TextRenderTest, FadeTablesOnWorkedExamples) {
    const struct {
        const char* name;
        std::string elements;
        // With the default length of 4.5 s the fade-in ends at 1.5 and the fade-out starts at 3.0;
        // with total="2" these become 0.8 and 1.2. A missing fade holds 1 through its phase, and a
        // zero-length fade drops the row at its boundary.
        std::vector<Row> rows;
    } cases[] = {
        {"both fades",
         "<text><anim type=\"fadein\"/><anim type=\"fadeout\"/></text>",
         {{0, 0, false}, {1.5f, 1, true}, {3.0f, 1, true}, {4.5f, 0, true}}},
        {"short text: 40 % and 60 %",
         "<durations total=\"2\"/><text><anim type=\"fadein\"/><anim type=\"fadeout\"/></text>",
         {{0, 0, false}, {0.8f, 1, true}, {1.2f, 1, true}, {2.0f, 0, true}}},
        {"fade-out only",
         "<text><anim type=\"fadeout\"/></text>",
         {{0, 1, false}, {1.5f, 1, true}, {3.0f, 1, true}, {4.5f, 0, true}}},
        {"instant fade-in",
         "<text><anim type=\"fadein\" duration=\"0\"/></text>",
         {{0, 1, false}, {3.0f, 1, true}, {4.5f, 1, true}}},
        {"instant fade-out",
         "<text><anim type=\"fadeout\" duration=\"0\"/></text>",
         {{0, 1, false}, {1.5f, 1, true}, {4.5f, 1, true}}},
        {"own levels",
         "<text><anim type=\"fadein\" initial=\"0.25\" final=\"0.75\"/>"
         "<anim type=\"fadeout\" initial=\"0.75\" final=\"0.1\"/></text>",
         {{0, 0.25f, false}, {1.5f, 0.75f, true}, {3.0f, 0.75f, true}, {4.5f, 0.1f, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RenderTitle(c.elements), S_OK);
        ExpectRows(TextTable("TextFade"), c.rows);
    }
    // A text with no animation gets no TextFade table at all.
    ASSERT_EQ(RenderTitle("<text/>"), S_OK);
    EXPECT_EQ(TextTable("TextFade"), nullptr);
}

TEST_F(TextRenderTest, ZoomTablesFollowTheFontHeight) {
    // The first field of the font string, -29, is the height the zoom reaches or starts from; the
    // other end is -1.
    const std::string font = "<font value=\"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial\"/>";
    ASSERT_EQ(RenderTitle("<text>" + font + "<anim type=\"zoomin\"/></text>"), S_OK);
    ExpectRows(TextTable("CharHeight"),
               {{0, -1, false}, {1.5f, -29, true}, {3.0f, -29, true}, {4.5f, -29, true}});
    ASSERT_EQ(RenderTitle("<text>" + font + "<anim type=\"zoomout\"/></text>"), S_OK);
    ExpectRows(TextTable("CharHeight"),
               {{0, -29, false}, {1.5f, -29, true}, {3.0f, -29, true}, {4.5f, -1, true}});

    // The height is the rendered font's: the host's through its bit, else the locale's over the file's.
    BStr mine(L"-40,0,0,0,700,0,0,0,0,3,2,1,34,Impact");
    // The font is stored now but used only once extraBits_ carries the user-font bit, because
    // text_ persists into the next render.
    text_->SetFont(mine.Get());
    extraBits_ = ZT_TEXT_PARAM_USER_FONT;
    ASSERT_EQ(RenderTitle("<text>" + font + "<anim type=\"zoomin\"/></text>"), S_OK);
    ExpectRows(TextTable("CharHeight"),
               {{0, -1, false}, {1.5f, -40, true}, {3.0f, -40, true}, {4.5f, -40, true}});
    // With the bit cleared the stored font is ignored again. The locale set next brings its own
    // font, with height -18 here, which takes the place of the file's -29.
    extraBits_ = 0;
    text_->SetLocale(0x412);
    ASSERT_EQ(RenderTitle("<text>" + font + "<anim type=\"zoomin\"/></text>"), S_OK);
    ExpectRows(TextTable("CharHeight"),
               {{0, -1, false}, {1.5f, -18, true}, {3.0f, -18, true}, {4.5f, -18, true}});
}

TEST_F(TextRenderTest, TypewriterRevealsOneCharacterAStepBeforeTheFadeOut) {
    const std::string style =
        "<durations total=\"7\" dissolve=\"1.5\"/><text><anim type=\"typewriter\"/></text>";
    ASSERT_EQ(RenderTitle(style, L"a&c"), S_OK);
    const KeyframeTable* table = TextTable("TextString");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows.size(), 4u);
    // Each step adds one source character. The '&' appears as its whole entity, so an escape is
    // never split across steps, and every step is wrapped in braces.
    const wchar_t* shown[] = {L"{}", L"{a}", L"{a&amp;}", L"{a&amp;c}"};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(table->rows[k].time, static_cast<float>(k)); // D = 7 - 1.5 - 1.5 = 4, steps of 4/4
        EXPECT_FALSE(table->rows[k].interpolate);
        ASSERT_EQ(table->rows[k].strings.size(), 1u);
        EXPECT_EQ(table->rows[k].strings[0].Str(), shown[k]);
    }
    // What reaches the host: the whole text, then the steps as a property of its own.
    const auto properties = titles_test::PropertiesNamed(rendered_.EffectOf(CLSID_TextEffect), L"TextString");
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(StringOf(properties[0]), L"{a&amp;c}");
    ASSERT_EQ(properties[1]->values.size(), 4u);
    EXPECT_EQ(StringOf(properties[1], 0), L"{}");
    EXPECT_EQ(StringOf(properties[1], 3), L"{a&amp;c}");
    EXPECT_EQ(properties[1]->values[3].rt, 30000000);
}

TEST_F(TextRenderTest, TypewriterWithoutRoomShowsTheWholeTextAtOnce) {
    // Total 2 minus two dissolves of 1.5 leaves D = -1 s, so every row sits at 0 and the last one,
    // the whole text, is what shows.
    ASSERT_EQ(RenderTitle("<durations total=\"2\" dissolve=\"1.5\"/><text><anim type=\"typewriter\"/></text>",
                          L"abc"),
              S_OK);
    const KeyframeTable* table = TextTable("TextString");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows.size(), 4u);
    for (const KeyframeRow& row : table->rows) {
        EXPECT_EQ(row.time, 0.0f) << "no row before the text's start";
    }
    EXPECT_EQ(table->rows.back().strings[0].Str(), L"{abc}");
}

TEST_F(TextRenderTest, TypewriterTableStaysBoundedForLongTexts) {
    // 100000 characters are far more than the table may hold, so a single step must reveal many
    // characters at once.
    const std::wstring words(100000, L'w');
    ASSERT_EQ(RenderTitle("<durations total=\"7\" dissolve=\"1\"/><text><anim type=\"typewriter\"/></text>",
                          words.c_str()),
              S_OK);
    const KeyframeTable* table = TextTable("TextString");
    ASSERT_NE(table, nullptr);
    // Between three rows and kMaxTypewriterSteps + 1, whatever the length of the text.
    EXPECT_LE(table->rows.size(), kMaxTypewriterSteps + 1);
    EXPECT_GE(table->rows.size(), 3u);
    size_t characters = 0;
    float last = -1;
    size_t lastShown = 0;
    for (const KeyframeRow& row : table->rows) {
        // 'w' needs no escaping, so the length minus the two braces is the number of characters
        // shown.
        const size_t shown = row.strings[0].Length() - 2; // without the braces
        characters += shown;
        EXPECT_GE(shown, lastShown);
        EXPECT_GT(row.time, last);
        EXPECT_LT(row.time, 4.5f);
        last = row.time;
        lastShown = shown;
    }
    EXPECT_EQ(table->rows.front().strings[0].Str(), L"{}");
    EXPECT_EQ(lastShown, words.size());
    // The characters summed over all rows stay within kMaxTypewriterCharacters plus one full copy
    // of the text, which bounds the table's total text.
    EXPECT_LE(characters, kMaxTypewriterCharacters + words.size());
}

TEST_F(TextRenderTest, ColourReversalSwapsTextAndBackground) {
    ASSERT_EQ(RenderTitle("<text><anim type=\"colorreverse\"/></text>"), S_OK);
    const KeyframeTable* table = TextTable("TextColorR");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->names, (std::vector<std::string>{"TextColorR", "TextColorG", "TextColorB", "BkgndColorR",
                                                      "BkgndColorG", "BkgndColorB"}));
    // Three rows: white text on black at the start and at 1.5 s, and swapped at 3.0 s.
    ASSERT_EQ(table->rows.size(), 3u);
    const std::vector<LONG> white{255, 255, 255, 0, 0, 0}, swapped{0, 0, 0, 255, 255, 255};
    EXPECT_EQ(table->rows[0].longs, white);
    EXPECT_FALSE(table->rows[0].interpolate);
    EXPECT_EQ(table->rows[1].longs, white);
    EXPECT_FLOAT_EQ(table->rows[1].time, 1.5f);
    EXPECT_EQ(table->rows[2].longs, swapped);
    EXPECT_FLOAT_EQ(table->rows[2].time, 3.0f);
    // Over a colour background the text effect is given BkgndMode 2.
    EXPECT_EQ(NumberOf(Property(rendered_.EffectOf(CLSID_TextEffect), L"BkgndMode")), 2);

    // Over a picture the filter keeps its own background mode.
    data_.Write("sky.png", "not really a picture");
    ASSERT_EQ(
        RenderTitle("<background type=\"image\" value=\"sky.png\"/>"
                    "<text><color red=\"16\" green=\"32\" blue=\"48\"/><anim type=\"colorreverse\"/></text>"),
        S_OK);
    EXPECT_EQ(Property(rendered_.EffectOf(CLSID_TextEffect), L"BkgndMode"), nullptr);
    table = TextTable("TextColorR");
    ASSERT_NE(table, nullptr);
    // The swap moves the file's text colour 16,32,48 into the background and the background's
    // 0,0,0 into the text.
    EXPECT_EQ(table->rows[2].longs, (std::vector<LONG>{0, 0, 0, 16, 32, 48}));
}

TEST_F(TextRenderTest, TextEffectCarriesTheComposedParameters) {
    ASSERT_EQ(RenderTitle(R"(<text><color red="1" green="2" blue="3"/>
        <font value="-20,0,0,0,700,0,0,0,0,3,2,1,34,Verdana"/><layout x0="0.2" y0="0.3" x1="0.7" y1="0.8"/>
        <alignment horizontal="left" vertical="bottom"/><effect type="softshadow" dx="16" dy="12" size="8"/>
        <param name="Outline" value="3" type="long"/></text>)",
                          L"Tom \"&\" Jerry"),
              S_OK);
    const DesNode* effect = rendered_.EffectOf(CLSID_TextEffect);
    ASSERT_NE(effect, nullptr);
    // The effect spans the whole default length, 0 to 45000000, which is 4.5 s in 100-ns units.
    EXPECT_EQ(effect->start, 0);
    EXPECT_EQ(effect->stop, 45000000);
    EXPECT_EQ(NumberOf(Property(effect, L"Normalised")), 1);
    EXPECT_EQ(StringOf(Property(effect, L"FontSetting")), L"-20,0,0,0,700,0,0,0,0,3,2,1,34,Verdana");
    EXPECT_EQ(NumberOf(Property(effect, L"TextColor")), 0x010203);
    std::wstring escaped = L"Tom \"&\" Jerry";
    EscapeText(escaped);
    EXPECT_EQ(StringOf(Property(effect, L"TextString")), escaped);
    EXPECT_FLOAT_EQ(NumberOf(Property(effect, L"LayoutX0")), 0.2f);
    EXPECT_FLOAT_EQ(NumberOf(Property(effect, L"LayoutY1")), 0.8f);
    // left gives 0 and bottom gives 2.
    EXPECT_EQ(NumberOf(Property(effect, L"HorizAlign")), 0);
    EXPECT_EQ(NumberOf(Property(effect, L"VertAlign")), 2);
    EXPECT_EQ(NumberOf(Property(effect, L"ShadowType")), 2);
    // dx 16 and dy 12 both become 0.05 and size 8 becomes 0.025, so the two offsets are scaled by
    // different factors.
    EXPECT_FLOAT_EQ(NumberOf(Property(effect, L"HorizShadow")), 0.05f);
    EXPECT_FLOAT_EQ(NumberOf(Property(effect, L"VertShadow")), 0.05f);
    EXPECT_FLOAT_EQ(NumberOf(Property(effect, L"ShadowSize")), 0.025f);
    EXPECT_EQ(NumberOf(Property(effect, L"Outline")), 3) << "the style file's own parameters";
    EXPECT_NE(Property(effect, L"Duration"), nullptr);
    EXPECT_NE(Property(effect, L"Progress"), nullptr);
    EXPECT_EQ(Property(effect, L"AutoResize"), nullptr) << "no filter registered that knows it";
    EXPECT_FALSE(text_->TextNode().IsValid()) << "the kept text element is consumed";

    // With the host's filters registered, the text filter is told not to size the text itself.
    ASSERT_EQ(CallModuleEntry(ZT_EFFECT_FILTERS_MODULE, "DllRegisterServer"), S_OK);
    ASSERT_EQ(RenderTitle("<text/>"), S_OK);
    EXPECT_EQ(NumberOf(Property(rendered_.EffectOf(CLSID_TextEffect), L"AutoResize")), 0);
}

TEST_F(TextRenderTest, ColourAndPictureBackgrounds) {
    ASSERT_EQ(RenderTitle("<background type=\"color\" red=\"255\" green=\"0\" blue=\"0\"/>"), S_OK);
    destl::SrcClip clip;
    ASSERT_TRUE(Track().GetClip(clip, 1));
    EXPECT_EQ(clip.GetName().Str(), L"Color");
    EXPECT_EQ(clip.GetKind(), destl::CLIP_COLOR);
    // Red 255 becomes 0xFFFF0000, the colour with a full alpha byte.
    EXPECT_EQ(static_cast<uint32_t>(clip.GetColor()), 0xFFFF0000u);
    EXPECT_EQ(clip.GetStart(), 0.0f);
    // Without a length in the style the clip covers the default 4.5 s, and so does its media stop.
    EXPECT_EQ(clip.GetStop(), 4.5f);
    EXPECT_EQ(clip.GetMediaStop(), 4.5f);
    EXPECT_EQ(rendered_.EffectCount(), 1u) << "the text effect alone";

    // A picture of the data folder, one of the host's anywhere, and a missing one.
    data_.Write("sky.png", "picture bytes");
    DataFolder elsewhere("Elsewhere");
    elsewhere.Write("mine.png", "picture bytes");
    // The host's image is set in every case, but only the case with ZT_TEXT_PARAM_USER_IMAGE uses
    // it. A name from the style is looked up in the data folder, and a missing file yields no
    // picture effect while the colour clip stays.
    const struct {
        const char* name;
        std::string elements;
        ULONG bits;
        std::wstring picture; // empty: no picture effect
    } cases[] = {
        {"data folder", "<background type=\"image\" value=\"sky.png\" color=\"#0000FF\"/>", 0,
         Wide(data_.File("sky.png"))},
        {"missing", "<background type=\"image\" value=\"cloud.png\" color=\"#0000FF\"/>", 0, L""},
        {"host's absolute name", "<background type=\"color\" red=\"0\" green=\"0\" blue=\"255\"/>",
         ZT_TEXT_PARAM_USER_IMAGE, Wide(elsewhere.File("mine.png"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case keeps one case's image and bits out of the next.
        text_ = data_.NewText();
        BStr image(Wide(elsewhere.File("mine.png")).c_str());
        text_->SetImage(image.Get());
        extraBits_ = c.bits;
        ASSERT_EQ(RenderTitle(c.elements), S_OK);
        ASSERT_TRUE(Track().GetClip(clip, 1));
        // The blue from the color attribute, or from red, green and blue in the last case, lies
        // under the picture as 0xFF0000FF.
        EXPECT_EQ(static_cast<uint32_t>(clip.GetColor()), 0xFF0000FFu) << "the colour under the picture";
        const DesNode* picture = rendered_.EffectOf(CLSID_PictureEffect);
        if (c.picture.empty()) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(StringOf(Property(picture, L"PictureFile")), c.picture);
        EXPECT_EQ(StringOf(Property(picture, L"ResizeMode")), L"zoomfill");
        EXPECT_EQ(Property(picture, L"Progress"), nullptr);
        EXPECT_EQ(picture->stop, 45000000);
        // Effect(0) being the picture places it behind the text effect.
        EXPECT_EQ(rendered_.Effect(0), picture) << "the picture lies behind the text";
    }
}

TEST_F(TextRenderTest, VideoBackgroundTakesThe25FrameVariantFor25FrameOutput) {
    // 60 frames at 30 per second and 50 frames at 25 per second, both 2 s long.
    ASSERT_TRUE(media_test::WriteY4m(data_.File("sea_30.y4m"), 60, 30));
    ASSERT_TRUE(media_test::WriteY4m(data_.File("sea_25.y4m"), 50, 25));
    const std::string style = "<background type=\"video\" value=\"sea_30.y4m\"/>";
    const struct {
        float rate;
        LONG preview;
        // The 25-frame file replaces the named one for output rates of 25 and 24 unless preview is
        // nonzero; rates of 30 and 0 keep the named file.
        const char* file;
    } cases[] = {{25.0f, 0, "sea_25.y4m"},
                 {24.0f, 0, "sea_25.y4m"},
                 {25.0f, 1, "sea_30.y4m"},
                 {30.0f, 0, "sea_30.y4m"},
                 {0.0f, 0, "sea_30.y4m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.preview ? " preview" : ""));
        text_ = data_.NewText();
        ZT_VIDEO_FORMAT video{};
        video.frameRate = c.rate;
        // With no timeline the format is refused, but its frame rate is still kept and steers the
        // choice of file in the render that follows.
        EXPECT_EQ(text_->SetTimelineFormat(video, ZT_AUDIO_FORMAT{}), E_POINTER);
        ASSERT_EQ(RenderTitle(style, L"Hello", c.preview), S_OK);
        destl::SrcClip clip;
        ASSERT_TRUE(Track().GetClip(clip, 1));
        EXPECT_EQ(clip.GetName().Str(), Wide(data_.File(c.file)));
        EXPECT_EQ(clip.GetKind(), destl::CLIP_VIDEO);
        EXPECT_FLOAT_EQ(clip.GetStop(), 2.0f) << "the length of the 30-frame file";
    }

    // The host's video that does not exist becomes black; the file's length stays.
    text_ = data_.NewText();
    BStr missing(L"/nowhere/sea.avi");
    text_->SetVideo(missing.Get());
    extraBits_ = ZT_TEXT_PARAM_USER_VIDEO;
    // The host's missing video turns into a black colour clip, and the clip still lasts the
    // style's 3 s.
    ASSERT_EQ(RenderTitle("<durations total=\"3\"/>"), S_OK);
    destl::SrcClip clip;
    ASSERT_TRUE(Track().GetClip(clip, 1));
    EXPECT_EQ(clip.GetName().Str(), L"Color");
    EXPECT_EQ(clip.GetColor(), 0);
    EXPECT_EQ(clip.GetStop(), 3.0f);
}

TEST_F(TextRenderTest, UnmeasurableLengthRendersNothing) {
    for (const char* style :
         {"<background type=\"video\" value=\"missing.avi\"/>",
          "<foreground type=\"zim\" value=\"missing.zim\"/>", "<durations total=\"-2\"/>"}) {
        SCOPED_TRACE(style);
        text_ = data_.NewText();
        auto* sentinel = reinterpret_cast<IAMTimeline*>(0x1);
        IAMTimeline* raw = sentinel;
        data_.WriteStyle("Title", Style(style));
        text_->SetParamType(ZT_TEXT_PARAM_TITLE);
        EXPECT_EQ(text_->RenderText(&raw, 0), E_FAIL);
        EXPECT_EQ(raw, sentinel);
        EXPECT_EQ(text_->Model()->VideoCompositionCount(), 0u);
        EXPECT_EQ(text_->Model()->AudioCompositionCount(), 0u);
    }
}

TEST_F(TextRenderTest, ZimAndEffectStackLayers) {
    // The background lasts 5 s and the foreground 6 s.
    titles_test::WriteZim(data_.File("stars.zim"), 0.0, 5.0);
    titles_test::WriteZim(data_.File("rain.zim"), 0.0, 6.0);
    ASSERT_EQ(RenderTitle("<background type=\"zim\" value=\"stars.zim\" color=\"#102030\"/>"
                          "<foreground type=\"zim\" value=\"rain.zim\"/>"),
              S_OK);
    // Three effects in order: the background zim, the text, then the foreground zim.
    ASSERT_EQ(rendered_.EffectCount(), 3u);
    const DesNode* background = rendered_.Effect(0);
    const DesNode* foreground = rendered_.Effect(2);
    EXPECT_EQ(rendered_.Effect(1), rendered_.EffectOf(CLSID_TextEffect));
    for (const DesNode* zim : {background, foreground}) {
        EXPECT_EQ(zim->subObject, CLSID_ZimEffect);
        EXPECT_EQ(zim->stop, 60000000) << "T is the foreground's duration";
        // ZimPath is the data folder and ZimFile the bare name from the style.
        EXPECT_EQ(StringOf(Property(zim, L"ZimPath")), Wide(data_.Folder()));
        EXPECT_NE(Property(zim, L"Progress"), nullptr);
    }
    EXPECT_EQ(StringOf(Property(background, L"ZimFile")), L"stars.zim");
    EXPECT_EQ(StringOf(Property(foreground, L"ZimFile")), L"rain.zim");
    destl::SrcClip colour;
    ASSERT_TRUE(Track().GetClip(colour, 1));
    EXPECT_EQ(static_cast<uint32_t>(colour.GetColor()), 0xFF102030u);

    text_ = data_.NewText();
    // An fx background with a stack and an fx foreground each become one multi-effect, on either
    // side of the text effect.
    ASSERT_EQ(RenderTitle("<background type=\"fx\" color=\"#102030\"><stack><Grey/></stack></background>"
                          "<foreground type=\"fx\"><Grey/></foreground>"),
              S_OK);
    ASSERT_EQ(rendered_.EffectCount(), 3u);
    EXPECT_EQ(rendered_.Effect(0)->subObject, CLSID_MultiEffect);
    EXPECT_EQ(NumberOf(Property(rendered_.Effect(0), L"EffectType")), 3);
    EXPECT_EQ(rendered_.Effect(1), rendered_.EffectOf(CLSID_TextEffect));
    EXPECT_EQ(rendered_.Effect(2)->subObject, CLSID_MultiEffect);
    // Both elements are consumed by the render, and one foreground effect is kept on the object.
    EXPECT_FALSE(text_->BackgroundNode().IsValid());
    EXPECT_FALSE(text_->ForegroundNode().IsValid());
    EXPECT_EQ(text_->ForegroundEffects().size(), 1u);
    destl::SrcClip clip;
    ASSERT_TRUE(Track().GetClip(clip, 1));
    EXPECT_EQ(static_cast<uint32_t>(clip.GetColor()), 0xFF102030u);

    // The next rendering reads the file again and starts afresh: the same layers, once each.
    ASSERT_EQ(RenderTitle("<background type=\"fx\" color=\"#102030\"><stack><Grey/></stack></background>"
                          "<foreground type=\"fx\"><Grey/></foreground>"),
              S_OK);
    // The counts stay at 3 and 1 instead of doubling, so nothing from the earlier render is
    // carried over.
    EXPECT_EQ(rendered_.EffectCount(), 3u);
    EXPECT_EQ(text_->ForegroundEffects().size(), 1u);
    EXPECT_EQ(rendered_.Effect(0)->subObject, CLSID_MultiEffect);
}

TEST_F(TextRenderTest, OtherBackgroundKindsDrawNoBackground) {
    text_ = data_.NewText();
    // An unknown background kind set directly on the parameters draws no clip, leaving only the
    // text effect.
    text_->TitleParams().backgroundType = 999;
    ASSERT_EQ(RenderTitle("<text/>"), S_OK);
    EXPECT_EQ(Track().ClipCount(), 0u);
    EXPECT_EQ(rendered_.EffectCount(), 1u);
}

TEST_F(TextRenderTest, SoundClipUnlessTheRegistrySaysNo) {
    // A 1 s sound under a 4 s title.
    ASSERT_TRUE(media_test::WriteWav(data_.File("chime.wav"), 1.0));
    const std::string style = "<durations total=\"4\"/>"
                              "<audioclip value=\"chime.wav\" gaindb=\"-10\" fadein=\"0.5\" fadeout=\"1\"/>";
    ASSERT_EQ(RenderTitle(style), S_OK);
    ASSERT_EQ(text_->Model()->AudioCompositionCount(), 1u);
    destl::Composition audio;
    ASSERT_TRUE(text_->Model()->GetAudioComposition(audio, 1));
    destl::Track sounds;
    ASSERT_TRUE(audio.GetTrack(sounds, 1));
    EXPECT_EQ(sounds.GetType(), destl::TRACK_SOUND_FX);
    destl::SrcClip clip;
    ASSERT_TRUE(sounds.GetClip(clip, 1));
    EXPECT_EQ(clip.GetName().Str(), Wide(data_.File("chime.wav")));
    EXPECT_EQ(clip.GetKind(), destl::CLIP_SOUND);
    // The clip spans the title's 4 s, not the file's 1 s, and its 1 s fade-out ends at the stop,
    // running from 3.0 to 4.0.
    EXPECT_EQ(clip.GetStop(), 4.0f);
    EXPECT_EQ(clip.GetFadeInEnd(), 0.5f);
    EXPECT_EQ(clip.GetFadeOutStart(), 3.0f);
    EXPECT_EQ(clip.GetFadeOutEnd(), 4.0f);
    // -10 dB becomes 0.1, that is 10^(gaindb / 10).
    EXPECT_NEAR(clip.GetGain(), 0.1f, 1e-6);
    EXPECT_NE(rendered_.audioGroup, nullptr);

    // A missing sound file drops the audio composition but not the render.
    ASSERT_EQ(RenderTitle("<audioclip value=\"missing.wav\"/>"), S_OK);
    EXPECT_EQ(text_->Model()->AudioCompositionCount(), 0u);

    HKEY key = nullptr;
    // Setting SoundEffectsDisable to 1 under this key suppresses the sound: no audio composition
    // in the model and no audio group on the timeline.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto Technologies\\030625\\STY040419", 0,
                              nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "SoundEffectsDisable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                             sizeof one),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RenderTitle(style), S_OK);
    EXPECT_EQ(text_->Model()->AudioCompositionCount(), 0u);
    EXPECT_EQ(rendered_.audioGroup, nullptr);
}

TEST_F(TextRenderTest, NullTimelinePointerKeepsTheModelForTheFormat) {
    data_.WriteStyle("Title", Style(""));
    text_ = data_.NewText();
    text_->SetParamType(ZT_TEXT_PARAM_TITLE);
    // The model is built before the null output is refused, so the format can still reach it
    // afterwards.
    EXPECT_EQ(text_->RenderText(nullptr, 0), E_POINTER);
    ASSERT_EQ(text_->Model()->VideoCompositionCount(), 1u);
    ZT_VIDEO_FORMAT video{};
    video.frameRate = 30.0f;
    video.width = 640;
    video.height = 480;
    EXPECT_EQ(text_->SetTimelineFormat(video, ZT_AUDIO_FORMAT{44100, 2, 16}), S_OK);
    EXPECT_EQ(text_->Model()->GetVideoGroup().GetFps(), 30.0);
}

TEST_F(TextRenderTest, FailureWhenNoTimelineObjectCanBeMade) {
    // Without the timeline class RenderText fails; the classes are registered again before any
    // check, so later renders and tests still find the class.
    UnregisterBuiltInClass(CLSID_AMTimeline);
    const HRESULT hr = RenderTitle("");
    RegisterDesClasses();
    EXPECT_TRUE(FAILED(hr)) << HResultName(hr);
    // rendered_ holds no timeline after the failure, while a render after re-registering yields
    // one.
    EXPECT_EQ(rendered_.timeline.Get(), nullptr);
    EXPECT_EQ(RenderTitle(""), S_OK);
    EXPECT_NE(rendered_.timeline.Get(), nullptr);
}

TEST(EscapeTextString, TakesOverItsArgumentAndEscapes) {
    BStr escaped;
    // The result equals EscapeText applied to the same text, with the angle brackets and newline
    // included.
    escaped.Attach(EscapeTextString(SysAllocString(L"a<b>\n")));
    std::wstring expected = L"a<b>\n";
    EscapeText(expected);
    EXPECT_EQ(escaped.Str(), expected);
    // A null argument gives "{}", the braces of an empty text.
    escaped.Attach(EscapeTextString(nullptr));
    EXPECT_EQ(escaped.Str(), L"{}");
}

} // namespace
