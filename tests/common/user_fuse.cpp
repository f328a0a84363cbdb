// Runs a command as root beside a FUSE file system that a user mounted, as sshfs mounts one with
// allow_other: the user's own process answers every question about the files, their owners and who may
// reach them included (no default_permissions), so it can claim that its links are root's.
//   zt_user_fuse FOLDER UID GID [ENTRY...] -- COMMAND [ARG...]
// The file system is mounted on FOLDER (an existing folder) in a mount namespace of the program's own,
// where every mount was made private first, so the machine never sees it; the command runs as root in
// that namespace. It shows in /proc/self/mountinfo as fstype fuse.zt_user_fuse with the super options
// user_id=UID,group_id=GID,allow_other. Its answers come from a child process that holds only the user's
// ids (no groups besides GID) and dies with this program. Nothing is cached (every time-out is 0).
// The tree is fixed by the entries; a NAME may hold '/', and the folders above it are made as dir:
// would make them:
//   link:NAME=TARGET      a symbolic link to TARGET (NAME ends at the first '='), said to be root's
//                         (uid 0, gid 0), one link to it
//   hardlink:NAME=TARGET  the same, said to have two links to it
//   dir:NAME              a folder, mode 0755, said to be root's
//   file:NAME             an empty file, mode 0666, the user's
//   eio:NAME              NAME (another entry) answers EIO whenever access is asked (access(2),
//                         faccessat, chdir); nothing else about it changes
// The root folder is the user's, mode 0755. Access is answered by the mode and owner said, against the
// asker's uid and gid: the owner's bits when the uid is the owner's, else the group's when the gid is the
// group's, else the others'; root may do anything. Whatever would change the tree fails with EROFS.
// Exit status: the command's (or this program ends by the signal that ended it); 127 or 126 when the
// command is not found or cannot be run, 125 with the reason on standard error when no such mount can be
// made here (it needs root, mount namespaces and /dev/fuse), 2 for a wrong command line.
//
// The kernel's protocol is answered here directly (linux/fuse.h): the tree is fixed and small, one
// process answers one request at a time, and the library would bring its own mounting, threads and
// signal handlers into a program that must do its own mounting and dropping of ids.
#include <fcntl.h>
#include <grp.h>
#include <linux/fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/command_environment.h"

namespace {

using namespace command_environment;

constexpr size_t kMaxEntries = 1024;
constexpr size_t kMaxNodes = 16384;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxPath = 4095;
// The kernel writes no more than max_write bytes of data into one request, and a read needs room for
// the largest request.
constexpr uint32_t kMaxWrite = 4096;
constexpr size_t kBufferSize = 64 * 1024 + kMaxWrite;

struct Node {
    std::string name;
    uint64_t parent = FUSE_ROOT_ID;
    uint32_t mode = 0; // with the type's bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t nlink = 1;
    std::string target;
    bool eio = false;
    std::vector<uint64_t> children;
};

// The tree: node id N is nodes[N - 1], the root folder first.
struct Tree {
    std::vector<Node> nodes;
    uint64_t time = 0;

