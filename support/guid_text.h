// GUIDs as narrow brace-enclosed text.
#pragma once

#include "platform/com/guid.h"

// The registry form of guid ("{XXXXXXXX-...}", upper case) in one process-wide buffer, valid until the
// next call.
const char* GuidToString(const GUID& guid);
// Reads the brace-enclosed form in either letter case; text that is not a GUID gives GUID_NULL.
GUID StringToGuid(const char* text);
