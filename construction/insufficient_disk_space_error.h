// Thrown when the placement's scratch tables do not fit on the disk or their file cannot be made; the
// construction driver answers it with E_OUTOFMEMORY.
#pragma once

#include <stdexcept>
#include <string>

class InsufficientDiskSpaceError : public std::runtime_error {
public:
    explicit InsufficientDiskSpaceError(const std::string& message) : std::runtime_error(message) {}
};