    Node* Find(uint64_t id) { return id >= 1 && id <= nodes.size() ? &nodes[id - 1] : nullptr; }
    uint64_t Child(uint64_t parent, const std::string& name) {
        for (const uint64_t child : nodes[parent - 1].children) {
            if (nodes[child - 1].name == name) {
                return child;
            }
        }
        return 0;
    }
};

bool IsFolder(const Node& node) {
    return S_ISDIR(node.mode);
}

// Adds the entry `kind:rest` to the tree; a message for what is wrong, else "".
std::string AddEntry(Tree& tree, const std::string& entry, uid_t uid, gid_t gid,
                     std::vector<std::string>& eio) {
    const size_t colon = entry.find(':');
    const std::string kind = colon == std::string::npos ? "" : entry.substr(0, colon);
    std::string name = colon == std::string::npos ? "" : entry.substr(colon + 1);
    std::string target;
    const bool link = kind == "link" || kind == "hardlink";
    if (link) {
        const size_t equals = name.find('=');
        if (equals == std::string::npos) {
            return "'" + entry + "': a link needs =TARGET";
        }
        target = name.substr(equals + 1);
        name.resize(equals);
        if (target.empty() || target.size() > kMaxPath || target.find('\0') != std::string::npos) {
            return "'" + entry + "': the target is empty or longer than " + std::to_string(kMaxPath);
        }
    } else if (kind != "dir" && kind != "file" && kind != "eio") {
        return "'" + entry + "' is not link:, hardlink:, dir:, file: or eio:";
    }
    if (name.empty() || name.size() > kMaxPath) {
        return "'" + entry + "': the name is empty or longer than " + std::to_string(kMaxPath);
    }
    if (kind == "eio") {
        eio.push_back(name);
        return "";
    }
    uint64_t at = FUSE_ROOT_ID;
    size_t start = 0;
    while (true) {
        const size_t slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        const bool last = slash == name.size();
        if (part.empty() || part == "." || part == ".." || part.size() > kMaxName) {
            return "'" + entry + "': '" + part + "' cannot be a name in a folder";
        }
        const uint64_t found = tree.Child(at, part);
        if (found != 0 && (!last || kind == "dir") && IsFolder(tree.nodes[found - 1])) {
            at = found; // a folder made before, by its own entry or for a name below it
        } else if (found != 0) {
            return "'" + entry + "': '" + name.substr(0, slash) + "' is already another entry";
        } else {
            if (tree.nodes.size() == kMaxNodes) {
                return "more than " + std::to_string(kMaxNodes) + " names";
            }
            Node node;
            node.name = part;
            node.parent = at;
            if (!last || kind == "dir") {
                node.mode = S_IFDIR | 0755;
                node.nlink = 2;
            } else if (kind == "file") {
                node.mode = S_IFREG | 0666;
                node.uid = uid;
                node.gid = gid;
            } else {
                node.mode = S_IFLNK | 0777;
                node.nlink = kind == "hardlink" ? 2 : 1;
                node.target = target;
            }
            tree.nodes.push_back(node);
            at = tree.nodes.size();
            tree.nodes[node.parent - 1].children.push_back(at);
        }
        if (last) {
            return "";
        }
        start = slash + 1;
    }
}

std::string MarkEio(Tree& tree, const std::string& name) {
    uint64_t at = FUSE_ROOT_ID;
    size_t start = 0;
    while (at != 0 && start <= name.size()) {
        const size_t slash = std::min(name.find('/', start), name.size());
        at = IsFolder(tree.nodes[at - 1]) ? tree.Child(at, name.substr(start, slash - start)) : 0;
        start = slash + 1;
    }
    if (at == 0) {
        return "eio:" + name + ": there is no such entry";
    }
    tree.nodes[at - 1].eio = true;
    return "";
}

fuse_attr Attributes(const Tree& tree, uint64_t id) {
    const Node& node = tree.nodes[id - 1];
    fuse_attr attr{};
    attr.ino = id;
    attr.size = node.target.size();
    attr.atime = attr.mtime = attr.ctime = tree.time;
    attr.mode = node.mode;
    attr.nlink = node.nlink;
    attr.uid = node.uid;
    attr.gid = node.gid;
    attr.blksize = 4096;
    return attr;
}

// The answer to ACCESS, by the mode and owner the file system says.
int Access(const Node& node, uint32_t mask, uint32_t uid, uint32_t gid) {
    if (node.eio) {
        return EIO;
    }
    if (uid == 0) {
        return 0;
    }
    const uint32_t shift = uid == node.uid ? 6 : gid == node.gid ? 3 : 0;
    const uint32_t allowed = (node.mode >> shift) & 7;
    return (mask & 7 & ~allowed) != 0 ? EACCES : 0;
}

class Server {
public:
    Server(int fd, Tree& tree) : fd_(fd), tree_(tree) {}

    // Answers requests until the file system is unmounted.
    void Run() {
        std::vector<char> buffer(kBufferSize);
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0) {
                // ENOENT: a request was taken back before it was read.
                if (errno == EINTR || errno == ENOENT || errno == EAGAIN) {
                    continue;
                }
                return; // ENODEV once unmounted
            }
            fuse_in_header in{};
            if (static_cast<size_t>(n) < sizeof in) {
                continue;
            }
            std::memcpy(&in, buffer.data(), sizeof in);
            if (in.len != static_cast<size_t>(n)) {
                continue;
            }
            if (!Answer(in, buffer.data() + sizeof in, static_cast<size_t>(n) - sizeof in)) {
                return;
            }
        }
    }

