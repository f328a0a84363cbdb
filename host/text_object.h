// Titles and credits as a host makes them: the style's own text object is found through the registry,
// created once for each text, told which text it is and what it says, and asked for its timeline.
#pragma once

#include <optional>
#include <string>

#include "api/style_interfaces.h"
#include "api/text_interfaces.h"
#include "platform/com/com_ptr.h"
#include "platform/des/des.h"

namespace host {

enum class TextKind { Title, Credits };

// What the host asks of one title or credits.
struct TextRequest {
    TextKind kind = TextKind::Title;
    // The user's text; without one the style shows its default text for the locale.
    std::optional<std::wstring> text;
    ULONG locale = 0x409;
    ZT_VIDEO_FORMAT videoFormat{};
    ZT_AUDIO_FORMAT audioFormat{};
    bool preview = false;
};

struct RenderedText {
    ComPtr<IAMTimeline> timeline;
    // How long the text lasts before the production's dissolve, as the text object says.
    float duration = 0;
    // How long its timeline runs: the text, then the dissolve (where its last clip or effect ends).
    float length = 0;
};

// A new text object of the style's module for that text: among the classes of the text category served
// by the module that serves styleClsid, the one whose internal name is the name the style gives for
// its title (or credits). CLASS_E_CLASSNOTAVAILABLE when the module registers none; a failing call's
// result otherwise.
HRESULT CreateTextObject(IZTStyle* style, REFCLSID styleClsid, TextKind kind, ComPtr<IZTText>* text);

// Drives a text object as a host does: the locale (when the object answers IZTText2), the kind of text
// and whether the user's text replaces the default, the duration, the output format, then the rendering
// with the preview flag. S_FALSE (and no timeline) when the text object has nothing to show.
HRESULT RenderTextObject(IZTText* text, const TextRequest& request, RenderedText* out);

} // namespace host
