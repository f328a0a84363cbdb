#include "platform/win32/file_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr char kAclAttribute[] = "system.posix_acl_access";

// The stored form of an access control list: a version, then entries of a tag, rights and an id, in the
// order of their tags and ids.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeader = 4;
constexpr size_t kAclEntry = 8;
constexpr uint16_t kUserObj = 0x01;
constexpr uint16_t kUser = 0x02;
constexpr uint16_t kGroupObj = 0x04;
constexpr uint16_t kGroup = 0x08;
constexpr uint16_t kMask = 0x10;
constexpr uint16_t kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFFu;
constexpr int kReadWrite = 6;
constexpr int kWrite = 2;

struct Entry {
    uint16_t tag;
    uint16_t rights;
    uint32_t id;
};

// The entries of a stored list; none for "" or for anything that is not a list.
std::vector<Entry> Parse(const std::string& acl) {
    std::vector<Entry> entries;
    uint32_t version = 0;
    if (acl.size() < kAclHeader || (acl.size() - kAclHeader) % kAclEntry != 0) {
        return entries;
    }
    std::memcpy(&version, acl.data(), sizeof version);
    if (version != kAclVersion) {
        return entries;
    }
    for (size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
        Entry e{};
        std::memcpy(&e.tag, acl.data() + at, 2);
        std::memcpy(&e.rights, acl.data() + at + 2, 2);
        std::memcpy(&e.id, acl.data() + at + 4, 4);
        entries.push_back(e);
    }
    return entries;
}

std::string Stored(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    std::string acl(kAclHeader, '\0');
    std::memcpy(acl.data(), &kAclVersion, sizeof kAclVersion);
    for (const Entry& e : entries) {
        char raw[kAclEntry];
        std::memcpy(raw, &e.tag, 2);
        std::memcpy(raw + 2, &e.rights, 2);
        std::memcpy(raw + 4, &e.id, 4);
        acl.append(raw, sizeof raw);
    }
    return acl;
}

// The rights of the entry tagged tag (with id for named ones), or -1 when there is none.
int RightsOf(const std::vector<Entry>& entries, uint16_t tag, uint32_t id = kNoId) {
    for (const Entry& e : entries) {
        if (e.tag == tag && (id == kNoId || e.id == id)) {
            return e.rights & 07;
        }
    }
    return -1;
}

// What each class of users may do with a file, its list's mask applied.
struct Rights {
    std::vector<Entry> entries;
    int user;
    int group;
    int other;
    int mask;
    explicit Rights(const FileAccess& a) : entries(Parse(a.acl)) {
        user = (a.mode >> 6) & 07;
        other = a.mode & 07;
        const int groupEntry = RightsOf(entries, kGroupObj);
        const int maskEntry = RightsOf(entries, kMask);
        mask = maskEntry < 0 ? 07 : maskEntry;
        group = groupEntry < 0 ? (a.mode >> 3) & 07 : groupEntry & mask;
    }
    // A named entry's rights within the mask, or -1 when there is none.
    int Named(uint16_t tag, uint32_t id) const {
        const int rights = RightsOf(entries, tag, id);
        return rights < 0 ? -1 : rights & mask;
    }
};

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

// The file system keeps no such attributes (ENOSYS where a filter refuses the calls themselves).
bool Unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

bool KeptName(const std::string& name) {
    return name.rfind("user.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

// Reads the list of the file open as fd, or by name (a last symbolic link not followed) when fd < 0; ""
// unless Read.
AclRead ReadAcl(int fd, const std::string& path, std::string* acl, OpenProblem* problem) {
    acl->clear();
    const Source source{fd, path};
    if (ReadGrowing([&](char* value, size_t size) { return source.Get(kAclAttribute, value, size); }, acl)) {
        return AclRead::Read;
    }
    acl->clear();
    if (errno == ENODATA) {
        return AclRead::Read;
    }
    if (Unsupported(errno)) {
        return AclRead::Unsupported;
    }
    *problem = {std::string("its access control list cannot be read: ") + std::strerror(errno), errno};
    return AclRead::Failed;
}

// The file's access as it is now; its list as "" when it cannot be read.
bool AccessNow(int fd, FileAccess* access) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    OpenProblem ignored;
    ReadAccess(st, fd, {}, access, &ignored);
    return true;
}

std::string GroupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(4096);
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found == nullptr ? std::string() : std::string(entry.gr_name);
}

