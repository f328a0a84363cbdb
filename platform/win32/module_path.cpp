/*
 * Finds the absolute path of the loaded module that holds an address, through the dynamic linker's
 * link map, and splits paths the way _splitpath does, with no drive.
 */
#include "platform/win32/module_path.h"

#include <climits>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

// Gives "" when getcwd fails, and GetModuleFileNameOf then fails too.
std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

} // namespace

std::string GetModuleFileNameOf(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    // With RTLD_DL_LINKMAP, dladdr1 also fills map with the module's link map entry.
    if (addressInModule == nullptr ||
        dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return "";
    }
    std::string path;
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        // The executable: its link map carries no name, and dladdr would fall back to argv[0].
        char buffer[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink adds no terminator, so a length that fills the buffer may be cut short and is
        // refused.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
            return "";
        }
        path.assign(buffer, static_cast<size_t>(length));
    } else {
        path = map->l_name;
    }
    // path cannot be empty here, so path[0] is safe to read.
    if (path[0] != '/') {
        // A module opened through a relative name: anchor it to the directory it was found from.
        std::string cwd = CurrentDirectory();
        if (cwd.empty()) {
            return "";
        }
        path = cwd + "/" + path;
    }
    return path;
}

void SplitPath(const std::string& path, std::string* drive, std::string* dir, std::string* fname,
               std::string* ext) {
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot before nameStart lies in a folder name: for "/a.b/c", ext is "" and fname is "c".
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        dot = path.size();
    }
    if (drive != nullptr) {
        drive->clear();
    }
    if (dir != nullptr) {
        *dir = path.substr(0, nameStart);
    }
    if (fname != nullptr) {
        *fname = path.substr(nameStart, dot - nameStart);
    }
    if (ext != nullptr) {
        *ext = path.substr(dot);
    }
}
