// The text-style files: reading a style file into a parameter record, and composing the parameters of
// a rendering from the style file's values and the host's.
#include <algorithm>
#include <string>

#include "effects/effect_helpers.h"
#include "effects/zim_reader.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/des/media_type.h"
#include "platform/mediadet/media_det.h"
#include "support/xml_document.h"
#include "titles/text_base.h"
#include "titles/text_defaults.h"

namespace {

// Builds an "@name" query on the element. Text passes an empty fallback to GetText and Real passes
// the caller's own, so each call site states its default.
XmlNode Attribute(const XmlNode& element, const wchar_t* name) {
    return element.SelectSingleNode((std::wstring(L"@") + name).c_str());
}

std::wstring Text(const XmlNode& element, const wchar_t* name) {
    return Attribute(element, name).GetText(L"");
}

float Real(const XmlNode& element, const wchar_t* name, float fallback) {
    return Attribute(element, name).GetFloat(fallback);
}

BStr ToBStr(const std::wstring& text) {
    return BStr(std::wstring_view(text));
}

// A shadow's offsets and size are given in pixels of a 320 x 240 frame.
constexpr float kPerPixelX = 0.003125f;
// One pixel as a fraction of a 320 x 240 frame: 1/320 across and 1/240 down. For example, dx = 4
// becomes 4 × 0.003125 = 0.0125 of the width.
constexpr float kPerPixelY = 0.004166667f;

} // namespace

// The record is not reset first, so it is reused across loads. Any field that only an element
// present in the file sets keeps its value from an earlier load or from its default when that
// element is absent.
bool TextBase::LoadTextStyle(const wchar_t* name, TextParams& record) {
    const std::wstring path = GetDataPath(name);
    if (!FileExists(path)) {
        return false;
    }
    // A file that exists but cannot be parsed still gives true; the reading steps below run on
    // whatever root the document holds.
    XmlDocument document(path, L"textstyle");
    const XmlNode& root = document.root;
    // In this order, so that the length is the Zim foreground's, else the background's, else "total".
    ReadDurations(root.SelectSingleNode(L"durations"), record);
    ReadAudioClip(root.SelectSingleNode(L"audioclip"), record);
    ReadBackground(root.SelectSingleNode(L"background"), record);
    ReadForeground(root.SelectSingleNode(L"foreground"), record);
    // Runs even when there is no text element; ReadTextElement then also resets the animation bits
    // and rebinds textNode_.
    ReadTextElement(root.SelectSingleNode(L"text"), record);
    return true;
}

// Rereads the style file on every call, so edits to the file show up in the next rendering.
HRESULT TextBase::ComposeTextParams(TextParams* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const bool title = IsTitle();
    TextParams& record = title ? titleParams_ : creditsParams_;
    // For a module name "Foo" and a title, this reads "Foo_Title.xml" from the data folder. The
    // return value is ignored: a missing file leaves the record as an earlier load left it.
    LoadTextStyle((moduleName_.Str() + (title ? L"_Title.xml" : L"_Credits.xml")).c_str(), record);
    *out = record;

    // The host's background replaces the file's; the length stays the file's.
    if ((paramType_ & ZT_TEXT_PARAM_USER_BKCOLOR) != 0) {
        // The host's colour wins over its picture, and its picture over its video, when several
        // user bits are set.
        out->backgroundType = ZT_TEXT_BG_COLOR;
        out->backgroundColor = userParams_.backgroundColor;
    } else if ((paramType_ & ZT_TEXT_PARAM_USER_IMAGE) != 0) {
        out->backgroundType = ZT_TEXT_BG_IMAGE;
        out->backgroundImage = userParams_.backgroundImage;
    } else if ((paramType_ & ZT_TEXT_PARAM_USER_VIDEO) != 0) {
        out->backgroundType = ZT_TEXT_BG_VIDEO;
        out->backgroundVideo = userParams_.backgroundVideo;
    }

    // The style file never supplies the text.
    if ((paramType_ & ZT_TEXT_PARAM_USER_STRING) != 0) {
        // With the user-string bit the host's text is used as given, even when it is empty;
        // RenderText then answers S_FALSE.
        out->text = userParams_.text;
    } else {
        // The lookup replaces the string in place; out->text owns it whatever happens.
        BSTR* slot = out->text.Out();
        *slot = SysAllocString(L"");
        (title ? titleTexts_ : creditsTexts_).Lookup(*slot);
    }

    // Without the user bit the colour comes from the style file's text colour or the record's
    // default.
    if ((paramType_ & ZT_TEXT_PARAM_USER_COLOR) != 0) {
        out->textColor = userParams_.textColor;
    }

    // The font comes from the host first, then from the locale's own row, and only then from the
    // style file.
    if ((paramType_ & ZT_TEXT_PARAM_USER_FONT) != 0) {
        out->font = userParams_.font;
    } else if (const DefaultFont* row = FindDefaultFont(GetCurrentLocale())) {
        out->font = BStr(title ? row->title : row->credits);
    }
    return S_OK;
}

