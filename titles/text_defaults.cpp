/*
 * Supplies the default title and credits texts per locale, and a locale's own fonts, for use when
 * neither the host nor the style file sets them. Both text tables end with a row whose lcid is 0
 * and whose text is null. The font table has no such end row: FindDefaultFont walks it by its
 * fixed size.
 */
#include "titles/text_defaults.h"

// Builds each credits row by literal concatenation at compile time: the line, a newline, then the
// web-address macro. text must therefore be a string literal.
#define ZT_CREDITS_LINE(text) text "\n" ZT_CREDITS_WEB_ADDRESS

// Product names stay in Latin letters in every language, as on the product itself.
constinit const LocaleText kDefaultTitleTexts[] = {
    {0x0406, "min Zelto"},    {0x0407, "mein Zelto"},    {0x0409, "my Zelto"},
    {0x0C0A, "mi Zelto"},     {0x040B, "minun Zeltoni"}, {0x040C, "mon Zelto"},
    {0x0410, "il mio Zelto"}, {0x0411, "マイZelto"},     {0x0412, "나의 Zelto"},
    {0x0413, "mijn Zelto"},   {0x0414, "min Zelto"},     {0x0816, "o meu Zelto"},
    {0x0416, "meu Zelto"},    {0x041D, "min Zelto"}, // the Swedish row says what the Norwegian one says
    {0x0804, "我的 Zelto"},   {0x0404, "我的 Zelto"},    {0, nullptr},
};

constinit const LocaleText kDefaultCreditsTexts[] = {
    {0x0406, ZT_CREDITS_LINE("stylet af Zelto")},
    {0x0407, ZT_CREDITS_LINE("gestaltet von Zelto")},
    {0x0409, ZT_CREDITS_LINE("styled by Zelto")},
    {0x0C0A, ZT_CREDITS_LINE("con estilo de Zelto")},
    {0x040B, ZT_CREDITS_LINE("tyylin loi Zelto")},
    {0x040C, ZT_CREDITS_LINE("stylisé par Zelto")},
    {0x0410, ZT_CREDITS_LINE("con lo stile di Zelto")},
    {0x0411, ZT_CREDITS_LINE("Zeltoによるスタイル")},
    {0x0412, ZT_CREDITS_LINE("스타일 제공: Zelto")},
    {0x0413, ZT_CREDITS_LINE("vormgegeven door Zelto")},
    {0x0414, ZT_CREDITS_LINE("stilsatt av Zelto")},
    {0x0816, ZT_CREDITS_LINE("estilizado por Zelto")},
    {0x0416, ZT_CREDITS_LINE("estilizado por Zelto")},
    {0x041D, ZT_CREDITS_LINE("stylad av Zelto")},
    {0x0804, ZT_CREDITS_LINE("风格设计：Zelto")},
    {0x0404, ZT_CREDITS_LINE("風格設計：Zelto")},
    {0, nullptr},
};

namespace {

// Each row holds the title font and then the credits font; in some rows the two strings are
// identical.
constexpr DefaultFont kDefaultFonts[] = {
    {0x0411, L"-14,0,0,0,400,0,0,0,128,0,0,0,0,ＭＳ Ｐ明朝", L"-14,0,0,0,400,0,0,0,128,0,0,0,0,ＭＳ Ｐ明朝"},
    {0x0412, L"-18,0,0,0,400,0,0,0,129,0,0,0,0,Batang", L"-13,0,0,0,800,0,0,0,129,0,0,0,0,Batang"},
    {0x0804, L"-14,0,0,0,400,0,0,0,134,0,0,0,0,宋体", L"-14,0,0,0,400,0,0,0,134,0,0,0,0,宋体"},
    {0x0404, L"-18,0,0,0,400,0,0,0,136,0,0,0,0,MingliU", L"-14,0,0,0,400,0,0,0,136,0,0,0,0,MingliU"},
};

} // namespace

// Scans all four rows and returns the first exact lcid match; no near match is tried.
const DefaultFont* FindDefaultFont(ULONG lcid) {
    for (const DefaultFont& row : kDefaultFonts) {
        if (row.lcid == lcid) {
            return &row;
        }
    }
    // Any other locale gets null, so ComposeTextParams leaves the style file's font in place.
    return nullptr;
}
