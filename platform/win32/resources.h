// A module's resources: registry scripts, strings, its type-library description and its version
// information, kept as one text block in the module's "zt_rsrc" section. The block is
//
//   ZTRSRC 1
//   <type> <id> <size in bytes>
//   <size bytes of data>
//   ...
//
// each resource's data followed by one newline. The module reads its own block in memory; a host reads
// it from the module's file without loading the module, as it reads version information elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/types.h"

struct ModuleResource {
    std::string type;
    UINT id = 0;
    std::string_view data; // inside the block parsed
};

// The resources of a block, in order; false (and nothing in *out) for a malformed block.
bool ParseResourceBlock(std::string_view block, std::vector<ModuleResource>* out);
// The data of the resource of that type and id; false when the block holds none or is malformed.
bool FindResource(std::string_view block, std::string_view type, UINT id, std::string_view* data);

// The resource block of the module file at path (64-bit little-endian ELF), up to its terminating NUL;
// false when the file cannot be read, is no such file or has no "zt_rsrc" section.
bool ReadModuleResourceBlock(const std::string& path, std::string* block);

// Version information: the "name=value" entries of the VERSION resource 1, in order ("FileVersion",
// "ProductVersion", ...). false when the module has none.
using VersionEntries = std::vector<std::pair<std::string, std::string>>;
bool ParseVersionInfo(std::string_view block, VersionEntries* entries);
bool GetFileVersionInfo(const std::string& path, VersionEntries* entries);
// The value of one entry; false when it is missing.
bool VerQueryValue(const VersionEntries& entries, std::string_view name, std::string* value);