// Runs on every load, even without a durations element. The fade lengths are reset to 1.5 s here
// before ReadAnimations may replace them. The length starts from "total" (4.5 s for a title, 7 s
// for credits when absent) before a video or Zim background or a Zim foreground overwrites it.
void TextBase::ReadDurations(const XmlNode& element, TextParams& record) {
    _ZT_TEXT_DURATION& d = record.durations;
    d.ctIntroDissolveDuration = Real(element, L"dissolve", 1.0f);
    d.ctIntroDuration = Real(element, L"total", IsTitle() ? 4.5f : 7.0f);
    d.ctIntroStart = 0.0f;
    d.ctLogoFadeIn = 1.5f;
    d.ctLogoFadeOut = 1.5f;
}

void TextBase::ReadAudioClip(const XmlNode& element, TextParams& record) {
    if (!element.IsValid()) {
        return;
    }
    record.audioFile = Text(element, L"value");
    // "gaindb" defaults to 0 dB, and the ratio is stored because the sound clip takes its gain as
    // a power ratio.
    record.audioGain = DecibelsToRatio(Real(element, L"gaindb", 0.0f));
    record.audioFadeIn = Real(element, L"fadein", 0.0f);
    record.audioFadeOut = Real(element, L"fadeout", 0.0f);
}

void TextBase::ReadBackground(const XmlNode& element, TextParams& record) {
    if (!element.IsValid()) {
        return;
    }
    if (XmlNode color = Attribute(element, L"color"); color.IsValid()) {
        // The alpha bits are forced on, so color="255" gives 0xFF0000FF. A "color" type then
        // overwrites this with the red, green and blue attributes.
        record.backgroundColor = static_cast<ULONG>(color.GetInt(0)) | 0xFF000000u;
    }
    // A missing or unknown type keeps the record's earlier background type and media; only the
    // colour above may have changed.
    const std::wstring type = Text(element, L"type");
    if (type == L"color") {
        ReadColorBackground(element, record);
    } else if (type == L"video") {
        ReadVideoBackground(element, record);
    } else if (type == L"image") {
        ReadImageBackground(element, record);
    } else if (type == L"zim") {
        ReadZimBackground(element, record);
    } else if (type == L"fx") {
        record.backgroundType = ZT_TEXT_BG_FX;
        // Only fx keeps the element itself. AddFxBackground parses its effect stack at render time
        // and then clears backgroundNode_; the next ComposeTextParams sets it again.
        backgroundNode_ = element;
    }
}

void TextBase::ReadColorBackground(const XmlNode& element, TextParams& record) {
    record.backgroundType = ZT_TEXT_BG_COLOR;
    record.backgroundColor = 0xFF000000u | ReadRgb(element);
}

void TextBase::ReadVideoBackground(const XmlNode& element, TextParams& record) {
    record.backgroundType = ZT_TEXT_BG_VIDEO;
    const std::wstring video = Text(element, L"value");
    record.backgroundVideo = ToBStr(video);
    // An unmeasurable video gives a length of -1, and RenderText then refuses with E_FAIL.
    record.durations.ctIntroDuration = GetStreamLength(video.c_str());
}

