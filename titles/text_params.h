// The full parameter set of one title or credits rendering, with its defaults.
#pragma once

#include <string>

#include "api/text_interfaces.h"
#include "platform/com/bstr.h"

// Timing of a text before the style file or the host says otherwise, in seconds.
inline constexpr _ZT_TEXT_DURATION kDefaultTextDurations = {0.0f, 4.5f, 2.0f, 1.5f, 1.0f,
                                                            7.0f, 1.5f, 4.0f, 1.0f};

// One complete set of text parameters. Copies duplicate the strings.
struct TextParams {
    BStr text{L""};
    BStr font; // a LOGFONT description: thirteen numbers and the face name
    ULONG textColor = 0xFFFFFF;
    ULONG animation = 0; // ZT_TEXT_ANIM_* bits
    float layoutX0 = 0.1f;
    float layoutX1 = 0.9f;
    float layoutY0 = 0.1f;
    float layoutY1 = 0.9f;
    LONG horizontalAlign = 1; // 0 left, 1 centre, 2 right
    LONG verticalAlign = 1;   // 0 top, 1 centre, 2 bottom
    LONG shadowType = 0;      // 0 none, 1 hard, 2 soft, 3 inner
    float shadowDx = 0.0f;    // fraction of the frame width
    float shadowDy = 0.0f;    // fraction of the frame height
    float shadowSize = 0.0f;  // fraction of the frame width
    LONG backgroundType = ZT_TEXT_BG_COLOR;
    ULONG backgroundColor = 0xFF000000; // 0xAARRGGBB
    BStr backgroundImage;
    BStr backgroundVideo;
    BStr backgroundZim;
    BStr foregroundZim;
    _ZT_TEXT_DURATION durations = kDefaultTextDurations;
    float fadeInInitial = 0.0f;
    float fadeInFinal = 1.0f;
    float fadeOutInitial = 1.0f;
    float fadeOutFinal = 0.0f;
    std::wstring audioFile; // relative to the data folder
    float audioGain = 1.0f; // a power ratio
    float audioFadeIn = 0.0f;
    float audioFadeOut = 0.0f;
};
