#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/registry/registry_lock.h"
#include "platform/win32/file_access.h"
#include "platform/win32/link_owners.h"
#include "platform/win32/process_hooks.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/replace_file.h"
#include "platform/win32/unique_fd.h"

namespace {

using platform::SameFile;

constexpr const char* kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr const char* kHiveShortNames[] = {"HKCR", "HKCU", "HKLM"};
constexpr int kHiveCount = 3;
constexpr uintptr_t kFirstHive = 0x80000000u;
// A registry file larger than this is refused unread, and no change makes one; the registrations of
// every style take a few hundred kilobytes.
constexpr uint64_t kMaxFileBytes = 64ull << 20;
// How often a read retries when the value grows between asking its size and reading it.
constexpr int kReadTries = 8;
// A change starts over at most this often when its lock file is removed or replaced under it.
constexpr int kLockRounds = 100;

std::string Folded(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return r;
}

struct Value {
    std::string name; // as first written
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    std::string name;                                 // as first written
    std::map<std::string, Value> values;              // by folded name
    std::map<std::string, std::unique_ptr<Key>> keys; // by folded name
};

// Frees the subtree one key at a time, so a deep tree does not recurse.
Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending;
    for (auto& [folded, sub] : keys) {
        pending.push_back(std::move(sub));
    }
    while (!pending.empty()) {
        std::unique_ptr<Key> k = std::move(pending.back());
        pending.pop_back();
        for (auto& [folded, sub] : k->keys) {
            pending.push_back(std::move(sub));
        }
        k->keys.clear();
    }
}

struct Registry {
    Key hives[kHiveCount];
};

using Path = std::vector<std::string>;

Key* Find(Registry& reg, int hive, const Path& path) {
    Key* k = &reg.hives[hive];
    for (const std::string& part : path) {
        auto it = k->keys.find(Folded(part));
        if (it == k->keys.end()) {
            return nullptr;
        }
        k = it->second.get();
    }
    return k;
}

Key& FindOrCreate(Key& parent, const std::string& name, bool* created) {
    std::unique_ptr<Key>& slot = parent.keys[Folded(name)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = name;
        *created = true;
    }
    return *slot;
}

// ---- The text file -------------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void AppendHexBytes(std::string& out, const std::vector<BYTE>& data) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
}

bool IsPlainString(const Value& v) {
    return (v.type == REG_SZ) && !v.data.empty() && v.data.back() == 0 &&
           std::find(v.data.begin(), v.data.end() - 1, 0) == v.data.end() - 1;
}

void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, v.name);
    }
    out += '=';
    if (IsPlainString(v)) {
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        AppendHexBytes(out, v.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
        AppendHexBytes(out, v.data);
    }
    out += '\n';
}

// A key's section: written when it has values, or when nothing else would show that it exists.
void AppendSection(std::string& out, const Key& k, const std::string& path, bool isHive) {
    if (!k.values.empty() || (k.keys.empty() && !isHive)) {
        out += '\n';
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [folded, v] : k.values) {
            AppendValue(out, v);
        }
    }
}

// Walks each hive depth first with a stack of its own, growing and cutting back one path, so the time
// stays linear in what is written and no recursion follows the depth of the keys.
std::string Serialize(const Registry& reg) {
    std::string out = "; Zelto registry: one [key] section per key, then its values. The format is described "
                      "in the README.\n";
    struct Visit {
        const Key* key;
        std::map<std::string, std::unique_ptr<Key>>::const_iterator next;
        size_t pathLength;
    };
    std::vector<Visit> stack;
    std::string path;
    for (int h = 0; h < kHiveCount; ++h) {
        path = kHiveNames[h];
        AppendSection(out, reg.hives[h], path, true);
        stack.push_back({&reg.hives[h], reg.hives[h].keys.begin(), path.size()});
        while (!stack.empty()) {
            Visit& top = stack.back();
            if (top.next == top.key->keys.end()) {
                stack.pop_back();
                continue;
            }
            const Key& sub = *top.next->second;
            ++top.next;
            path.resize(top.pathLength);
            path += '\\';
            path += sub.name;
            AppendSection(out, sub, path, false);
            stack.push_back({&sub, sub.keys.begin(), path.size()});
        }
    }
    return out;
}

bool HasControlCharacter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Why part cannot name a key below `depth` others under its hive; "" when it can.
std::string KeyNameFault(std::string_view part, size_t depth) {
    if (part.empty()) {
        return "empty key name in path";
    }
    if (part.size() > kMaxKeyNameLength && RegNameLength(part) > kMaxKeyNameLength) {
        return "key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
    }
    if (HasControlCharacter(part)) {
        return "control character in a key name";
    }
    if (depth == kMaxKeyDepth) {
        return "key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels";
    }
    return {};
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Fills reg; on damage returns false with the line and the reason in *problem.
    bool Run(Registry& reg, std::string* problem) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            text_.remove_prefix(3);
        }
        Key* current = nullptr;
        int lineNo = 0;
        while (!text_.empty()) {
            size_t nl = text_.find('\n');
            std::string_view line = text_.substr(0, nl);
            text_.remove_prefix(nl == std::string_view::npos ? text_.size() : nl + 1);
            ++lineNo;
            line = Trim(line);
            std::string why;
            if (line.empty() || line[0] == ';' || line[0] == '#') {
                continue;
            }
            if (line[0] == '[') {
                current = Section(reg, line, &why);
            } else if (current == nullptr) {
                why = "a value stands before the first [key] line";
            } else {
                ValueLine(*current, line, &why);
            }
            if (!why.empty()) {
                *problem = "line " + std::to_string(lineNo) + ": " + why;
                return false;
            }
        }
        return true;
    }