void TextBase::ReadImageBackground(const XmlNode& element, TextParams& record) {
    record.backgroundType = ZT_TEXT_BG_IMAGE;
    record.backgroundImage = ToBStr(Text(element, L"value"));
}

void TextBase::ReadZimBackground(const XmlNode& element, TextParams& record) {
    record.backgroundType = ZT_TEXT_BG_ZIM;
    const std::wstring zim = Text(element, L"value");
    record.backgroundZim = ToBStr(zim);
    record.durations.ctIntroDuration = GetZimDuration(zim.c_str());
}

void TextBase::ReadForeground(const XmlNode& element, TextParams& record) {
    if (!element.IsValid()) {
        return;
    }
    const std::wstring type = Text(element, L"type");
    if (type == L"zim") {
        const std::wstring zim = Text(element, L"value");
        record.foregroundZim = ToBStr(zim);
        // ReadForeground runs after ReadBackground, so a Zim foreground's length replaces a video
        // or Zim background's.
        record.durations.ctIntroDuration = GetZimDuration(zim.c_str());
        // A Zim foreground also keeps its element, so any effect children under it are parsed into
        // a stack as well.
        foregroundNode_ = element;
    } else if (type == L"fx") {
        foregroundNode_ = element;
    }
}

void TextBase::ReadTextElement(const XmlNode& element, TextParams& record) {
    if (XmlNode color = element.SelectSingleNode(L"color"); color.IsValid()) {
        ReadTextColor(color, record);
    }
    if (XmlNode font = element.SelectSingleNode(L"font"); font.IsValid()) {
        ReadFont(font, record);
    }
    if (XmlNode layout = element.SelectSingleNode(L"layout"); layout.IsValid()) {
        ReadLayout(layout, record);
    }
    // Given the text element itself, so "anim" elements must sit directly under it rather than in
    // a child.
    ReadAnimations(element, record);
    if (XmlNode effect = element.SelectSingleNode(L"effect"); effect.IsValid()) {
        ReadShadow(effect, record);
    }
    if (XmlNode alignment = element.SelectSingleNode(L"alignment"); alignment.IsValid()) {
        ReadAlignment(alignment, record);
    }
    // The text effect's own "param" children are read when it is built.
    textNode_ = element;
    // Leaves textNode_ holding its "param" children. AddTextEffect hands these to ParseParams
    // after setting its own values, so they can override those values, and then clears the node.
    textNode_.SelectNodes(L"param");
}

void TextBase::ReadTextColor(const XmlNode& element, TextParams& record) {
    record.textColor = ReadRgb(element);
}

void TextBase::ReadFont(const XmlNode& element, TextParams& record) {
    record.font = ToBStr(Text(element, L"value"));
}

void TextBase::ReadLayout(const XmlNode& element, TextParams& record) {
    record.layoutX0 = Real(element, L"x0", 0.1f);
    record.layoutY0 = Real(element, L"y0", 0.1f);
    record.layoutX1 = Real(element, L"x1", 0.9f);
    record.layoutY1 = Real(element, L"y1", 0.9f);
}

void TextBase::ReadAnimations(const XmlNode& element, TextParams& record) {
    // Starts from zero on each load, so an anim removed from the file stops applying. Duplicates
    // OR the same bit together, and the last one's values win.
    ULONG animation = 0;
    XmlNode anims = element;
    anims.SelectNodes(L"anim");
    const int count = anims.Count();
    for (int i = 0; i < count; ++i) {
        const XmlNode anim = anims.Item(i);
        const std::wstring type = Text(anim, L"type");
        if (type == L"fadein") {
            animation |= ZT_TEXT_ANIM_FADEIN;
            // A fade-in without attributes gets 1.5 s running from 0 to 1; a fade-out defaults to
            // 1.5 s running from 1 to 0.
            record.durations.ctLogoFadeIn = Real(anim, L"duration", 1.5f);
            record.fadeInInitial = Real(anim, L"initial", 0.0f);
            record.fadeInFinal = Real(anim, L"final", 1.0f);
        } else if (type == L"fadeout") {
            animation |= ZT_TEXT_ANIM_FADEOUT;
            record.durations.ctLogoFadeOut = Real(anim, L"duration", 1.5f);
            record.fadeOutInitial = Real(anim, L"initial", 1.0f);
            record.fadeOutFinal = Real(anim, L"final", 0.0f);
        } else if (type == L"zoomin") {
            animation |= ZT_TEXT_ANIM_ZOOMIN;
        } else if (type == L"zoomout") {
            animation |= ZT_TEXT_ANIM_ZOOMOUT;
        } else if (type == L"typewriter") {
            animation |= ZT_TEXT_ANIM_TYPEWRITER;
        } else if (type == L"colorreverse") {
            animation |= ZT_TEXT_ANIM_COLORREVERSE;
        }
    }
    record.animation = animation;
}

