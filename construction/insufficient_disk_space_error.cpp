#include "construction/insufficient_disk_space_error.h"

#include <cerrno>
#include <cstring>

#include "platform/win32/temp_files.h"

namespace {

// The folder for a message, without its closing slash; "" when it cannot be used.
std::string UsableFolder() {
    std::string folder = GetTempFolder();
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string UnusableFolderMessage() {
    return "the temporary folder " + TempFolderName() +
           " cannot be used for the placement tables: set TMPDIR to a folder of yours with free space";
}

std::string NotEnoughSpace(const std::string& folder, uint64_t bytes) {
    std::string message = "not enough free space in " + folder + " for the placement tables";
    if (bytes != 0) {
        constexpr uint64_t kMegabyte = uint64_t{1} << 20;
        message += ": " + std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0)) + " MB needed";
    }
    return message;
}

} // namespace

std::string PlacementSpaceMessage(uint64_t bytes) {
    const std::string folder = UsableFolder();
    return folder.empty() ? UnusableFolderMessage() : NotEnoughSpace(folder, bytes);
}

std::string PlacementFileMessage(uint64_t bytes) {
    const int error = errno;
    const std::string folder = UsableFolder();
    if (folder.empty()) {
        return UnusableFolderMessage();
    }
    if (error == ENOSPC || error == EDQUOT) {
        return NotEnoughSpace(folder, bytes);
    }
    return "the placement tables cannot be kept in " + folder + ": " +
           (error != 0 ? std::strerror(error) : "the file cannot be made");
}
