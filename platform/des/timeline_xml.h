// Saves a timeline in DES's XML timeline format (XTL), in a stable order, so that any XTL reader takes
// it and two saved timelines can be compared as text. Only the elements and attributes XTL defines are
// written; priorities are the order of the elements.
//
// Texts (file names, parameter names and values) are written exactly: the markup characters, and tab,
// line feed and carriage return, as character references, everything else as UTF-8, so a reader gets the
// same text back. XML 1.0 cannot hold the other control characters (U+0001 to U+001F but those three),
// U+FFFE, U+FFFF, surrogates or values past U+10FFFF at all, not even as references: a timeline with
// such a text is not saved (E_TEXT_NOT_WRITABLE), and the problem names the clip, effect or transition
// and the text.
#pragma once

#include <string>

#include "platform/des/des.h"

// ERROR_NO_UNICODE_TRANSLATION: a text holds a character the file cannot hold.
inline constexpr HRESULT E_TEXT_NOT_WRITABLE = HRESULT_FROM_WIN32(1113);

// E_POINTER for a null timeline or output; E_INVALIDARG for a timeline that is not this stand-in's;
// E_TEXT_NOT_WRITABLE, with *problem saying where (when problem is not null), for a text that cannot be
// written. *xml is left as it was on every failure.
HRESULT SaveTimelineXml(IAMTimeline* timeline, std::string* xml, std::string* problem = nullptr);
