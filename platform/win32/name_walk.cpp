#include "platform/win32/name_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace platform {

namespace {

// As many links as the system follows for one name.
constexpr size_t kMaxLinks = 40;

// Puts the parts of name on the stack of parts still to walk, the first one last (on top).
void PushParts(const std::string& name, std::vector<std::string>* parts) {
    for (size_t end = name.size(); end > 0;) {
        const size_t slash = name.rfind('/', end - 1);
        const size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin) {
            parts->push_back(name.substr(begin, end - begin));
        }
        if (slash == std::string::npos) {
            break;
        }
        end = slash;
    }
}

std::string Joined(const std::string& folder, const std::string& part) {
    return folder.empty() ? std::string() : folder == "/" ? "/" + part : folder + "/" + part;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return folder.empty() ? folder : slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// Starts again from the root folder: for an absolute name, and at a link to one.
bool FromRoot(UniqueFd* at, std::string* folder) {
    at->Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    *folder = "/";
    return static_cast<bool>(*at);
}

// Whether the folder open as fd lies in /proc, whose links jump to what they stand for.
bool InProc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

} // namespace

std::string NameWalk::Reached() const {
    return part.empty() ? folder : Joined(folder, part);
}

void WalkName(const std::string& name, NameWalk* walk, const BeforeLookUp& beforeLookUp,
              const OnLink& onLink) {
    *walk = NameWalk();
    UniqueFd& at = walk->at;
    std::vector<std::string> parts;
    auto stop = [&](const std::string& part, int err) {
        walk->part = part;
        walk->error = err;
        walk->last = parts.empty();
        if (at) {
            ::fstat(at.Get(), &walk->status);
        }
    };
    if (name.empty()) {
        return stop({}, ENOENT);
    }
    if (name.front() == '/') {
        if (!FromRoot(&at, &walk->folder)) {
            return stop({}, errno);
        }
    } else {
        at.Reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!at) {
            return stop({}, errno);
        }
        char here[PATH_MAX];
        walk->folder = ::getcwd(here, sizeof here) != nullptr && here[0] == '/' ? here : "";
    }
    // The file one of /proc's links opened, when its text was followed to find its folder: the text must
    // lead to that very file.
    struct stat opened {};
    bool mustBeOpened = false;
    // The names of folders reached by such a jump: their parent has no name the walk can tell.
    std::vector<std::string> jumpedTo;
    PushParts(name, &parts);
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        if (part == ".") {
            continue;
        }
        if (beforeLookUp && !beforeLookUp(at.Get(), walk->links.size())) {
            return stop(part, ECANCELED);
        }
        struct stat st {};
        if (part != ".." && ::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return stop(part, errno);
        }
        if (part != ".." && S_ISLNK(st.st_mode)) {
            if (walk->links.size() == kMaxLinks) {
                return stop(part, ELOOP);
            }
            // Known before its text is read, so that a link that cannot be read is named.
            walk->links.push_back({walk->folder.empty() ? part : Joined(walk->folder, part), st.st_uid, 0});
            if (onLink) {
                onLink(at.Get(), st, &walk->links.back());
            }
            if (InProc(at.Get())) {
                // The system jumps to what the link stands for.
                UniqueFd to(::openat(at.Get(), part.c_str(), O_PATH | O_CLOEXEC));
                struct stat reached {};
                if (!to || ::fstat(to.Get(), &reached) != 0) {
                    return stop(part, errno);
                }
                if (S_ISDIR(reached.st_mode)) {
                    at = std::move(to);
                    walk->folder = Joined(walk->folder, part); // a name the system jumps by, as given
                    jumpedTo.push_back(walk->folder);
                    continue;
                }
                if (!parts.empty()) {
                    return stop(part, ENOTDIR);
                }
                if (!S_ISREG(reached.st_mode)) {
                    walk->whole = true;
                    walk->status = reached;
                    walk->part = part;
                    walk->last = true;
                    walk->jumped = std::move(to);
                    return;
                }
                opened = reached;
                mustBeOpened = true;
            }
            std::string to(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(at.Get(), part.c_str(), to.data(), to.size());
            if (n <= 0 || static_cast<size_t>(n) >= to.size()) {
                return stop(part, n == 0 ? ENOENT : n > 0 ? ENAMETOOLONG : errno);
            }
            to.resize(static_cast<size_t>(n));
            PushParts(to, &parts);
            if (to.front() == '/' && !FromRoot(&at, &walk->folder)) {
                return stop(part, errno);
            }
            continue;
        }
        if (part != ".." && parts.empty()) {
            if (mustBeOpened && !SameFile(st, opened)) {
                return stop(part, ENOENT); // its text names another file now, or none
            }
            walk->whole = true;
            walk->status = st;
            walk->part = part;
            walk->last = true;
            return;
        }
        if (part != ".." && !S_ISDIR(st.st_mode)) {
            return stop(part, ENOTDIR);
        }
        UniqueFd next(::openat(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return stop(part, errno);
        }
        at = std::move(next);
        const bool jumpedHere = std::find(jumpedTo.begin(), jumpedTo.end(), walk->folder) != jumpedTo.end();
        walk->folder = part != ".." ? Joined(walk->folder, part) : jumpedHere ? "" : Parent(walk->folder);
    }
    // The name ends in a folder ("a/b/", "..", "/"): what it leads to is that folder.
    walk->whole = ::fstat(at.Get(), &walk->status) == 0;
    walk->error = walk->whole ? 0 : errno;
    walk->part.clear();
    walk->last = true;
}

} // namespace platform
