/*
 * Turns the animation bits of a title into keyframe tables on a text effect, timed in seconds.
 * AddTextAnimations derives two turns from the fade-in and fade-out lengths, capped at 40 % and 60
 * % of the length T, and calls a builder for each requested animation. The fade builder runs
 * first, takes the turns by reference and may move them to 0 or T, so the zoom and colour tables
 * built afterwards use the moved values. The typewriter table ignores the turns and reveals the
 * text over its own span.
 */
#include "titles/text_animation.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/text_helpers.h"
#include "titles/text_base.h"

namespace {

// Where the fade-in ends and the fade-out starts: never past 40 % and 60 % of the length.
struct Turns {
    double inEnd;
    double outStart;
};

KeyframeTable SecondsTable(char type, std::initializer_list<const char*> names) {
    KeyframeTable table(type, names);
    table.inSeconds = true;
    return table;
}

void AddFadeTable(const TextParams& p, double T, Turns& turns, KLEffectParam& effect) {
    // a is the opening fade value and b the closing one. Without the fade-in bit the text starts
    // at fadeInFinal, and without the fade-out bit it ends at fadeOutInitial.
    float a = (p.animation & ZT_TEXT_ANIM_FADEIN) != 0 ? p.fadeInInitial : p.fadeInFinal;
    float b = (p.animation & ZT_TEXT_ANIM_FADEOUT) != 0 ? p.fadeOutFinal : p.fadeOutInitial;
    // A fade too short to see is none; the adjusted turns serve the other tables too.
    if (turns.inEnd < 0.001) {
        turns.inEnd = 0.0;
        a = p.fadeInFinal;
    }
    if (turns.outStart + 0.001 > T) {
        turns.outStart = T;
        b = p.fadeOutInitial;
    }
    KeyframeTable table = SecondsTable('f', {"TextFade"});
    table.AddRow(0.0f, a);
    // Interior keys are added only for turns that stayed inside (0, T).
    if (turns.inEnd > 0.0) {
        table.AddInterpolatedRow(static_cast<float>(turns.inEnd), p.fadeInFinal);
    }
    if (turns.outStart < T) {
        table.AddInterpolatedRow(static_cast<float>(turns.outStart), p.fadeOutInitial);
    }
    table.AddInterpolatedRow(static_cast<float>(T), b);
    effect.AddKeyframeTable(table);
}

void AddZoomTable(const TextParams& p, double T, const Turns& turns, KLEffectParam& effect) {
    LOGFONTA font{};
    ParseLogFont(font, p.font.Str());
    const float h = static_cast<float>(font.lfHeight);
    KeyframeTable table = SecondsTable('f', {"CharHeight"});
    // Zoom-in starts at -1 and zoom-out ends at -1; between the turns the height holds at the
    // font's lfHeight.
    table.AddRow(0.0f, (p.animation & ZT_TEXT_ANIM_ZOOMIN) != 0 ? -1.0f : h);
    table.AddInterpolatedRow(static_cast<float>(turns.inEnd), h);
    table.AddInterpolatedRow(static_cast<float>(turns.outStart), h);
    table.AddInterpolatedRow(static_cast<float>(T), (p.animation & ZT_TEXT_ANIM_ZOOMOUT) != 0 ? -1.0f : h);
    effect.AddKeyframeTable(table);
}

void AddTypewriterTable(const TextParams& p, KLEffectParam& effect) {
    const std::wstring text = p.text.Str();
    const size_t n = text.size();
    const _ZT_TEXT_DURATION& d = p.durations;
    // The whole text stands before the fade-out and the dissolve; no span left shows it at once.
    float span = d.ctIntroDuration - d.ctLogoFadeOut - d.ctIntroDissolveDuration;
    // With an intro of 10 s, a logo fade-out of 2 s and a dissolve of 1 s, the span is 7 s. A
    // negative or NaN span becomes 0.
    if (!(span > 0.0f)) {
        span = 0.0f;
    }
    size_t steps = std::min(n, kMaxTypewriterSteps);
    // A 10-character text gets 10 steps. A 5000-character text gets 2000 steps, whose 10,000,000
    // characters exceed 2,097,152, so the steps drop to 2097152 / 5000 = 419.
    if (steps > 0 && steps * n > kMaxTypewriterCharacters) {
        steps = std::max<size_t>(1, kMaxTypewriterCharacters / n);
    }
    KeyframeTable table = SecondsTable('S', {"TextString"});
    for (size_t k = 0; k <= steps; ++k) {
        // Row k shows k·n/steps characters, from none to the whole text; the 64-bit product keeps
        // k·n from overflowing.
        const size_t shown = steps == 0 ? 0 : static_cast<size_t>(uint64_t{k} * n / steps);
        BSTR escaped = EscapeTextString(SysAllocStringLen(text.data(), static_cast<UINT>(shown)));
        BStr value;
        value.Attach(escaped);
        // Rows are spaced span/(steps + 1) apart, so the last one falls before the span ends. For
        // example, 3 steps over 8 s give rows at 0, 2, 4 and 6 s.
        const float time = static_cast<float>(k) * span / static_cast<float>(steps + 1);
        table.AddRow(time, static_cast<const wchar_t*>(value.Get()));
    }
    effect.AddKeyframeTable(table);
}

void AddColorReverseTable(const TextParams& p, const Turns& turns, KLEffectParam& effect) {
    if (p.backgroundType == ZT_TEXT_BG_COLOR) {
        effect.SetLong("BkgndMode", 2);
    }
    // Each colour is split by shifts 16, 8 and 0 into red, green and blue bytes: 0xFF8000 gives
    // 255, 128 and 0.
    auto byte = [](ULONG colour, int shift) { return static_cast<LONG>((colour >> shift) & 0xFF); };
    const LONG tr = byte(p.textColor, 16), tg = byte(p.textColor, 8), tb = byte(p.textColor, 0);
    const LONG br = byte(p.backgroundColor, 16), bg = byte(p.backgroundColor, 8),
               bb = byte(p.backgroundColor, 0);
    KeyframeTable table = SecondsTable(
        'l', {"TextColorR", "TextColorG", "TextColorB", "BkgndColorR", "BkgndColorG", "BkgndColorB"});
    table.AddRow(0.0f, tr, tg, tb, br, bg, bb);
    table.AddInterpolatedRow(static_cast<float>(turns.inEnd), tr, tg, tb, br, bg, bb);
    // The colours cross over between the turns and stay swapped to the end.
    table.AddInterpolatedRow(static_cast<float>(turns.outStart), br, bg, bb, tr, tg, tb);
    effect.AddKeyframeTable(table);
}

} // namespace

void AddTextAnimations(const TextParams& p, KLEffectParam& effect) {
    const double T = p.durations.ctIntroDuration;
    // With T = 10, a fade-in of 5 and a fade-out of 2, the turns are min(5, 4) = 4 and max(8, 6) =
    // 8.
    Turns turns{std::min(static_cast<double>(p.durations.ctLogoFadeIn), 0.4 * T),
                std::max(T - static_cast<double>(p.durations.ctLogoFadeOut), 0.6 * T)};
    if ((p.animation & (ZT_TEXT_ANIM_FADEIN | ZT_TEXT_ANIM_FADEOUT)) != 0) {
        AddFadeTable(p, T, turns, effect);
    }
    if ((p.animation & (ZT_TEXT_ANIM_ZOOMIN | ZT_TEXT_ANIM_ZOOMOUT)) != 0) {
        AddZoomTable(p, T, turns, effect);
    }
    if ((p.animation & ZT_TEXT_ANIM_TYPEWRITER) != 0) {
        AddTypewriterTable(p, effect);
    }
    if ((p.animation & ZT_TEXT_ANIM_COLORREVERSE) != 0) {
        AddColorReverseTable(p, turns, effect);
    }
}