private:
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
            s.remove_prefix(1);
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
            s.remove_suffix(1);
        }
        return s;
    }

    static Key* Section(Registry& reg, std::string_view line, std::string* why) {
        if (line.back() != ']' || line.size() < 3) {
            *why = "a [key] line must end with ]";
            return nullptr;
        }
        std::string_view path = line.substr(1, line.size() - 2);
        size_t slash = path.find('\\');
        std::string hiveName = Folded(path.substr(0, slash));
        Key* k = nullptr;
        for (int h = 0; h < kHiveCount; ++h) {
            if (hiveName == Folded(kHiveNames[h]) || hiveName == Folded(kHiveShortNames[h])) {
                k = &reg.hives[h];
            }
        }
        if (k == nullptr) {
            *why = "unknown hive \"" + std::string(path.substr(0, slash)) + "\"";
            return nullptr;
        }
        // The whole path is checked before any key is made.
        std::vector<std::string_view> parts;
        while (slash != std::string_view::npos) {
            path.remove_prefix(slash + 1);
            slash = path.find('\\');
            std::string_view part = path.substr(0, slash);
            if (std::string fault = KeyNameFault(part, parts.size()); !fault.empty()) {
                *why = std::move(fault);
                return nullptr;
            }
            parts.push_back(part);
        }
        for (std::string_view part : parts) {
            bool created = false;
            k = &FindOrCreate(*k, std::string(part), &created);
        }
        return k;
    }

    // Reads a quoted string at the start of s; leaves s after the closing quote.
    static bool Quoted(std::string_view& s, std::string* out, std::string* why) {
        if (s.empty() || s[0] != '"') {
            *why = "expected a quoted string";
            return false;
        }
        size_t i = 1;
        for (; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] != '\\') {
                *out += s[i];
                continue;
            }
            if (++i == s.size()) {
                break;
            }
            switch (s[i]) {
            case '\\':
                *out += '\\';
                break;
            case '"':
                *out += '"';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'x': {
                int hi = i + 2 < s.size() ? HexDigit(s[i + 1]) : -1;
                int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    *why = "\\x must be followed by two hex digits";
                    return false;
                }
                *out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                *why = std::string("unknown escape \\") + s[i];
                return false;
            }
        }
        if (i >= s.size()) {
            *why = "unterminated quoted string";
            return false;
        }
        s.remove_prefix(i + 1);
        return true;
    }

    static int HexDigit(char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    }

    static bool HexNumber(std::string_view s, size_t maxDigits, DWORD* out) {
        if (s.empty() || s.size() > maxDigits) {
            return false;
        }
        DWORD v = 0;
        for (char c : s) {
            int h = HexDigit(c);
            if (h < 0) {
                return false;
            }
            v = v * 16 + static_cast<DWORD>(h);
        }
        *out = v;
        return true;
    }

    static bool HexBytes(std::string_view s, std::vector<BYTE>* out) {
        s = Trim(s);
        while (!s.empty()) {
            size_t comma = s.find(',');
            std::string_view b = Trim(s.substr(0, comma));
            DWORD v;
            if (b.size() != 2 || !HexNumber(b, 2, &v)) {
                return false;
            }
            out->push_back(static_cast<BYTE>(v));
            if (comma == std::string_view::npos) {
                break;
            }
            s.remove_prefix(comma + 1);
            if (Trim(s).empty()) {
                return false; // a trailing comma
            }
        }
        return true;
    }

    static void ValueLine(Key& key, std::string_view line, std::string* why) {
        Value v;
        if (line[0] == '@') {
            line.remove_prefix(1);
        } else if (!Quoted(line, &v.name, why)) {
            return;
        }
        line = Trim(line);
        if (line.empty() || line[0] != '=') {
            *why = "expected = after the value name";
            return;
        }
        line = Trim(line.substr(1));
        if (!line.empty() && line[0] == '"') {
            std::string text;
            if (!Quoted(line, &text, why)) {
                return;
            }
            if (!Trim(line).empty()) {
                *why = "text after the closing quote";
                return;
            }
            v.type = REG_SZ;
            v.data.assign(text.begin(), text.end());
            v.data.push_back(0);
        } else if (line.substr(0, 6) == "dword:") {
            DWORD d;
            if (!HexNumber(Trim(line.substr(6)), 8, &d)) {
                *why = "dword: must be followed by 1 to 8 hex digits";
                return;
            }
            v.type = REG_DWORD;
            v.data.resize(4);
            std::memcpy(v.data.data(), &d, 4);
        } else if (line.substr(0, 4) == "hex:" || line.substr(0, 4) == "hex(") {
            v.type = REG_BINARY;
            size_t colon = line.find(':');
            if (line[3] == '(') {
                size_t close = line.find(')');
                if (close == std::string_view::npos || close + 1 != colon ||
                    !HexNumber(line.substr(4, close - 4), 8, &v.type)) {
                    *why = "hex(type): needs the type in hex digits";
                    return;
                }
            }
            if (!HexBytes(line.substr(colon + 1), &v.data)) {
                *why = "hex data must be two-digit hex bytes separated by commas";
                return;
            }
        } else {
            *why = "unknown value data (expected \"text\", dword:, hex: or hex(type):)";
            return;
        }
        // hex(N): holds the value's bytes exactly, whatever its type: a string written so keeps the
        // terminating NUL it has or lacks, as the program that stored it left it.
        key.values[Folded(v.name)] = std::move(v);
    }

    std::string_view text_;
};