private:
    void Reply(uint64_t unique, int error, const void* data = nullptr, size_t size = 0) {
        fuse_out_header out{};
        out.len = static_cast<uint32_t>(sizeof out + (error == 0 ? size : 0));
        out.error = -error;
        out.unique = unique;
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), error == 0 ? size : 0}};
        // A request taken back meanwhile (ENOENT) needs no answer.
        while (::writev(fd_, parts, parts[1].iov_len != 0 ? 2 : 1) < 0 && errno == EINTR) {
        }
    }

    template <class T> static bool Take(const char* payload, size_t size, T& value) {
        value = T{};
        if (size < sizeof value) {
            return false;
        }
        std::memcpy(&value, payload, sizeof value);
        return true;
    }

    void Entry(uint64_t unique, uint64_t id) {
        fuse_entry_out out{};
        out.nodeid = id;
        out.attr = Attributes(tree_, id);
        Reply(unique, 0, &out, sizeof out);
    }

    void Folder(uint64_t unique, const Node& node, const fuse_read_in& read) {
        if (!IsFolder(node)) {
            Reply(unique, ENOTDIR);
            return;
        }
        const uint64_t self = static_cast<uint64_t>(&node - tree_.nodes.data()) + 1;
        std::vector<std::pair<uint64_t, std::string>> names = {{self, "."}, {node.parent, ".."}};
        for (const uint64_t child : node.children) {
            names.emplace_back(child, tree_.nodes[child - 1].name);
        }
        std::vector<char> out;
        for (uint64_t i = read.offset; i < names.size(); ++i) {
            const std::string& name = names[i].second;
            const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
            if (out.size() + size > read.size) {
                break;
            }
            fuse_dirent dirent{};
            dirent.ino = names[i].first;
            dirent.off = i + 1;
            dirent.namelen = static_cast<uint32_t>(name.size());
            dirent.type = (tree_.nodes[names[i].first - 1].mode & S_IFMT) >> 12;
            const size_t at = out.size();
            out.resize(at + size, 0);
            std::memcpy(out.data() + at, &dirent, FUSE_NAME_OFFSET);
            std::memcpy(out.data() + at + FUSE_NAME_OFFSET, name.data(), name.size());
        }
        Reply(unique, 0, out.data(), out.size());
    }

    // False when the file system is to end.
    bool Answer(const fuse_in_header& in, const char* payload, size_t size) {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init{};
            if (size < 8) {
                Reply(in.unique, EPROTO);
                return false;
            }
            std::memcpy(&init, payload, std::min(size, sizeof init));
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            if (init.major < FUSE_KERNEL_VERSION) {
                Reply(in.unique, EPROTO);
                return false;
            }
            if (init.major > FUSE_KERNEL_VERSION) {
                // The kernel asks again in our version.
                Reply(in.unique, 0, &out, FUSE_COMPAT_INIT_OUT_SIZE);
                return true;
            }
            out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_write = kMaxWrite;
            out.time_gran = 1;
            Reply(in.unique, 0, &out,
                  out.minor < 5    ? FUSE_COMPAT_INIT_OUT_SIZE
                  : out.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE
                                   : sizeof out);
            return true;
        }
        case FUSE_DESTROY:
            Reply(in.unique, 0);
            return false;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return true; // no answer is awaited; every answer is given at once
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.files = tree_.nodes.size();
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = kMaxName;
            Reply(in.unique, 0, &out, sizeof out);
            return true;
        }
        case FUSE_SETATTR:
        case FUSE_SYMLINK:
        case FUSE_MKNOD:
        case FUSE_MKDIR:
        case FUSE_UNLINK:
        case FUSE_RMDIR:
        case FUSE_RENAME:
        case FUSE_RENAME2:
        case FUSE_LINK:
        case FUSE_WRITE:
        case FUSE_SETXATTR:
        case FUSE_REMOVEXATTR:
        case FUSE_CREATE:
        case FUSE_FALLOCATE:
        case FUSE_COPY_FILE_RANGE:
        case FUSE_TMPFILE:
            Reply(in.unique, EROFS);
            return true;
        default:
            break;
        }
        Node* node = tree_.Find(in.nodeid);
        if (node == nullptr) {
            Reply(in.unique, ENOENT);
            return true;
        }
        switch (in.opcode) {
        case FUSE_LOOKUP: {
            const char* end = static_cast<const char*>(std::memchr(payload, 0, size));
            if (end == nullptr) {
                Reply(in.unique, EINVAL);
            } else if (!IsFolder(*node)) {
                Reply(in.unique, ENOTDIR);
            } else if (const uint64_t child = tree_.Child(in.nodeid, std::string(payload, end)); child != 0) {
                Entry(in.unique, child);
            } else {
                Reply(in.unique, ENOENT);
            }
            return true;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = Attributes(tree_, in.nodeid);
            Reply(in.unique, 0, &out, sizeof out);
            return true;
        }
        case FUSE_READLINK:
            if (S_ISLNK(node->mode)) {
                Reply(in.unique, 0, node->target.data(), node->target.size());
            } else {
                Reply(in.unique, EINVAL);
            }
            return true;
        case FUSE_ACCESS: {
            fuse_access_in access{};
            Take(payload, size, access);
            Reply(in.unique, Access(*node, access.mask, in.uid, in.gid));
            return true;
        }
        case FUSE_OPEN: {
            fuse_open_in open{};
            Take(payload, size, open);
            if (IsFolder(*node)) {
                Reply(in.unique, EISDIR);
            } else if ((open.flags & O_ACCMODE) != O_RDONLY || (open.flags & O_TRUNC) != 0) {
                Reply(in.unique, EROFS);
            } else {
                fuse_open_out out{};
                Reply(in.unique, 0, &out, sizeof out);
            }
            return true;
        }
        case FUSE_OPENDIR: {
            if (!IsFolder(*node)) {
                Reply(in.unique, ENOTDIR);
            } else {
                fuse_open_out out{};
                Reply(in.unique, 0, &out, sizeof out);
            }
            return true;
        }
        case FUSE_READ:
            Reply(in.unique, 0); // every file is empty
            return true;
        case FUSE_READDIR: {
            fuse_read_in read{};
            if (!Take(payload, size, read)) {
                Reply(in.unique, EINVAL);
            } else {
                Folder(in.unique, *node, read);
            }
            return true;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
            Reply(in.unique, 0);
            return true;
        case FUSE_GETXATTR:
            Reply(in.unique, ENODATA);
            return true;
        case FUSE_LISTXATTR: {
            fuse_getxattr_in list{};
            Take(payload, size, list);
            if (list.size == 0) {
                fuse_getxattr_out out{}; // the size of an empty list
                Reply(in.unique, 0, &out, sizeof out);
            } else {
                Reply(in.unique, 0);
            }
            return true;
        }
        default:
            Reply(in.unique, ENOSYS);
            return true;
        }
    }

    int fd_;
    Tree& tree_;
};