// What the user uid, in groups, may do with a file as the system decides it: as its owner, through an
// entry of their own, through the entries of the groups they are in, else as others.
int RightsOfUser(const FileAccess& access, uid_t uid, const std::vector<gid_t>& groups) {
    const Rights rights(access);
    if (uid == access.owner) {
        return rights.user;
    }
    if (const int own = rights.Named(kUser, uid); own >= 0) {
        return own;
    }
    auto in = [&](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
    int group = in(access.group) ? rights.group : -1;
    for (const Entry& e : rights.entries) {
        if (e.tag == kGroup && in(e.id)) {
            group = std::max(group, 0) | (e.rights & rights.mask);
        }
    }
    return group >= 0 ? group : rights.other;
}

// "read", "read or write", "read, write or execute": what rights let do.
std::string Abilities(int rights) {
    std::vector<const char*> words;
    for (const auto& [bit, word] : {std::pair{4, "read"}, std::pair{2, "write"}, std::pair{1, "execute"}}) {
        if ((rights & bit) != 0) {
            words.push_back(word);
        }
    }
    std::string said;
    for (size_t i = 0; i < words.size(); ++i) {
        said += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
    }
    return said;
}

// Who of those who owned the file before (its owner, the members of its group), and of others where the
// group changed, may now do less with it than before, and what: ": user alice (1000), its former owner,
// may no longer read or write it"; "" for nobody.
std::string Losses(const FileAccess& before, const FileAccess& now) {
    std::vector<std::string> said;
    const Rights was(before);
    const Rights is(now);
    if (now.owner != before.owner) {
        std::vector<gid_t> groups;
        const std::string name = UserAndGroups(before.owner, &groups);
        const int lost = was.user & ~RightsOfUser(now, before.owner, groups);
        if (lost != 0) {
            said.push_back("user " + NameAndId(name, before.owner) + ", its former owner, may no longer " +
                           Abilities(lost) + " it");
        }
    }
    if (now.group != before.group) {
        // Members of the old group are others now, unless an entry names their group.
        const int had = was.group | std::max(was.Named(kGroup, before.group), 0);
        const int named = is.Named(kGroup, before.group);
        const int lost = had & ~(named >= 0 ? named : is.other);
        if (lost != 0) {
            said.push_back("members of group " + NameAndId(GroupName(before.group), before.group) +
                           ", its former group, may no longer " + Abilities(lost) + " it");
        }
    }
    // Where the old group's members became others, others got no more than the group had.
    if (const int lost = was.other & ~is.other; now.group != before.group && lost != 0) {
        said.push_back("others may no longer " + Abilities(lost) + " it");
    }
    std::string all;
    for (const std::string& one : said) {
        all += (all.empty() ? ": " : "; ") + one;
    }
    return all;
}

} // namespace

std::string NameAndId(const std::string& name, unsigned id) {
    return name.empty() ? std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

std::string UserAndGroups(uid_t uid, std::vector<gid_t>* groups) {
    groups->clear();
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(4096);
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return {};
    }
    int count = 16;
    for (int tries = 0; tries < 8; ++tries) {
        groups->resize(static_cast<size_t>(count));
        const int had = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups->data(), &count) >= 0) {
            groups->resize(static_cast<size_t>(count));
            return entry.pw_name;
        }
        count = std::max(count, had * 2);
    }
    *groups = {entry.pw_gid}; // more groups than can be listed: only the primary one is sure
    return entry.pw_name;
}

AclRead ReadAccess(const struct stat& st, int fd, const std::string& path, FileAccess* access,
                   OpenProblem* problem) {
    access->owner = st.st_uid;
    access->group = st.st_gid;
    access->mode = st.st_mode & 0777;
    return ReadAcl(fd, path, &access->acl, problem);
}

bool SetAcl(int fd, const std::string& acl) {
    return ::fsetxattr(fd, kAclAttribute, acl.data(), acl.size(), 0) == 0;
}

bool RemoveAcl(int fd) {
    return ::fremovexattr(fd, kAclAttribute) == 0 || errno == ENODATA;
}

