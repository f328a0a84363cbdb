// The scratch folder of a fuzz target: a private temporary folder, made once per process, where each
// input is written as the file the reader opens. The registry is pointed at a file inside it, so a
// target never reads or writes the user's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The folder, ending with "/".
const std::string& ScratchFolder();
// Writes the bytes as the file name in the scratch folder; false when it cannot.
bool WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

} // namespace fuzz