constexpr char kAnswering = 0;

// Closes every descriptor above the standard ones but a and b.
void CloseAllBut(int a, int b) {
    const unsigned low = static_cast<unsigned>(std::min(a, b));
    const unsigned high = static_cast<unsigned>(std::max(a, b));
    for (const auto& [first, last] : {std::pair{3u, low - 1}, {low + 1, high - 1}, {high + 1, ~0u}}) {
        if (first <= last) {
            ::syscall(SYS_close_range, first, last, 0u);
        }
    }
}

// The child that answers: only the user's ids, ended with this program. It says on `ready` that it
// answers (kAnswering), or why it cannot.
[[noreturn]] void Serve(int fuse, int ready, Tree& tree, uid_t uid, gid_t gid, pid_t parent) {
    auto fail = [&](const std::string& why) {
        const std::string message = why + ": " + std::strerror(errno);
        (void)!::write(ready, message.data(), message.size());
        ::_exit(1);
    };
    CloseAllBut(fuse, ready);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::close(null) != 0) {
        fail("/dev/null");
    }
    // The command decides what a key or a kill means; the answers go on until the program ends.
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        ::signal(sig, SIG_IGN);
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        fail("the user's ids cannot be taken");
    }
    // After the ids: a change of ids clears the parent's death signal.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        fail("PR_SET_PDEATHSIG");
    }
    if (::getppid() != parent) {
        ::_exit(1); // the program has ended already
    }
    if (::write(ready, &kAnswering, 1) != 1) {
        ::_exit(1);
    }
    ::close(ready);
    Server(fuse, tree).Run();
    ::_exit(0);
}

