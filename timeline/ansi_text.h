// Narrow text in the process code page as a wide string.
#pragma once

#include "platform/com/bstr.h"

namespace destl {

// Null stays null.
BStr AnsiToBStr(const char* text);

} // namespace destl
