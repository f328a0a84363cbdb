// The resource block of the module being built (see platform/win32/resources.h); each module defines it
// in its generated resources unit.
#pragma once

extern const char kModuleResources[];