void GiveToFolderOwner(int fd, const struct stat& folder) {
    struct stat made {};
    if (::geteuid() == 0 && folder.st_uid != 0 && ::fstat(fd, &made) == 0 && made.st_uid == 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, folder.st_uid, folder.st_gid);
    }
}

FileAccess WithGroupLost(FileAccess access) {
    const Rights rights(access);
    const int lesser = rights.group & rights.other;
    access.mode = (access.mode & ~static_cast<mode_t>(07)) | static_cast<mode_t>(lesser);
    if (rights.entries.empty()) {
        access.mode = (access.mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>(lesser << 3);
        return access;
    }
    std::vector<Entry> entries = rights.entries;
    for (Entry& e : entries) {
        if (e.tag == kGroupObj || e.tag == kOther) {
            e.rights = static_cast<uint16_t>(lesser);
        }
    }
    access.acl = Stored(entries);
    return access;
}

std::string WhoGains(const FileAccess& before, const FileAccess& now) {
    const Rights was(before);
    const Rights is(now);
    const bool sameGroup = before.group == now.group;
    // Members of the new group held an entry of their own before: they keep no more than it gave.
    const int newGroupNamed = sameGroup ? -1 : was.Named(kGroup, now.group);
    const int lesser = was.group & was.other;
    const int groupLimit = sameGroup ? was.group : newGroupNamed < 0 ? lesser : lesser & newGroupNamed;
    // Members of the old group are held by an entry of their own when now names their group.
    const bool oldGroupNamed = !sameGroup && is.Named(kGroup, before.group) >= 0;
    if ((is.group & ~groupLimit) != 0) {
        return "its group";
    }
    if ((is.other & ~(sameGroup || oldGroupNamed ? was.other : lesser)) != 0) {
        return "others";
    }
    for (const Entry& e : is.entries) {
        // An entry for the file's own owner is never looked at.
        if ((e.tag != kUser && e.tag != kGroup) || (e.tag == kUser && e.id == now.owner)) {
            continue;
        }
        int limit = was.Named(e.tag, e.id);
        if (e.tag == kUser && e.id == before.owner) {
            limit = was.user; // the old owner's own entry was never looked at
        } else if (e.tag == kGroup && e.id == before.group) {
            limit = was.group | std::max(limit, 0); // its members had both
        } else if (limit < 0) {
            limit = lesser;
        }
        if ((is.Named(e.tag, e.id) & ~limit) != 0) {
            std::vector<gid_t> groups;
            return e.tag == kUser ? "user " + NameAndId(UserAndGroups(e.id, &groups), e.id)
                                  : "group " + NameAndId(GroupName(e.id), e.id);
        }
    }
    return {};
}

FileAccess WithOwnersLost(const FileAccess& old, uid_t owner, gid_t group) {
    const bool ownerLost = owner != old.owner;
    const bool groupLost = group != old.group;
    if (!ownerLost && !groupLost) {
        return old;
    }
    const Rights was(old);
    int groupRights = was.group;
    if (groupLost) {
        // Members of the new group were others, or in the old group, or held by an entry of their own.
        groupRights = was.group & was.other;
        if (const int before = was.Named(kGroup, group); before >= 0) {
            groupRights &= before;
        }
    }
    std::vector<Entry> named;
    for (const Entry& e : was.entries) {
        const int rights = e.rights & was.mask;
        // The new owner's entry is never looked at; the old owner's and old group's are made below; one
        // for the new group that gives what the group gets is not needed.
        const bool replaced =
            (e.tag == kUser && (e.id == owner || (ownerLost && e.id == old.owner))) ||
            (e.tag == kGroup && groupLost && (e.id == old.group || (e.id == group && rights == groupRights)));
        if ((e.tag == kUser || e.tag == kGroup) && !replaced) {
            named.push_back({e.tag, static_cast<uint16_t>(rights), e.id});
        }
    }
    const size_t kept = named.size();
    if (ownerLost) {
        named.push_back({kUser, static_cast<uint16_t>(was.user), old.owner});
    }
    // Members of the old group matched its own entry and the group's; an entry is needed unless they get
    // as much as the group and others anyway.
    if (const int oldGroup = was.group | std::max(was.Named(kGroup, old.group), 0);
        groupLost && (oldGroup != groupRights || oldGroup != was.other)) {
        named.push_back({kGroup, static_cast<uint16_t>(oldGroup), old.group});
    }
    // Entries that give what the group and others get anyway need no list where there was none.
    if (kept == 0 && std::all_of(named.begin(), named.end(), [&](const Entry& e) {
            return e.rights == groupRights && e.rights == was.other;
        })) {
        named.clear();
    }
    FileAccess access = old;
    access.owner = owner;
    access.group = group;
    if (named.empty() && old.acl.empty()) {
        access.mode = static_cast<mode_t>(was.user << 6 | groupRights << 3 | was.other);
        return access;
    }
    int mask = groupRights;
    for (const Entry& e : named) {
        mask |= e.rights;
    }
    named.push_back({kUserObj, static_cast<uint16_t>(was.user), kNoId});
    named.push_back({kGroupObj, static_cast<uint16_t>(groupRights), kNoId});
    named.push_back({kMask, static_cast<uint16_t>(mask), kNoId});
    named.push_back({kOther, static_cast<uint16_t>(was.other), kNoId});
    access.acl = Stored(named);
    access.mode = static_cast<mode_t>(was.user << 6 | mask << 3 | was.other);
    return access;
}

bool KeepAccess(int fd, const FileAccess& old, std::string* lost, OpenProblem* problem) {
    lost->clear();
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        *problem = SystemProblem(errno);
        return false;
    }
    std::string refused; // what the system would not set, and why
    int refusedErr = 0;
    auto note = [&](const std::string& what, const char* how = "kept") {
        if (refused.empty()) {
            refusedErr = errno;
            refused = what + " cannot be " + how + " (" + std::strerror(errno) + ")";
        }
    };
    // Root may give the file its old owner; anyone else at most its old group, when they are in it.
    if ((made.st_uid != old.owner || made.st_gid != old.group) && ::fchown(fd, old.owner, old.group) != 0 &&
        made.st_gid != old.group) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.group);
    }
    FileAccess now;
    if (!AccessNow(fd, &now)) {
        *problem = SystemProblem(errno);
        return false;
    }
    // Those who owned the file and are not its owner or group now keep their rights through entries of
    // their own; without a list the bits give the group what WithGroupLost says, and the old owner and
    // group members what others get.
    const FileAccess wanted = WithOwnersLost(old, now.owner, now.group);
    const FileAccess bitsOnly = now.group == old.group ? old : WithGroupLost(old);
    // The list sets the bits with it, so the group never gets its mask's rights on the way.
    const bool listKept = wanted.acl.empty() || now.acl == wanted.acl || SetAcl(fd, wanted.acl);
    mode_t bits = wanted.mode;
    if (!listKept) {
        if (!old.acl.empty()) {
            note("its access control list");
        } else {
            const int err = errno;
            const std::string what = std::string(old.owner == now.owner   ? "its group"
                                                 : old.group == now.group ? "its owner"
                                                                          : "its owner and group") +
                                     " cannot be kept, and an access control list";
            errno = err;
            note(what, "set");
        }
        // The bits stand for the list: the group keeps no more than its own entry gave it.
        bits = GroupBitsWithoutAcl(bitsOnly.mode, bitsOnly.acl);
    }
    if (!AccessNow(fd, &now)) {
        *problem = SystemProblem(errno);
        return false;
    }
    // A list the new file got from its folder's default one, where old had none, goes; the bits narrow
    // its mask first.
    if (now.mode != bits && ::fchmod(fd, bits) != 0) {
        note("its permission bits");
    }
    if ((wanted.acl.empty() || (!listKept && old.acl.empty())) && !now.acl.empty() && !RemoveAcl(fd)) {
        note("the access control list it got from its folder");
    }
    if (refused.empty()) {
        return true;
    }
    if (!AccessNow(fd, &now)) {
        *problem = SystemProblem(errno);
        return false;
    }
    if (const std::string who = WhoGains(old, now); !who.empty()) {
        *problem = {refused + ", and " + who + " would gain access to it", refusedErr};
        return false;
    }
    *lost = refused + Losses(old, now);
    return true;
}

