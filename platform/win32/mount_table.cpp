#include "platform/win32/mount_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// The list is read up to this size; the system makes it as it is read, so its size says nothing.
constexpr size_t kMaxMountInfoBytes = 16u << 20;

// A field as the list writes it: a space, a tab, a line feed and a backslash as three octal digits after
// a backslash.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool octal =
            field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4;
        if (octal) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// "36 35 98:0 /root /mount/point rw,noatime master:1 - ext3 /dev/root rw,errors=continue": the fields
// before the "-" (their number varies), then the type, the source and the file system's options.
bool ParseLine(const std::string& line, Mount* mount) {
    std::vector<std::string> fields;
    for (size_t from = 0; from <= line.size();) {
        const size_t space = line.find(' ', from);
        fields.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
        from = space == std::string::npos ? line.size() + 1 : space + 1;
    }
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") {
        ++dash;
    }
    unsigned major = 0;
    unsigned minor = 0;
    if (fields.size() < 5 || dash + 1 >= fields.size() ||
        std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2) {
        return false;
    }
    mount->device = makedev(major, minor);
    mount->point = Unescaped(fields[4]);
    mount->type = Unescaped(fields[dash + 1]);
    mount->options = dash + 3 < fields.size() ? fields[dash + 3] : std::string();
    return true;
}

} // namespace

bool ReadMounts(std::vector<Mount>* mounts) {
    mounts->clear();
    std::string text;
    const UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char buffer[65536];
    ssize_t n = -1;
    while (fd && text.size() < kMaxMountInfoBytes) {
        n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    if (n != 0) {
        return false;
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        Mount mount;
        if (ParseLine(text.substr(at, end - at), &mount)) {
            mounts->push_back(std::move(mount));
        }
        at = end + 1;
    }
    return true;
}

long long FuseUserOf(const Mount& mount) {
    if (mount.type != "fuse" && mount.type != "fuseblk" && mount.type.rfind("fuse.", 0) != 0) {
        return -1;
    }
    const std::string key = "user_id=";
    for (size_t at = 0; at <= mount.options.size();) {
        size_t end = mount.options.find(',', at);
        end = end == std::string::npos ? mount.options.size() : end;
        if (mount.options.compare(at, key.size(), key) == 0) {
            const std::string digits = mount.options.substr(at + key.size(), end - at - key.size());
            char* last = nullptr;
            errno = 0;
            const unsigned long long id = std::strtoull(digits.c_str(), &last, 10);
            return !digits.empty() && *last == '\0' && errno == 0 && id <= 0xFFFFFFFEull
                       ? static_cast<long long>(id)
                       : -1;
        }
        at = end + 1;
    }
    return -1;
}

} // namespace platform
