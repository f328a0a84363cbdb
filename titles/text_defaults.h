// What a title or credits says and in which font when neither the host nor the style file says it:
// the default texts of 16 locales and the fonts of four of them.
#pragma once

#include "platform/com/types.h"
#include "support/localized_text.h"

// The maker's web address, on the second line of every default credits text.
#define ZT_CREDITS_WEB_ADDRESS "www.zelto.example"
inline constexpr char kCreditsWebAddress[] = ZT_CREDITS_WEB_ADDRESS;

// "my Zelto" and "styled by Zelto" with the web address, in 16 languages; each table ends with the row
// whose lcid is 0.
extern const LocaleText kDefaultTitleTexts[];
extern const LocaleText kDefaultCreditsTexts[];

// A locale's own fonts for the title and the credits, as LOGFONT descriptions.
struct DefaultFont {
    ULONG lcid;
    const wchar_t* title;
    const wchar_t* credits;
};

// The row of exactly this locale, or null (most locales keep the style file's font).
const DefaultFont* FindDefaultFont(ULONG lcid);

// The font of a text before any style file is read: the title's and the generic one, and the
// credits'.
inline constexpr wchar_t kGenericFont[] = L"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial";
inline constexpr wchar_t kCreditsFont[] = L"-16,0,0,0,400,0,0,0,0,3,2,1,34,Arial";
