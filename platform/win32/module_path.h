// The path of a loaded module and the C runtime's path splitting, with '/' as the separator.
#pragma once

#include <string>

// The path of the shared object (or the executable) that contains the address, as it was loaded (no
// symbolic links resolved), made absolute; "" when the address belongs to no module.
std::string GetModuleFileNameOf(const void* addressInModule);

// _splitpath: dir is everything up to and including the last '/', ext runs from the last '.' of the
// last component (dot included), fname is what lies between. Paths have no drive here, so drive is
// always empty. Any of the outputs may be null.
void SplitPath(const std::string& path, std::string* drive, std::string* dir, std::string* fname,
               std::string* ext);
