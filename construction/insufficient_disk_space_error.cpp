/*
 * Builds the messages and errors for placement tables that do not fit on the disk or whose file
 * cannot be made. Both public functions look up the temporary folder first: an empty result gets a
 * message that names the folder and tells the user to set TMPDIR, and any other result is named in
 * the text. PlacementFileError picks its text by errno: a full disk or quota, a file too large
 * (the process's file-size limit or the file system's), or the system's own text for any other
 * error.
 */
#include "construction/insufficient_disk_space_error.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/registry/registry.h"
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
        // Rounds up to whole megabytes, so any shortfall shows at least 1 MB: 3 MiB plus 1 byte
        // gives "4 MB needed", and exactly 1 MiB gives 1.
        message += ": " + std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0)) + " MB needed";
    }
    return message;
}

// Whether the process's limit on the size of files (ulimit -f) is below a file of `bytes` (0: of a size
// not known), rather than the file system's own limit.
bool SizeLimitStops(uint64_t bytes) {
    rlimit limit{};
    // With a finite limit of 1 MiB, a 2 MiB file gives true and so does an unknown size (0); with
    // no limit, or when getrlimit fails, it gives false, and the EFBIG is put down to the file
    // system.
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           (bytes == 0 || bytes > limit.rlim_cur);
}

} // namespace

std::string PlacementSpaceMessage(uint64_t bytes) {
    const std::string folder = UsableFolder();
    return folder.empty() ? UnusableFolderMessage() : NotEnoughSpace(folder, bytes);
}

InsufficientDiskSpaceError PlacementFileError(uint64_t bytes) {
    // errno is saved before anything else because the later calls may change it.
    const int error = errno;
    const std::string folder = UsableFolder();
    if (folder.empty()) {
        return InsufficientDiskSpaceError(UnusableFolderMessage());
    }
    if (error == ENOSPC || error == EDQUOT) {
        return InsufficientDiskSpaceError(NotEnoughSpace(folder, bytes));
    }
    const std::string cannot = "the placement tables cannot be kept in " + folder + ": ";
    if (error == EFBIG) {
        return InsufficientDiskSpaceError(
            cannot +
                (SizeLimitStops(bytes)
                     ? "file too large: raise the limit on the size of files (ulimit -f)"
                     : "file too large for its file system: set TMPDIR to a folder on another file system"),
            HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    }
    return InsufficientDiskSpaceError(cannot +
                                      (error != 0 ? std::strerror(error) : "the file cannot be made"));
}
