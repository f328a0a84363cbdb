// Thrown when the placement's scratch tables do not fit on the disk or their file cannot be made; the
// construction driver answers it with its result (E_OUTOFMEMORY, or ERROR_FILE_TOO_LARGE as an HRESULT
// when the file passed a limit on the size of files) and leaves the message as the call's error
// information, for the host to show.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/com/hresult.h"

class InsufficientDiskSpaceError : public std::runtime_error {
public:
    explicit InsufficientDiskSpaceError(const std::string& message, HRESULT result = E_OUTOFMEMORY)
        : std::runtime_error(message), result_(result) {}
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// What to tell the user when placement tables of `bytes` do not fit in the temporary folder: "not
// enough free space in <folder> for the placement tables: N MB needed", or, when the folder itself
// cannot be used, which folder and what to do.
std::string PlacementSpaceMessage(uint64_t bytes);
// What to tell the user, and answer, when the tables' file of `bytes` cannot be made, written or read;
// errno says why (a full disk names the space needed when `bytes` is not 0, a file too large the limit
// it passed).
InsufficientDiskSpaceError PlacementFileError(uint64_t bytes = 0);