void TextBase::ReadShadow(const XmlNode& element, TextParams& record) {
    const std::wstring type = Text(element, L"type");
    if (type == L"hardshadow") {
        record.shadowType = 1;
    } else if (type == L"softshadow") {
        record.shadowType = 2;
    } else if (type == L"innershadow") {
        record.shadowType = 3;
    } else {
        return; // an unknown kind changes nothing, not even the geometry
    }
    ReadShadowGeometry(element, record);
}

void TextBase::ReadShadowGeometry(const XmlNode& element, TextParams& record) {
    // dx and dy scale by the width and the height of the 320 x 240 frame, and size scales by the
    // width. For example, dy = 6 becomes 0.025.
    record.shadowDx = Real(element, L"dx", 0.0f) * kPerPixelX;
    record.shadowDy = Real(element, L"dy", 0.0f) * kPerPixelY;
    record.shadowSize = Real(element, L"size", 0.0f) * kPerPixelX;
}

void TextBase::ReadAlignment(const XmlNode& element, TextParams& record) {
    const std::wstring horizontal = Text(element, L"horizontal");
    if (horizontal == L"left") {
        record.horizontalAlign = 0;
    } else if (horizontal == L"center") {
        record.horizontalAlign = 1;
    } else if (horizontal == L"right") {
        record.horizontalAlign = 2;
    }
    const std::wstring vertical = Text(element, L"vertical");
    if (vertical == L"top") {
        record.verticalAlign = 0;
    } else if (vertical == L"center") {
        record.verticalAlign = 1;
    } else if (vertical == L"bottom") {
        record.verticalAlign = 2;
    }
}

ULONG TextBase::ReadRgb(const XmlNode& element) {
    auto channel = [&](const wchar_t* name) {
        // Each channel defaults to 255 and is clamped. For example, red = 300, green absent and
        // blue = -5 give 255, 255 and 0, which is 0x00FFFF00.
        return static_cast<ULONG>(std::clamp(Attribute(element, name).GetInt(255), 0, 255));
    };
    return (channel(L"red") << 16) | (channel(L"green") << 8) | channel(L"blue");
}

float TextBase::GetStreamLength(const wchar_t* name) {
    ComPtr<IMediaDet> detector;
    // Creates a new detector on every call; if COM creation fails, the result is -1.
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                detector.ReleaseAndGetVoidAddress()))) {
        return -1.0f;
    }
    // The file measured is the one the rendering plays.
    const BStr path(ResolveMediaPath(name).c_str());
    LONG streams = 0;
    if (FAILED(detector->put_Filename(path.Get())) || FAILED(detector->get_OutputStreams(&streams))) {
        return -1.0f;
    }
    // A stream whose type cannot be read is skipped rather than ending the search.
    for (LONG i = 0; i < streams; ++i) {
        GUID type{};
        if (FAILED(detector->put_CurrentStream(i)) || FAILED(detector->get_StreamType(&type))) {
            continue;
        }
        if (type == MEDIATYPE_Video) {
            double seconds = 0.0;
            // Only the first video stream counts. If its length cannot be read, the result is -1
            // without trying later streams.
            return SUCCEEDED(detector->get_StreamLength(&seconds)) ? static_cast<float>(seconds) : -1.0f;
        }
    }
    return -1.0f;
}

float TextBase::GetZimDuration(const wchar_t* name) {
    // A null name is passed on as an empty name, and the result is looked up in the data folder.
    return ReadZimDuration(dataFolder_, name != nullptr ? name : L"");
}