// The descriptor moved above the standard ones (this program may have been started without them), where
// the answering child's own /dev/null cannot replace it.
int AboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Unmounts and ends the answering child.
void CleanUp(const char* folder, pid_t server) {
    ::umount2(folder, MNT_DETACH);
    if (server > 0) {
        ::kill(server, SIGKILL);
        int ignored = 0;
        WaitFor(server, ignored);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int dashes = Dashes(argc, argv);
    unsigned long long uid = 0;
    unsigned long long gid = 0;
    std::string wrong;
    if (dashes < 4) {
        wrong = "FOLDER, UID and GID, then --, then the command";
    } else if (!ParseNumber(argv[2], 0, 0xFFFFFFFEull, uid) || !ParseNumber(argv[3], 0, 0xFFFFFFFEull, gid)) {
        wrong = "UID and GID are numbers (0 .. 4294967294)";
    } else if (static_cast<size_t>(dashes - 4) > kMaxEntries) {
        wrong = "more than " + std::to_string(kMaxEntries) + " entries";
    }
    Tree tree;
    Node root;
    root.mode = S_IFDIR | 0755;
    root.uid = static_cast<uint32_t>(uid);
    root.gid = static_cast<uint32_t>(gid);
    root.nlink = 2;
    tree.nodes.push_back(root);
    std::vector<std::string> eio;
    for (int i = 4; wrong.empty() && i < dashes; ++i) {
        wrong = AddEntry(tree, argv[i], static_cast<uid_t>(uid), static_cast<gid_t>(gid), eio);
    }
    for (size_t i = 0; wrong.empty() && i < eio.size(); ++i) {
        wrong = MarkEio(tree, eio[i]);
    }
    struct stat folder {};
    if (wrong.empty() && (::stat(argv[1], &folder) != 0 || !S_ISDIR(folder.st_mode))) {
        wrong = std::string(argv[1]) + ": not a folder";
    }
    if (!wrong.empty()) {
        std::fprintf(stderr,
                     "%s: %s\nusage: %s FOLDER UID GID [link:NAME=TARGET | hardlink:NAME=TARGET | dir:NAME | "
                     "file:NAME | eio:NAME]... -- COMMAND [ARG...]\n",
                     argv[0], wrong.c_str(), argv[0]);
        return kUsage;
    }
    tree.time = static_cast<uint64_t>(::time(nullptr));

    auto cannot = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        return kCannotBeMade;
    };
    auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0) {
        return cannot(failed("no mount namespace of its own"));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return cannot(failed("the mounts cannot be made private"));
    }
    const int fuse = AboveStandard(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (fuse < 0) {
        return cannot(failed("/dev/fuse"));
    }
    const std::string options = "fd=" + std::to_string(fuse) +
                                ",rootmode=40000,user_id=" + std::to_string(uid) +
                                ",group_id=" + std::to_string(gid) + ",allow_other";
    // A user's mount is never set-user-ID or a device's (fusermount adds both).
    if (::mount("zt_user_fuse", argv[1], "fuse.zt_user_fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return cannot(failed(std::string("mounting on ") + argv[1]));
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || (ready[0] = AboveStandard(ready[0])) < 0 ||
        (ready[1] = AboveStandard(ready[1])) < 0) {
        const int code = cannot(failed("pipe"));
        CleanUp(argv[1], -1);
        return code;
    }
    const pid_t parent = ::getpid();
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(ready[0]);
        Serve(fuse, ready[1], tree, static_cast<uid_t>(uid), static_cast<gid_t>(gid), parent);
    }
    // Only the child holds the connection: should it end, the mount fails at once and never hangs.
    ::close(fuse);
    ::close(ready[1]);
    std::string word;
    char buffer[512];
    for (ssize_t n; server > 0 && (n = ::read(ready[0], buffer, sizeof buffer)) != 0 && word.size() < 4096;) {
        if (n > 0) {
            word.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            word = failed("reading the answering process's word");
            break;
        }
    }
    ::close(ready[0]);
    if (server < 0 || word != std::string(1, kAnswering)) {
        const int code = cannot(server < 0     ? failed("fork")
                                : word.empty() ? "the answering process ended before it answered"
                                               : word);
        CleanUp(argv[1], server);
        return code;
    }
    // The command runs as root in the namespace, with what this program was given.
    const pid_t command = ::fork();
    if (command == 0) {
        Exec(argv[0], argv + dashes + 1);
    }
    int status = 0;
    std::string lost;
    if (command < 0) {
        lost = failed("fork");
    } else {
        ForwardSignalsTo(command);
        if (!WaitFor(command, status)) {
            lost = failed("waiting for the command");
        }
    }
    CleanUp(argv[1], server);
    if (!lost.empty()) {
        return cannot(lost);
    }
    EndAs(status);
}
