// Narrow text in the process code page as a wide string.
#pragma once

#include "platform/com/bstr.h"

namespace destl {

// Null stays null; text the code page cannot read gives an empty string.
BStr AnsiToBStr(const char* text);

} // namespace destl
