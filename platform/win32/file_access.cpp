#include "platform/win32/file_access.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr char kAclAttribute[] = "system.posix_acl_access";

// The stored form of an access control list: a version, then entries of a tag, rights and an id.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeader = 4;
constexpr size_t kAclEntry = 8;
constexpr uint16_t kGroupObj = 0x04;
constexpr uint16_t kMask = 0x10;
constexpr uint16_t kOther = 0x20;
constexpr uint16_t kWrite = 2;

bool IsAcl(const std::string& acl) {
    uint32_t version = 0;
    if (acl.size() < kAclHeader || (acl.size() - kAclHeader) % kAclEntry != 0) {
        return false;
    }
    std::memcpy(&version, acl.data(), sizeof version);
    return version == kAclVersion;
}

uint16_t TagAt(const std::string& acl, size_t entry) {
    uint16_t tag = 0;
    std::memcpy(&tag, acl.data() + kAclHeader + entry * kAclEntry, sizeof tag);
    return tag;
}

uint16_t RightsAt(const std::string& acl, size_t entry) {
    uint16_t rights = 0;
    std::memcpy(&rights, acl.data() + kAclHeader + entry * kAclEntry + 2, sizeof rights);
    return rights;
}

void SetRightsAt(std::string* acl, size_t entry, uint16_t rights) {
    std::memcpy(acl->data() + kAclHeader + entry * kAclEntry + 2, &rights, sizeof rights);
}

size_t Entries(const std::string& acl) {
    return IsAcl(acl) ? (acl.size() - kAclHeader) / kAclEntry : 0;
}

// The rights of the entry tagged tag, or -1 when there is none.
int RightsOf(const std::string& acl, uint16_t tag) {
    for (size_t i = 0; i < Entries(acl); ++i) {
        if (TagAt(acl, i) == tag) {
            return RightsAt(acl, i);
        }
    }
    return -1;
}

// Where the attributes are read from: an open file, else a name.
struct Source {
    int fd;
    const std::string& path;
    ssize_t List(char* names, size_t size) const {
        return fd >= 0 ? ::flistxattr(fd, names, size) : ::llistxattr(path.c_str(), names, size);
    }
    ssize_t Get(const char* name, char* value, size_t size) const {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::lgetxattr(path.c_str(), name, value, size);
    }
};

// What read(buffer, size) gives, read into a buffer that grows until it holds all; false with errno set.
template <class Read> bool ReadGrowing(Read read, std::string* out) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return false;
        }
        out->assign(static_cast<size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : read(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) { // ERANGE: it grew meanwhile
            return false;
        }
    }
    errno = ERANGE;
    return false;
}

bool Unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP;
}

bool KeptName(const std::string& name) {
    return name.rfind("user.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

} // namespace

bool ReadFileAttributes(int fd, const std::string& path, bool extended, FileAttributes* attributes,
                        OpenProblem* problem) {
    *attributes = {};
    const Source source{fd, path};
    if (!ReadGrowing([&](char* value, size_t size) { return source.Get(kAclAttribute, value, size); },
                     &attributes->acl)) {
        if (errno != ENODATA && !Unsupported(errno)) {
            *problem = {std::string("its access control list cannot be read: ") + std::strerror(errno),
                        errno};
            return false;
        }
        attributes->acl.clear();
    }
    if (!extended) {
        return true;
    }
    std::string names;
    if (!ReadGrowing([&](char* list, size_t size) { return source.List(list, size); }, &names)) {
        if (Unsupported(errno)) {
            return true;
        }
        *problem = {std::string("its extended attributes cannot be read: ") + std::strerror(errno), errno};
        return false;
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (!KeptName(name)) {
            continue;
        }
        std::string value;
        if (!ReadGrowing([&](char* buffer, size_t size) { return source.Get(name.c_str(), buffer, size); },
                         &value)) {
            if (errno == ENODATA) {
                continue; // removed meanwhile
            }
            *problem = {"its extended attribute " + name + " cannot be read: " + std::strerror(errno), errno};
            return false;
        }
        attributes->extended.emplace_back(name, std::move(value));
    }
    return true;
}

bool SetAccess(int fd, mode_t mode, const std::string& acl, OpenProblem* problem) {
    if (::fchmod(fd, mode & 07777) != 0) {
        *problem = SystemProblem(errno);
        return false;
    }
    // A new file may have got a list from its folder's default one.
    if (acl.empty()) {
        ::fremovexattr(fd, kAclAttribute);
        return true;
    }
    // The list sets the group's bits to its mask; a list the system will not take is not kept, and the
    // group keeps no more than it had under it.
    if (::fsetxattr(fd, kAclAttribute, acl.data(), acl.size(), 0) != 0 &&
        ::fchmod(fd, GroupBitsWithoutAcl(mode, acl) & 07777) != 0) {
        *problem = SystemProblem(errno);
        return false;
    }
    return true;
}

bool SetExtendedAttributes(int fd, const FileAttributes& attributes, OpenProblem* problem) {
    for (const auto& [name, value] : attributes.extended) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            *problem = {"its extended attribute " + name + " cannot be kept: " + std::strerror(errno), errno};
            return false;
        }
    }
    return true;
}

mode_t GroupBitsWithoutAcl(mode_t mode, const std::string& acl) {
    if (acl.empty()) {
        return mode;
    }
    const int group = RightsOf(acl, kGroupObj);
    const int mask = RightsOf(acl, kMask);
    const int rights = group < 0 ? 0 : mask < 0 ? group : group & mask;
    return (mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>((rights & 07) << 3);
}

void GroupAsOthers(mode_t* mode, std::string* acl) {
    *mode = (*mode & ~static_cast<mode_t>(070)) | ((*mode & 07) << 3);
    const int others = RightsOf(*acl, kOther);
    for (size_t i = 0; i < Entries(*acl); ++i) {
        if (TagAt(*acl, i) == kGroupObj) {
            SetRightsAt(acl, i, static_cast<uint16_t>(others < 0 ? 0 : others));
        }
    }
}

mode_t WritersOnly(mode_t mode) {
    mode_t only = 0;
    for (const mode_t write : {S_IWUSR, S_IWGRP, S_IWOTH}) {
        if ((mode & write) != 0) {
            only |= write | (write << 1); // the read bit stands just above the write bit
        }
    }
    return only;
}

std::string AclWritersOnly(const std::string& acl) {
    std::string edited = acl;
    for (size_t i = 0; i < Entries(acl); ++i) {
        SetRightsAt(&edited, i, (RightsAt(acl, i) & kWrite) != 0 ? 6 : 0);
    }
    return IsAcl(acl) ? edited : std::string();
}

} // namespace platform