// ---- The process-wide state ----------------------------------------------------------------------

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileStamp StampOf(const struct stat& st) {
    FileStamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

struct Loaded {
    LSTATUS status = ERROR_SUCCESS;
    std::string problem;
    std::shared_ptr<Registry> reg;
};

// A change in progress on this thread: the copy of the registry it works on, under the file lock.
struct Transaction {
    std::string path;
    std::shared_ptr<Registry> reg;
    bool changed = false;
};

struct State {
    // Guards the cache and the handles; held for the length of one call.
    std::mutex lock;
    // Held by a thread that changes the registry, for the whole change: a thread's transaction and
    // another thread's change would otherwise wait on each other's file lock.
    std::mutex writeLock;
    // The last file read, kept while the file does not change.
    std::string cachedPath;
    bool cacheValid = false;
    FileStamp cachedStamp;
    Loaded cached;
    std::map<HKEY__*, std::unique_ptr<HKEY__>> handles;
};

State& TheState() {
    static State state;
    return state;
}

// The transaction open on this thread, if any.
thread_local Transaction* tOpen = nullptr;

using platform::UniqueFd;

LSTATUS ErrnoStatus(int err, LSTATUS otherwise) {
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : otherwise;
}

// The problems of opening a file that are not about the file's content.
bool IsMissing(const platform::OpenProblem& p) {
    return p.error == ENOENT;
}
bool IsForbidden(const platform::OpenProblem& p) {
    return p.error == EACCES || p.error == EPERM;
}

// Reads and parses the file as it is now (a missing file is an empty registry). *stamp identifies the
// version read; *status, when given, receives the file's status (st_nlink 0 when it is missing). The
// file is opened without blocking and read only when it is a regular file, so a pipe, a device or a
// folder in its place is reported at once.
Loaded ReadFile(const std::string& path, FileStamp* stamp, const Loaded* cacheIfSame,
                const FileStamp* cacheStamp, struct stat* status = nullptr) {
    if (status != nullptr) {
        *status = {};
    }
    Loaded r;
    platform::OpenProblem opened;
    UniqueFd fd(platform::OpenRegularFile(path, &opened));
    if (fd.Get() < 0) {
        if (IsMissing(opened)) {
            *stamp = FileStamp{};
            r.reg = std::make_shared<Registry>();
            return r;
        }
        r.status = IsForbidden(opened) ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_CORRUPT;
        r.problem = path + ": " + opened.reason;
        return r;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        r.status = ERROR_READ_FAULT;
        r.problem = path + ": " + std::strerror(errno);
        return r;
    }
    *stamp = StampOf(st);
    if (status != nullptr) {
        *status = st;
    }
    if (cacheIfSame != nullptr && *cacheStamp == *stamp) {
        return *cacheIfSame;
    }
    const std::string tooLarge = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        r.status = ERROR_REGISTRY_CORRUPT;
        r.problem = tooLarge;
        return r;
    }
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            r.status = ERROR_READ_FAULT;
            r.problem = path + ": " + std::strerror(errno);
            return r;
        }
        if (n == 0) {
            break;
        }
        if (text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
            r.status = ERROR_REGISTRY_CORRUPT;
            r.problem = tooLarge;
            return r;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    if (text.find('\0') != std::string::npos) {
        r.status = ERROR_REGISTRY_CORRUPT;
        r.problem = path + ": contains NUL bytes, not a registry text file";
        return r;
    }
    r.reg = std::make_shared<Registry>();
    std::string why;
    if (!Parser(text).Run(*r.reg, &why)) {
        r.reg.reset();
        r.status = ERROR_REGISTRY_CORRUPT;
        r.problem = path + ": " + why;
    }
    return r;
}

// The registry as the file holds it now; state.lock held.
Loaded Current(State& s) {
    std::string path = RegistryFilePath();
    bool same = s.cacheValid && s.cachedPath == path;
    FileStamp stamp;
    Loaded r = ReadFile(path, &stamp, same ? &s.cached : nullptr, same ? &s.cachedStamp : nullptr);
    if (r.status == ERROR_SUCCESS || r.status == ERROR_REGISTRY_CORRUPT) {
        s.cachedPath = path;
        s.cachedStamp = stamp;
        s.cached = r;
        s.cacheValid = true;
    }
    return r;
}

// A folder a change made on its way, in the folder open as in.
struct MadeFolder {
    UniqueFd in;
    std::string name;
    struct stat status {};
};

