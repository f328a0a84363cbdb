// Thrown when the placement's scratch tables do not fit on the disk or their file cannot be made; the
// construction driver answers it with E_OUTOFMEMORY and leaves the message as the call's error
// information, for the host to show.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class InsufficientDiskSpaceError : public std::runtime_error {
public:
    explicit InsufficientDiskSpaceError(const std::string& message) : std::runtime_error(message) {}
};

// What to tell the user when placement tables of `bytes` do not fit in the temporary folder: "not
// enough free space in <folder> for the placement tables: N MB needed", or, when the folder itself
// cannot be used, which folder and what to do.
std::string PlacementSpaceMessage(uint64_t bytes);
// What to tell the user when the tables' file cannot be made, written or read; errno says why (a full
// disk names the space needed when `bytes` is not 0).
std::string PlacementFileMessage(uint64_t bytes = 0);