void ReadExtendedAttributes(int fd, const std::string& path, ExtendedAttributes* attributes,
                            std::vector<std::string>* notKept) {
    attributes->clear();
    const Source source{fd, path};
    std::string names;
    if (!ReadGrowing([&](char* list, size_t size) { return source.List(list, size); }, &names)) {
        if (!Unsupported(errno)) {
            notKept->push_back(std::string("its extended attributes cannot be read (") +
                               std::strerror(errno) + ") and are not kept");
        }
        return;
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
            if (errno != ENODATA) { // ENODATA: removed meanwhile
                notKept->push_back("its extended attribute " + name + " cannot be read (" +
                                   std::strerror(errno) + ") and is not kept");
            }
            continue;
        }
        attributes->emplace_back(name, std::move(value));
    }
}

void CopyExtendedAttributes(int fd, const ExtendedAttributes& attributes, std::vector<std::string>* notKept) {
    for (const auto& [name, value] : attributes) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            notKept->push_back("its extended attribute " + name + " cannot be kept (" + std::strerror(errno) +
                               ")");
        }
    }
}

mode_t GroupBitsWithoutAcl(mode_t mode, const std::string& acl) {
    if (acl.empty()) {
        return mode;
    }
    const std::vector<Entry> entries = Parse(acl);
    const int group = RightsOf(entries, kGroupObj);
    const int mask = RightsOf(entries, kMask);
    const int rights = group < 0 ? 0 : mask < 0 ? group : group & mask;
    return (mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>((rights & 07) << 3);
}

FileAccess WritersOnly(const FileAccess& writable, uid_t owner, gid_t group, bool withAcl) {
    const Rights rights(writable);
    auto only = [](int r) { return (r & kWrite) != 0 ? kReadWrite : 0; };
    const bool sameGroup = group == writable.group;
    const int lesser = only(rights.group & rights.other);
    const int ownerRights = owner == writable.owner ? only(rights.user) : kReadWrite;
    // Named entries are needed for the file's writers that are not its own owner or group.
    std::vector<Entry> named;
    if (owner != writable.owner) {
        named.push_back({kUser, static_cast<uint16_t>(only(rights.user)), writable.owner});
    }
    if (!sameGroup) {
        named.push_back({kGroup, static_cast<uint16_t>(only(rights.group)), writable.group});
    }
    for (const Entry& e : rights.entries) {
        if ((e.tag == kUser && e.id != owner) || (e.tag == kGroup && e.id != group)) {
            const bool duplicate = std::any_of(
                named.begin(), named.end(), [&](const Entry& n) { return n.tag == e.tag && n.id == e.id; });
            if (!duplicate) {
                named.push_back({e.tag, static_cast<uint16_t>(only(e.rights & rights.mask)), e.id});
            }
        }
    }
    // Without a list the old group's members are others: they and the new group get the lesser rights.
    const int groupRights = sameGroup ? only(rights.group) : lesser;
    const int withoutList = sameGroup ? only(rights.other) : lesser;
    // An entry that gives what the group and others get, list or not, changes nothing.
    named.erase(std::remove_if(named.begin(), named.end(),
                               [&](const Entry& e) {
                                   return e.rights == groupRights && e.rights == withoutList &&
                                          e.rights == only(rights.other);
                               }),
                named.end());
    const bool list = withAcl && !named.empty();
    const int otherRights = list ? only(rights.other) : withoutList;
    FileAccess access;
    access.owner = owner;
    access.group = group;
    if (!list) {
        access.mode = static_cast<mode_t>(ownerRights << 6 | groupRights << 3 | otherRights);
        return access;
    }
    int mask = groupRights;
    for (const Entry& e : named) {
        mask |= e.rights;
    }
    named.push_back({kUserObj, static_cast<uint16_t>(ownerRights), kNoId});
    named.push_back({kGroupObj, static_cast<uint16_t>(groupRights), kNoId});
    named.push_back({kMask, static_cast<uint16_t>(mask), kNoId});
    named.push_back({kOther, static_cast<uint16_t>(otherRights), kNoId});
    access.acl = Stored(named);
    access.mode = static_cast<mode_t>(ownerRights << 6 | mask << 3 | otherRights);
    return access;
}

} // namespace platform