// Makes the folders the registry file path needs, adding each one made to *made, from the nearest
// existing folder on its way, which must still be the folder checked (making), down through the
// descriptor of each: a link on the way changed meanwhile leads nothing elsewhere. Root gives each it
// makes in a folder of another user's to that user, as if they had made it (sudo keeps the user's home).
// The registry's own folder becomes target's, held: the lock file and the registry go into it. 0, else
// the error (EAGAIN: look again).
int MakeParents(const std::string& path, const struct stat& making, std::vector<MadeFolder>* made,
                platform::WriteTarget* target) {
    struct stat* last = &target->folderStatus;
    std::string missing;
    struct stat found {};
    if (const int err = platform::FirstMissing(path, &missing, &found); err != 0) {
        return err;
    }
    UniqueFd at(::open(platform::FolderOf(missing).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at || ::fstat(at.Get(), last) != 0) {
        return errno;
    }
    if (!SameFile(*last, making)) {
        return EAGAIN;
    }
    const std::string folders =
        missing == path
            ? std::string()
            : platform::FolderOf(path).substr(missing.size() - platform::LastNameOf(missing).size());
    for (size_t begin = 0; begin < folders.size();) {
        size_t end = folders.find('/', begin);
        end = end == std::string::npos ? folders.size() : end;
        const std::string part = folders.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        const struct stat parent = *last;
        const bool madeHere = part != ".." && ::mkdirat(at.Get(), part.c_str(), 0700) == 0;
        if (!madeHere && part != ".." && errno != EEXIST) {
            return errno;
        }
        // What was made is known at once, so that a failure from here on takes it away.
        struct stat madeStatus {};
        if (madeHere) {
            UniqueFd in(::fcntl(at.Get(), F_DUPFD_CLOEXEC, 0));
            if (!in || ::fstatat(at.Get(), part.c_str(), &madeStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                return errno;
            }
            made->push_back({std::move(in), part, madeStatus});
        }
        UniqueFd next(::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == EACCES) {
            next.Reset(::openat(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next || ::fstat(next.Get(), last) != 0) {
            return errno;
        }
        if (madeHere) {
            if (!SameFile(madeStatus, *last)) {
                return EAGAIN; // replaced between its making and its opening
            }
            if (::geteuid() == 0) {
                platform::GiveToFolderOwner(next.Get(), parent);
                ::fstat(next.Get(), last); // its owner now, for the folders made in it
            }
        }
        at = std::move(next);
    }
    target->folderFound = true;
    target->folderHeld = std::make_shared<UniqueFd>(std::move(at));
    return 0;
}

// What a change made on its way: the folders of a registry file that did not exist, and the lock file it
// holds, where there was none. A change that fails or is refused once it has begun takes them away again,
// and so does one that starts over before its next round, so it leaves nothing it no longer uses: the lock
// file while it is held (a change waiting for it starts over, as for any lock file removed), and each folder
// while it is empty (another program's change may be using it). Each is removed through the descriptor of the
// folder it was made in, and only while it is still the folder or file made there.
struct MadeOnTheWay {
    std::vector<MadeFolder> folders; // in the order they were made
    platform::RegistryLock lock;

    void Undo() {
        lock.RemoveIfMade();
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            struct stat now {};
            if (::fstatat(folder->in.Get(), folder->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(now, folder->status) ||
                ::unlinkat(folder->in.Get(), folder->name.c_str(), AT_REMOVEDIR) != 0) {
                break; // not empty (another change uses it), or no longer the folder made
            }
        }
        folders.clear();
    }
};

// Where changes to the registry file `name` go: the file its symbolic links lead to, or the name itself
// when it does not exist yet. A link to nothing is refused, so a missing file is never behind a link and
// its lock file beside the name is the one every spelling of its folder leads to. A file replaced by
// another program between the looking and the checking is looked up again.
bool FindWriteTarget(const std::string& name, platform::WriteTarget* target, platform::OpenProblem* problem) {
    for (int tries = 0;; ++tries) {
        if (platform::ResolveWriteTarget(name, target, problem)) {
            return true;
        }
        if (problem->error != EAGAIN || tries == kReadTries) {
            return false;
        }
    }
}

// What a failure to look up, lock or replace the registry file means for a change.
LSTATUS WriteStatus(const platform::OpenProblem& problem) {
    if (problem.error == 0) {
        return ERROR_REGISTRY_CORRUPT; // something else than a regular file in the place of one
    }
    if (problem.error == ENOENT) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (problem.error == EFBIG) {
        return ERROR_FILE_TOO_LARGE;
    }
    if (problem.error == EAGAIN) {
        return ERROR_BUSY; // removed or replaced by another program, again and again
    }
    if (problem.error == EBUSY) {
        return ERROR_ACCESS_DENIED; // a mount point, which no rename replaces
    }
    return ErrnoStatus(problem.error,
                       problem.error == ELOOP || problem.error == EISDIR || problem.error == ENOTDIR
                           ? ERROR_REGISTRY_CORRUPT
                           : ERROR_WRITE_FAULT);
}

// Whether a change may replace the file target leads to, or make it with the folders it needs: the
// first missing part on the way is made in the nearest folder that exists, which must let it be.
bool MayBeReplaced(const platform::WriteTarget& target, platform::OpenProblem* problem) {
    platform::WriteTarget first;
    if (!target.exists) {
        if (const int err = platform::FirstMissing(target.path, &first.path, &first.folderStatus); err != 0) {
            const std::string up = platform::FolderOf(first.path);
            struct stat link {};
            *problem =
                err == ENOENT && ::lstat(up.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                    ? platform::OpenProblem{up + " is a symbolic link to a folder that does not exist", err}
                    : platform::SystemProblem(err);
            return false;
        }
        first.folderFound = true;
    }
    const platform::Verdict verdict = platform::CheckReplaceable(target.exists ? target : first);
    *problem = verdict.why;
    return !verdict.IsHarm();
}

// Why a change to the registry file `name` would be refused now, found without making anything: the
// name, the file (sound, writable, its folder writable) and the lock file. ERROR_SUCCESS with *target
// set when a change may be tried, and for a new registry *making set to the status of the folder its first
// missing folder is made in (when *makingKnown), which root's check of other users' links found; else
// the status, with *problem naming the file and the reason. *untold says what that check could not tell.
LSTATUS CheckChange(State& s, const std::string& name, platform::WriteTarget* target, struct stat* making,
                    bool* makingKnown, std::string* untold, std::string* problem) {
    problem->clear();
    untold->clear();
    if (name.empty()) {
        *problem = "no registry file: neither ZELTO_REGISTRY nor a home folder is set";
        return ERROR_ACCESS_DENIED;
    }
    platform::OpenProblem why;
    // Root follows a link of another user only to what that user could have written: the registry, its
    // lock file and the folders made for it.
    for (int tries = 0;; ++tries) {
        if (!FindWriteTarget(name, target, &why)) {
            *problem = name + ": " + why.reason;
            return WriteStatus(why);
        }
        std::string missing;
        *makingKnown = !target->exists && platform::FirstMissing(target->path, &missing, making) == 0;
        std::vector<platform::LinkFollowed> links;
        const platform::Verdict verdict = platform::CheckLinksOfOtherUsers(
            name, target, *makingKnown ? making : nullptr,
            {platform::LastNameOf(platform::RegistryLock::PathOf(*target))}, &links);
        if (verdict.IsHarm() && verdict.why.error == EAGAIN && tries < kReadTries) {
            continue;
        }
        if (verdict.IsHarm()) {
            *problem = target->path + ": " + verdict.why.reason;
            return WriteStatus(verdict.why);
        }
        if (verdict.IsCannotTell()) {
            *untold = verdict.why.reason + "; it is changed as it is";
        }
        break;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        Loaded now = Current(s);
        if (now.status != ERROR_SUCCESS) {
            *problem = now.problem;
            return now.status;
        }
    }
    if (!MayBeReplaced(*target, &why)) {
        *problem = target->path + ": " + why.reason;
        return WriteStatus(why);
    }
    if (!platform::RegistryLock::Usable(*target, &why)) {
        *problem = platform::RegistryLock::PathOf(*target) + ": " + why.reason;
        return WriteStatus(why);
    }
    return ERROR_SUCCESS;
}

// Runs body as one transaction (see RegTransact); state.writeLock held, state.lock not held. The change
// is made to the file the name leads to once it holds the lock beside that file, and replaces that file;
// none is lost. Everything that would refuse the change is looked at first, so a refused change makes
// nothing, not even the lock file, and a change that fails takes away what it made. A lock file removed
// or replaced while the change waits for it or holds it may be another program's lock now, and a name
// whose links were turned meanwhile no longer leads to it: the change takes away what it made and starts
// over on the registry as it then is.
LSTATUS Transact(State& s, const std::function<LSTATUS()>& body, MadeOnTheWay* made);

LSTATUS RunTransaction(State& s, const std::function<LSTATUS()>& body) {
    MadeOnTheWay made;
    const LSTATUS status = Transact(s, body, &made);
    if (status != ERROR_SUCCESS) {
        made.Undo();
    }
    return status;
}

// RunTransaction's change, with what it made on its way in *made, which holds its lock.
LSTATUS Transact(State& s, const std::function<LSTATUS()>& body, MadeOnTheWay* made) {
    const std::string name = RegistryFilePath();
    Transaction t;
    t.path = name;
    struct Close {
        ~Close() { tOpen = nullptr; }
    } close;
    auto run = [&](std::shared_ptr<Registry> reg) {
        t.reg = std::move(reg);
        t.changed = false;
        tOpen = &t;
        const LSTATUS st = body();
        tOpen = nullptr;
        return st;
    };
    bool ranOnEmpty = false;
    for (int round = 0; round < kLockRounds; ++round) {
        platform::WriteTarget target;
        std::string refused;
        struct stat making {};
        bool makingKnown = false;
        std::string untold;
        if (LSTATUS st = CheckChange(s, name, &target, &making, &makingKnown, &untold, &refused);
            st != ERROR_SUCCESS) {
            return st;
        }
        if (!untold.empty()) {
            platform::TheProcessHooks().notKept(target.path.c_str(), untold.c_str());
        }
        // A missing file is an empty registry: the body runs on one first, with no lock, so a change that
        // changes nothing (an unregistration) makes no folder, no lock file and no registry file.
        if (!target.exists && round == 0) {
            const LSTATUS st = run(std::make_shared<Registry>());
            if (st != ERROR_SUCCESS || !t.changed) {
                return st;
            }
            ranOnEmpty = true;
        }
        if (!target.exists) {
            // The registry's folder from now on is the one made here: whatever a link on the way leads to
            // meanwhile, the lock file and the registry go into it, or the change looks again.
            const int err = makingKnown ? MakeParents(target.path, making, &made->folders, &target) : ENOENT;
            if (err == EAGAIN) {
                made->Undo();
                continue;
            }
            if (err != 0) {
                return WriteStatus(platform::SystemProblem(err));
            }
        }
        platform::OpenProblem problem;
        platform::RegistryLock& lock = made->lock;
        switch (lock.Take(target, &problem)) {
        case platform::RegistryLock::Result::Locked:
            break;
        case platform::RegistryLock::Result::CannotOpen:
            // Removed or replaced again and again while it was being opened, or the folders of a new
            // registry removed by a change that failed meanwhile: looked at afresh.
            if (problem.error == EAGAIN || (problem.error == ENOENT && !target.exists)) {
                made->Undo();
                continue;
            }
            return WriteStatus(problem);
        case platform::RegistryLock::Result::Cancelled:
            return ERROR_CANCELLED;
        case platform::RegistryLock::Result::NoLocks:
            return ERROR_LOCK_FAILED;
        }
        if (!lock.StillNamed()) {
            made->Undo();
            continue;
        }
        FileStamp stamp;
        Loaded now = ReadFile(target.path, &stamp, nullptr, nullptr, &target.status);
        if (now.status != ERROR_SUCCESS) {
            return now.status;
        }
        target.exists = target.status.st_nlink != 0;
        // A file its user may not write is refused before anything is changed, also when nothing would be.
        platform::FileReplacement replacement;
        if (!replacement.Begin(target, 0600, &problem, true)) {
            return WriteStatus(problem);
        }
        // Every writer makes the file under this lock: one still missing now is the empty registry the
        // body ran on, and its change stands. One made meanwhile by another program is changed as it is.
        if (!ranOnEmpty || target.exists) {
            const LSTATUS st = run(std::move(now.reg));
            if (st != ERROR_SUCCESS || !t.changed) {
                return st; // the temporary file goes with the replacement
            }
        }
        ranOnEmpty = false;
        const std::string text = Serialize(*t.reg);
        // A larger file would be refused as damage by every later call.
        if (text.size() > kMaxFileBytes) {
            return ERROR_REGISTRY_QUOTA_LIMIT;
        }
        if (!replacement.Write(text, &problem)) {
            return WriteStatus(problem);
        }
        if (!lock.StillNamed()) {
            replacement = platform::FileReplacement(); // its temporary file first: the folder may go
            made->Undo();
            continue;
        }
        // Once the user cancelled, no change is put in place.
        platform::ProcessHooks& hooks = platform::TheProcessHooks();
        if (!hooks.beginChange()) {
            return ERROR_CANCELLED;
        }
        struct stat written {};
        const bool replaced = replacement.Commit(&problem, &written);
        hooks.endChange();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!replaced) {
            s.cacheValid = false;
            return WriteStatus(problem);
        }
        s.cached = Loaded{ERROR_SUCCESS, {}, t.reg};
        s.cachedPath = t.path;
        s.cachedStamp = StampOf(written);
        s.cacheValid = true;
        for (const std::string& lost : replacement.NotKept()) {
            hooks.notKept(target.path.c_str(), lost.c_str());
        }
        return ERROR_SUCCESS; // the lock goes with *made
    }
    return ERROR_BUSY; // the lock file kept being removed or replaced
}

} // namespace

// An open key: its hive, its path below the hive and the access asked for.
struct HKEY__ {
    int hive = 0;
    Path path;
    REGSAM sam = 0;
};

namespace {

bool IsHive(HKEY h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    return v >= kFirstHive && v < kFirstHive + kHiveCount;
}

// A copy of what the handle designates; false for an unknown handle. state.lock held.
bool Resolve(State& s, HKEY h, HKEY__* out) {
    if (IsHive(h)) {
        out->hive = static_cast<int>(reinterpret_cast<uintptr_t>(h) - kFirstHive);
        out->path.clear();
        out->sam = KEY_ALL_ACCESS;
        return true;
    }
    auto it = s.handles.find(h);
    if (it == s.handles.end()) {
        return false;
    }
    *out = *it->second;
    return true;
}

// Splits "A\B\C"; false on an empty part, a name the file cannot hold or more levels than a key can have.
bool SplitPath(LPCSTR subKey, Path* out) {
    out->clear();
    if (subKey == nullptr || *subKey == 0) {
        return true;
    }
    std::string_view s(subKey);
    for (;;) {
        size_t slash = s.find('\\');
        std::string_view part = s.substr(0, slash);
        if (!KeyNameFault(part, out->size()).empty()) {
            return false;
        }
        out->emplace_back(part);
        if (slash == std::string_view::npos) {
            return true;
        }
        s.remove_prefix(slash + 1);
    }
}

HKEY NewHandle(State& s, int hive, Path path, REGSAM sam) {
    auto h = std::make_unique<HKEY__>();
    h->hive = hive;
    h->path = std::move(path);
    h->sam = sam;
    HKEY raw = h.get();
    s.handles.emplace(raw, std::move(h));
    return raw;
}

Path Joined(const Path& a, const Path& b) {
    Path r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// The key at path below k, or null.
Key* Below(Key& k, const Path& path) {
    Key* r = &k;
    for (auto part = path.begin(); part != path.end() && r != nullptr; ++part) {
        auto it = r->keys.find(Folded(*part));
        r = it == r->keys.end() ? nullptr : it->second.get();
    }
    return r;
}

// Looks the handle's key up in reg: ERROR_KEY_DELETED when it went away after the handle was opened.
LSTATUS KeyOf(Registry& reg, const HKEY__& h, Key** key) {
    *key = Find(reg, h.hive, h.path);
    return *key != nullptr ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

std::string ValueKey(LPCSTR name) {
    return Folded(name == nullptr ? "" : name);
}

// Copies bytes to a caller's buffer with the Win32 size rules.
LSTATUS CopyOut(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD cbData) {
    if (data != nullptr && cbData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (cbData == nullptr) {
        return ERROR_SUCCESS;
    }
    DWORD room = *cbData;
    *cbData = static_cast<DWORD>(bytes.size());
    if (data == nullptr) {
        return ERROR_SUCCESS;
    }
    if (room < bytes.size()) {
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    return ERROR_SUCCESS;
}

// Copies a name with its NUL; *cch: buffer characters in, name length out.
LSTATUS CopyName(const std::string& name, LPSTR out, LPDWORD cch) {
    if (out == nullptr || cch == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*cch < name.size() + 1) {
        *cch = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Runs use(State&, const HKEY__&) under state.lock for a known handle opened with the access need.
template <class Use> LSTATUS WithHandle(HKEY hKey, REGSAM need, Use&& use) {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    HKEY__ h;
    if (!Resolve(s, hKey, &h)) {
        return ERROR_INVALID_HANDLE;
    }
    if ((h.sam & need) != need) {
        return ERROR_ACCESS_DENIED;
    }
    return use(s, h);
}

// Runs read(Registry&, Key&) on the handle's key: in the transaction open on this thread, else as the
// file holds it now; state.lock held.
template <class Read> LSTATUS ReadKey(State& s, const HKEY__& h, Read&& read) {
    Loaded now;
    if (tOpen != nullptr) {
        now.reg = tOpen->reg;
    } else {
        now = Current(s);
    }
    if (now.status != ERROR_SUCCESS) {
        return now.status;
    }
    Key* k;
    if (LSTATUS st = KeyOf(*now.reg, h, &k); st != ERROR_SUCCESS) {
        return st;
    }
    return read(*now.reg, *k);
}

// Runs change(Registry&, Key&, bool* changed) on the key of a handle opened with the access need: in
// the transaction open on this thread, else in one of its own that writes the file when something
// changed. *resolved, when given, receives what the handle designates. state.lock not held.
template <class Change>
LSTATUS ChangeKey(HKEY hKey, REGSAM need, Change&& change, HKEY__* resolved = nullptr) {
    State& s = TheState();
    HKEY__ h;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!Resolve(s, hKey, &h)) {
            return ERROR_INVALID_HANDLE;
        }
        if ((h.sam & need) != need) {
            return ERROR_ACCESS_DENIED;
        }
    }
    if (resolved != nullptr) {
        *resolved = h;
    }
    return RegTransact([&] {
        std::lock_guard<std::mutex> guard(s.lock);
        Registry& reg = *tOpen->reg;
        Key* k;
        if (LSTATUS st = KeyOf(reg, h, &k); st != ERROR_SUCCESS) {
            return st;
        }
        bool changed = false;
        LSTATUS st = change(reg, *k, &changed);
        tOpen->changed = tOpen->changed || changed;
        return st;
    });
}

} // namespace

std::string RegistryFilePath() {
    if (const char* p = std::getenv("ZELTO_REGISTRY"); p != nullptr && *p != 0) {
        return p;
    }
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
        return std::string(x) + "/zelto/registry.txt";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    return home != nullptr ? std::string(home) + "/.config/zelto/registry.txt" : std::string();
}

LSTATUS RegTransact(const std::function<LSTATUS()>& body) {
    if (tOpen != nullptr) {
        return body();
    }
    State& s = TheState();
    std::lock_guard<std::mutex> writer(s.writeLock);
    return RunTransaction(s, body);
}

std::string RegistryProblem() {
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    return Current(s).problem;
}

std::string RegistryChangeProblem() {
    platform::WriteTarget target;
    struct stat making {};
    bool makingKnown = false;
    std::string untold;
    std::string problem;
    CheckChange(TheState(), RegistryFilePath(), &target, &making, &makingKnown, &untold, &problem);
    return problem;
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    return WithHandle(hKey, 0, [&](State& s, const HKEY__& h) {
        Path sub;
        if (!SplitPath(subKey, &sub)) {
            return ERROR_INVALID_PARAMETER;
        }
        if (sub.empty() && IsHive(hKey)) {
            *result = hKey;
            return ERROR_SUCCESS;
        }
        return ReadKey(s, h, [&](Registry& reg, Key&) {
            Path full = Joined(h.path, sub);
            if (Find(reg, h.hive, full) == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            *result = NewHandle(s, h.hive, std::move(full), sam);
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Path sub;
    if (!SplitPath(subKey, &sub)) {
        return ERROR_INVALID_PARAMETER;
    }
    bool created = false;
    HKEY__ h;
    LSTATUS st = ChangeKey(
        hKey, sub.empty() ? 0 : KEY_CREATE_SUB_KEY,
        [&](Registry&, Key& key, bool* changed) {
            if (h.path.size() + sub.size() > kMaxKeyDepth) {
                return ERROR_INVALID_PARAMETER;
            }
            created = false; // the body may run twice (see RegTransact)
            Key* k = &key;
            for (const std::string& part : sub) {
                k = &FindOrCreate(*k, part, &created);
            }
            *changed = created;
            return ERROR_SUCCESS;
        },
        &h);
    if (st != ERROR_SUCCESS) {
        return st;
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    if (sub.empty() && IsHive(hKey)) {
        *result = hKey;
        return ERROR_SUCCESS;
    }
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    *result = NewHandle(s, h.hive, Joined(h.path, sub), sam);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (IsHive(hKey)) {
        return ERROR_SUCCESS;
    }
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.handles.erase(hKey) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cbData) {
    return WithHandle(hKey, KEY_QUERY_VALUE, [&](State& s, const HKEY__& h) {
        return ReadKey(s, h, [&](Registry&, Key& k) {
            auto it = k.values.find(ValueKey(valueName));
            if (it == k.values.end()) {
                return ERROR_FILE_NOT_FOUND;
            }
            if (type != nullptr) {
                *type = it->second.type;
            }
            return CopyOut(it->second.data, data, cbData);
        });
    });
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
    if (data == nullptr && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    Value v;
    v.name = valueName == nullptr ? "" : valueName;
    v.type = type;
    if (cbData != 0) {
        v.data.assign(data, data + cbData);
    }
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (v.data.empty() || v.data.back() != 0)) {
        v.data.push_back(0);
    }
    return ChangeKey(hKey, KEY_SET_VALUE, [&](Registry&, Key& k, bool* changed) {
        auto [it, fresh] = k.values.try_emplace(Folded(v.name), v);
        if (!fresh) {
            it->second.type = v.type; // the name keeps its first spelling
            it->second.data = v.data;
        }
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR valueName) {
    return ChangeKey(hKey, KEY_SET_VALUE, [&](Registry&, Key& k, bool* changed) {
        *changed = k.values.erase(ValueKey(valueName)) == 1;
        return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Deletes the key at subKey below the handle: whole tree, or only when it has no subkeys.
LSTATUS DeleteKey(HKEY hKey, LPCSTR subKey, bool tree) {
    Path sub;
    if (!SplitPath(subKey, &sub)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Only the tree form takes no subkey, to empty the key itself; never a whole hive, which an empty
    // name made by mistake would otherwise reach.
    if (sub.empty() && (!tree || IsHive(hKey))) {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangeKey(hKey, 0, [&](Registry&, Key& k, bool* changed) {
        if (sub.empty()) {
            *changed = !k.keys.empty() || !k.values.empty();
            k.keys.clear();
            k.values.clear();
            return ERROR_SUCCESS;
        }
        Key* parent = Below(k, Path(sub.begin(), sub.end() - 1));
        if (parent == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        auto it = parent->keys.find(Folded(sub.back()));
        if (it == parent->keys.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (!tree && !it->second->keys.empty()) {
            return ERROR_ACCESS_DENIED;
        }
        parent->keys.erase(it);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR subKey) {
    return DeleteKey(hKey, subKey, false);
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR subKey) {
    return DeleteKey(hKey, subKey, true);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPSTR keyClass,
                      LPDWORD cchClass, FILETIME* lastWriteTime) {
    return WithHandle(hKey, KEY_ENUMERATE_SUB_KEYS, [&](State& s, const HKEY__& h) {
        return ReadKey(s, h, [&](Registry&, Key& k) {
            if (index >= k.keys.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            auto it = std::next(k.keys.begin(), index);
            if (keyClass != nullptr && cchClass != nullptr && *cchClass > 0) {
                keyClass[0] = 0;
            }
            if (cchClass != nullptr) {
                *cchClass = 0;
            }
            if (lastWriteTime != nullptr) {
                *lastWriteTime = FILETIME{0, 0};
            }
            return CopyName(it->second->name, name, cchName);
        });
    });
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD cbData) {
    return WithHandle(hKey, KEY_QUERY_VALUE, [&](State& s, const HKEY__& h) {
        return ReadKey(s, h, [&](Registry&, Key& k) {
            if (index >= k.values.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            const Value& v = std::next(k.values.begin(), index)->second;
            if (LSTATUS st = CopyName(v.name, valueName, cchValueName); st != ERROR_SUCCESS) {
                return st;
            }
            if (type != nullptr) {
                *type = v.type;
            }
            return CopyOut(v.data, data, cbData);
        });
    });
}

// ---- Conveniences --------------------------------------------------------------------------------

size_t RegNameLength(std::string_view name) {
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const size_t length = lead > 0xF4 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        size_t n = 1;
        while (n < length && i + n < name.size() &&
               (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        // An incomplete sequence: its lead byte counts alone, the bytes after it count for themselves.
        i += n == length ? length : 1;
    }
    return characters;
}

namespace {
// Closes an opened key when it goes.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (h_ != nullptr) {
            RegCloseKey(h_);
        }
    }
    HKEY* Out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};
} // namespace

LSTATUS RegEnsureKey(HKEY root, const std::string& subKey) {
    OpenKey k;
    return RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           k.Out(), nullptr);
}

LSTATUS RegWriteString(HKEY root, const std::string& subKey, const char* valueName, const std::string& text) {
    OpenKey k;
    LSTATUS st = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, k.Out(), nullptr);
    if (st != ERROR_SUCCESS) {
        return st;
    }
    return RegSetValueExA(k.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LSTATUS RegReadString(HKEY root, const std::string& subKey, const char* valueName, std::string* text) {
    OpenKey k;
    LSTATUS st = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, k.Out());
    DWORD type = 0, size = 0;
    if (st == ERROR_SUCCESS) {
        st = RegQueryValueExA(k.get(), valueName, nullptr, &type, nullptr, &size);
    }
    // Another program may make the value longer between asking its size and reading it: a few more
    // tries, never more, so a wrong size answer fails instead of going round for ever.
    std::vector<BYTE> data;
    for (int tries = 0; st == ERROR_SUCCESS; ++tries) {
        if (tries == kReadTries) {
            return ERROR_MORE_DATA;
        }
        data.resize(size);
        DWORD got = size;
        st = RegQueryValueExA(k.get(), valueName, nullptr, &type, data.empty() ? nullptr : data.data(), &got);
        if (st == ERROR_SUCCESS && got <= data.size()) {
            data.resize(got);
            break;
        }
        if (st == ERROR_MORE_DATA || st == ERROR_SUCCESS) {
            size = got;
            st = ERROR_SUCCESS;
        }
    }
    if (st != ERROR_SUCCESS) {
        return st;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return ERROR_FILE_NOT_FOUND;
    }
    text->assign(data.begin(), std::find(data.begin(), data.end(), 0));
    return ERROR_SUCCESS;
}

std::vector<std::string> RegSubKeyNames(HKEY root, const std::string& subKey) {
    std::vector<std::string> names;
    OpenKey k;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, k.Out()) != ERROR_SUCCESS) {
        return names;
    }
    char name[kMaxKeyNameBytes + 1];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(k.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, cch);
    }
}

bool RegKeyExists(HKEY root, const std::string& subKey) {
    OpenKey k;
    return RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, k.Out()) == ERROR_SUCCESS;
}

bool RegKeyIsEmpty(HKEY root, const std::string& subKey) {
    OpenKey k;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, k.Out()) != ERROR_SUCCESS) {
        return false;
    }
    char name[kMaxKeyNameBytes + 1];
    DWORD cch = sizeof name;
    if (RegEnumKeyExA(k.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS) {
        return false;
    }
    DWORD type, size = 0;
    std::vector<char> valueName(16384);
    cch = static_cast<DWORD>(valueName.size());
    return RegEnumValueA(k.get(), 0, valueName.data(), &cch, nullptr, &type, nullptr, &size) ==
           ERROR_NO_MORE_ITEMS;
}
