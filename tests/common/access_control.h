// Access control lists for tests, in the form the system stores them ("system.posix_acl_access"), and
// the attributes of a file read back.
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace acl {

enum Tag : uint16_t {
    kUserObj = 0x01,
    kUser = 0x02,
    kGroupObj = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOther = 0x20
};

struct Entry {
    uint16_t tag;
    uint16_t rights;           // 4 read, 2 write, 1 execute
    uint32_t id = 0xFFFFFFFFu; // a user or group for kUser and kGroup
};

// The stored list: its version, then its entries, which the system wants in the order of their tags.
inline std::string Make(std::initializer_list<Entry> entries) {
    std::string blob(4, '\0');
    const uint32_t version = 2;
    std::memcpy(blob.data(), &version, sizeof version);
    for (const Entry& e : entries) {
        char raw[8];
        std::memcpy(raw, &e.tag, 2);
        std::memcpy(raw + 2, &e.rights, 2);
        std::memcpy(raw + 4, &e.id, 4);
        blob.append(raw, sizeof raw);
    }
    return blob;
}

constexpr const char* kAttribute = "system.posix_acl_access";

// The value of a file's attribute, "" when it has none.
inline std::string Attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// Gives the file the list; false when the file system keeps none.
inline bool Give(const std::string& path, const std::string& list) {
    return ::lsetxattr(path.c_str(), kAttribute, list.data(), list.size(), 0) == 0;
}

} // namespace acl
