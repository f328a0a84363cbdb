// Texts that exist in many languages, and the module's current locale that picks among them.
#pragma once

#include "platform/com/types.h"

// One row of a locale table: a locale and its UTF-8 text. A table ends with a row whose lcid is 0.
struct LocaleText {
    ULONG lcid;
    const char* text;
};

// The locale every lookup of this module reads; 0x409 until set.
void SetCurrentLocale(ULONG lcid);
ULONG GetCurrentLocale();

// Picks the row of a locale table for the current locale. Holds the table without owning it.
class LocalizedText {
public:
    explicit LocalizedText(const LocaleText* table = nullptr) : table_(table) {}
    void SetTable(const LocaleText* table) { table_ = table; }

    // Replaces text (freeing it) by the row of the current locale; true only for an exact match. Without
    // one, the 0x409 row, else the first row. Without a table, or with an empty one, an empty string.
    bool Lookup(BSTR& text) const;
    // Writes a new string with the looked-up text into *out (its old value is not freed: it is an
    // output); false for a null out, else what Lookup answers.
    bool CopyTo(BSTR* out) const;

private:
    const LocaleText* table_;
};
