// Makes chosen library calls fail, for tests of how a program meets a file system that refuses them, or
// stops a call for a test to act between two steps of the program: a library preloaded into the program
// (LD_PRELOAD), steered by the environment variable ZT_FAIL_CALLS, a list of rules separated by ';':
//
//   CALL=ERRNO          the call is not made and fails with that error (EIO, ENOSYS, EPERM, ...)
//   CALL=FROM>TO        the call is made; when it fails with FROM it reports TO instead
//                       (flock=EWOULDBLOCK>EACCES: a held lock as CIFS answers it)
//   CALL=pause          the first call the rule matches waits, before it is made, until the test lets it
//                       go (see below); from then on the rule matches no call, so the rules after it
//                       decide: a second pause rule for the same call stops the second call
//   CALL=pause-after    the same, once the call is made, before the program has its result
//   CALL@PREFIX=...     any of them, only for names that begin with PREFIX (stat@/mnt/dead=ENOTCONN:
//                       a mount that no longer answers); a relative name is taken with the name of the
//                       folder it is relative to (the working folder's, or a descriptor's), as the
//                       system finds the file, so a name looked up through a folder's descriptor fails
//                       as the whole name does
//
// CALL is one of
//   flock, ioctl_flags (ioctl with FS_IOC_GETFLAGS or FS_IOC_SETFLAGS only), fchmod, fchown,
//   fgetxattr, flistxattr, fsetxattr, fremovexattr            (descriptors: no @PREFIX)
//   getxattr, lgetxattr, listxattr, llistxattr, setxattr, lsetxattr, removexattr, lremovexattr, chmod,
//   fchmodat, chown, lchown, fchownat, mkdir, mkdirat, rename, renameat
//                                                             (@PREFIX optional; a rename by the name
//                                                             it renames)
//   open, open64, openat, openat64, stat, stat64, lstat, lstat64, fstatat, fstatat64, statx, access,
//   faccessat, readlink, readlinkat, realpath                 (@PREFIX required; @/ for every name)
// A call's name also covers its large-file and checked forms (open: open64, __open_2 and __open64_2;
// stat: stat64; fstatat: fstatat64; readlink: __readlink_chk; realpath: __realpath_chk; ...), which
// are one call to the program's source; open64 and the like cover only themselves. ERRNO is a
// symbolic name or a number. The first rule that matches a call decides. A rule that cannot be
// understood is said on standard error and ignored.
//
// A pause needs ZT_FAIL_CALLS_PAUSE=P, two pipes (mkfifo) the test made: the stopped call writes a line
// "CALL NAME" (the call as the rule names it, its whole name or - for a descriptor) into P.paused, then
// waits for a byte from P.go. The test holds P.paused open for reading and P.go for writing for as
// long as the program may pause. A call is let go after 60 s whatever comes (and says so), and as soon
// as no test holds P.go any more, so that nothing waits for ever.
//
// The variable is read once; the calls themselves only compare names and forward to the next
// definition (dlsym(RTLD_NEXT)), without allocating. A program built with AddressSanitizer needs
// ASAN_OPTIONS=verify_asan_link_order=0 to start with this library before the sanitizer's.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "tests/common/checked_calls.h"

namespace {

// What a rule may say about where the call looks.
enum class Names {
    None,     // a descriptor: no @PREFIX
    Optional, // a name: @PREFIX optional
    Required, // a look-up every program makes all the time: @PREFIX required
};

struct CallName {
    const char* name;
    Names names;
};

constexpr CallName kCalls[] = {
    {"flock", Names::None},           {"ioctl_flags", Names::None},
    {"fchmod", Names::None},          {"fchown", Names::None},
    {"fgetxattr", Names::None},       {"flistxattr", Names::None},
    {"fsetxattr", Names::None},       {"fremovexattr", Names::None},
    {"getxattr", Names::Optional},    {"lgetxattr", Names::Optional},
    {"listxattr", Names::Optional},   {"llistxattr", Names::Optional},
    {"setxattr", Names::Optional},    {"lsetxattr", Names::Optional},
    {"removexattr", Names::Optional}, {"lremovexattr", Names::Optional},
    {"chmod", Names::Optional},       {"fchmodat", Names::Optional},
    {"chown", Names::Optional},       {"lchown", Names::Optional},
    {"fchownat", Names::Optional},    {"mkdir", Names::Optional},
    {"mkdirat", Names::Optional},     {"rename", Names::Optional},
    {"renameat", Names::Optional},    {"open", Names::Required},
    {"open64", Names::Required},      {"openat", Names::Required},
    {"openat64", Names::Required},    {"stat", Names::Required},
    {"stat64", Names::Required},      {"lstat", Names::Required},
    {"lstat64", Names::Required},     {"fstatat", Names::Required},
    {"fstatat64", Names::Required},   {"statx", Names::Required},
    {"access", Names::Required},      {"faccessat", Names::Required},
    {"readlink", Names::Required},    {"readlinkat", Names::Required},
    {"realpath", Names::Required},
};

struct ErrorName {
    const char* name;
    int value;
};

// clang-format off
constexpr ErrorName kErrors[] = {
    {"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EINTR", EINTR}, {"EIO", EIO}, {"ENXIO", ENXIO}, {"E2BIG", E2BIG},
    {"EBADF", EBADF}, {"EAGAIN", EAGAIN}, {"EWOULDBLOCK", EWOULDBLOCK}, {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY}, {"EEXIST", EEXIST}, {"EXDEV", EXDEV},
    {"ENODEV", ENODEV}, {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"EINVAL", EINVAL}, {"ENFILE", ENFILE},
    {"EMFILE", EMFILE}, {"ENOTTY", ENOTTY}, {"ETXTBSY", ETXTBSY}, {"EFBIG", EFBIG}, {"ENOSPC", ENOSPC},
    {"ESPIPE", ESPIPE}, {"EROFS", EROFS}, {"EMLINK", EMLINK}, {"EPIPE", EPIPE}, {"ERANGE", ERANGE},
    {"EDEADLK", EDEADLK}, {"ENAMETOOLONG", ENAMETOOLONG}, {"ENOLCK", ENOLCK}, {"ENOSYS", ENOSYS},
    {"ENOTEMPTY", ENOTEMPTY}, {"ELOOP", ELOOP}, {"ENODATA", ENODATA}, {"ENOTSUP", ENOTSUP},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"EOVERFLOW", EOVERFLOW}, {"ENOTCONN", ENOTCONN}, {"ESHUTDOWN", ESHUTDOWN},
    {"ETIMEDOUT", ETIMEDOUT}, {"ECONNREFUSED", ECONNREFUSED}, {"EHOSTDOWN", EHOSTDOWN}, {"ESTALE", ESTALE},
    {"EREMOTEIO", EREMOTEIO}, {"EDQUOT", EDQUOT}, {"ECANCELED", ECANCELED}, {"EUCLEAN", EUCLEAN},
    {"ENOMEDIUM", ENOMEDIUM}, {"EKEYEXPIRED", EKEYEXPIRED}, {"ENOKEY", ENOKEY}, {"EBADMSG", EBADMSG},
};
// clang-format on

// Bounds of what is read from the variable: more is said and ignored.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxRules = 64;

// What a rule does to the calls it matches.
enum class Action {
    Fail,       // the call is not made: it fails with `to`
    Rename,     // the call is made: its error `from` becomes `to`
    Pause,      // the first call waits before it is made
    PauseAfter, // the first call waits once it is made
};

struct Rule {
    const char* call;
    const char* prefix; // nullptr: every name
    size_t prefixLength;
    Action action;
    int from;
    int to;
};

// The variable's text, cut into the rules' names in place.
char g_text[kMaxText];
Rule g_rules[kMaxRules];
size_t g_ruleCount = 0;
// Whether each pause rule has stopped its call: it matches no other.
std::atomic<bool> g_paused[kMaxRules];

// The pipes a pause says it waits into (P.paused) and waits on (P.go), from ZT_FAIL_CALLS_PAUSE.
char g_pausedPipe[PATH_MAX];
char g_goPipe[PATH_MAX];
// How long a pause waits for the test at most.
constexpr int kPauseSeconds = 60;
// 0: not read yet; 1: being read; 2: read.
std::atomic<int> g_state{0};

void Say(const char* what, const char* text = "") {
    for (const char* part : {"zt_fail_calls: ", what, text, "\n"}) {
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, part, std::strlen(part));
    }
}

// An error number by name or number; 0 when it is neither.
int ErrorNumber(const char* text) {
    for (const ErrorName& error : kErrors) {
        if (std::strcmp(error.name, text) == 0) {
            return error.value;
        }
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *text != 0 && *end == 0 && value > 0 && value < 4096 ? static_cast<int>(value) : 0;
}

const CallName* FindCall(const char* name) {
    for (const CallName& call : kCalls) {
        if (std::strcmp(call.name, name) == 0) {
            return &call;
        }
    }
    return nullptr;
}

// Reads one rule, cut out of g_text; false (and said) when it cannot be understood.
bool ReadRule(char* text, Rule* rule) {
    char* equals = std::strchr(text, '=');
    if (equals == nullptr) {
        Say("ignored, no '=': ", text);
        return false;
    }
    *equals = 0;
    char* at = std::strchr(text, '@');
    if (at != nullptr) {
        *at = 0;
    }
    const CallName* call = FindCall(text);
    if (call == nullptr) {
        Say("ignored, not a call it knows: ", text);
        return false;
    }
    if (at != nullptr && (call->names == Names::None || at[1] == 0)) {
        Say("ignored, a @PREFIX it cannot use: ", text);
        return false;
    }
    if (at == nullptr && call->names == Names::Required) {
        Say("ignored, needs a @PREFIX (@/ for every name): ", text);
        return false;
    }
    const bool pauseAfter = std::strcmp(equals + 1, "pause-after") == 0;
    if (pauseAfter || std::strcmp(equals + 1, "pause") == 0) {
        if (g_pausedPipe[0] == 0) {
            Say("ignored, a pause without ZT_FAIL_CALLS_PAUSE: ", text);
            return false;
        }
        *rule = {call->name,
                 at != nullptr ? at + 1 : nullptr,
                 at != nullptr ? std::strlen(at + 1) : 0,
                 pauseAfter ? Action::PauseAfter : Action::Pause,
                 0,
                 0};
        return true;
    }
    char* arrow = std::strchr(equals + 1, '>');
    if (arrow != nullptr) {
        *arrow = 0;
    }
    const int first = ErrorNumber(equals + 1);
    const int second = arrow != nullptr ? ErrorNumber(arrow + 1) : first;
    if (first == 0 || second == 0) {
        if (arrow != nullptr) {
            *arrow = '>';
        }
        Say("ignored, not an error number: ", equals + 1);
        return false;
    }
    *rule = {call->name,
             at != nullptr ? at + 1 : nullptr,
             at != nullptr ? std::strlen(at + 1) : 0,
             arrow != nullptr ? Action::Rename : Action::Fail,
             arrow != nullptr ? first : 0,
             second};
    return true;
}

// The names of the pause's pipes: P.paused and P.go; none when P is missing or too long.
void ReadPausePipes() {
    const char* pipes = std::getenv("ZT_FAIL_CALLS_PAUSE");
    if (pipes == nullptr || *pipes == 0) {
        return;
    }
    const size_t length = std::strlen(pipes);
    if (length + sizeof ".paused" > sizeof g_pausedPipe) {
        Say("ZT_FAIL_CALLS_PAUSE is too long: ignored");
        return;
    }
    std::memcpy(g_pausedPipe, pipes, length);
    std::memcpy(g_pausedPipe + length, ".paused", sizeof ".paused");
    std::memcpy(g_goPipe, pipes, length);
    std::memcpy(g_goPipe + length, ".go", sizeof ".go");
}

void ReadRules() {
    const char* value = std::getenv("ZT_FAIL_CALLS");
    if (value == nullptr) {
        return;
    }
    ReadPausePipes();
    if (std::strlen(value) >= kMaxText) {
        Say("ZT_FAIL_CALLS is too long: only its start is read");
    }
    std::strncpy(g_text, value, kMaxText - 1);
    char* next = g_text;
    while (next != nullptr) {
        char* item = next;
        next = std::strchr(item, ';');
        if (next != nullptr) {
            *next++ = 0;
        }
        if (*item == 0) {
            continue;
        }
        if (g_ruleCount == kMaxRules) {
            Say("too many rules: ignored from ", item);
            return;
        }
        if (ReadRule(item, &g_rules[g_ruleCount])) {
            ++g_ruleCount;
        }
    }
}

void EnsureRead() {
    int state = g_state.load(std::memory_order_acquire);
    if (state == 2) {
        return;
    }
    if (state == 0 && g_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
        ReadRules();
        g_state.store(2, std::memory_order_release);
        return;
    }
    while (g_state.load(std::memory_order_acquire) != 2) {
        sched_yield();
    }
}

// The symbols this library defines, each forwarded to the next definition.
// clang-format off
#define ZT_SYMBOLS(X)                                                                                         \
    X(flock) X(ioctl)                                                                                         \
    X(fgetxattr) X(getxattr) X(lgetxattr) X(flistxattr) X(listxattr) X(llistxattr)                           \
    X(fsetxattr) X(setxattr) X(lsetxattr) X(fremovexattr) X(removexattr) X(lremovexattr)                     \
    X(fchmod) X(fchmodat) X(chmod) X(fchown) X(fchownat) X(chown) X(lchown)                                   \
    X(open) X(open64) X(__open_2) X(__open64_2) X(openat) X(openat64) X(__openat_2) X(__openat64_2)           \
    X(stat) X(stat64) X(lstat) X(lstat64) X(fstatat) X(fstatat64) X(statx) X(access) X(faccessat)             \
    X(readlink) X(__readlink_chk) X(readlinkat) X(__readlinkat_chk) X(realpath) X(__realpath_chk)           \
    X(mkdir) X(mkdirat) X(rename) X(renameat)
// clang-format on

enum Symbol {
#define ZT_ENUM(symbol) k_##symbol,
    ZT_SYMBOLS(ZT_ENUM)
#undef ZT_ENUM
        kSymbolCount
};

struct Next {
    const char* symbol;
    std::atomic<void*> definition;
};

Next g_next[kSymbolCount] = {
#define ZT_NAME(symbol) {#symbol, {nullptr}},
    ZT_SYMBOLS(ZT_NAME)
#undef ZT_NAME
};

// The next definition of a symbol (the C library's, or a sanitizer's in front of it).
void* NextDefinition(Symbol symbol) {
    Next& next = g_next[symbol];
    void* definition = next.definition.load(std::memory_order_acquire);
    if (definition == nullptr) {
        definition = ::dlsym(RTLD_NEXT, next.symbol);
        next.definition.store(definition, std::memory_order_release);
    }
    return definition;
}

// A call as rules name it: the form the program called (open64) and the call it is a form of (open).
struct Call {
    const char* form;
    const char* family;
};

// The whole name of a relative one, into a buffer of its own: the name of the folder it is relative to
// (the working folder, or the folder open as dir, as /proc names it) joined to it. Made with the system's
// own calls, past this library. False when the folder's name cannot be had.
bool WholeName(int dir, const char* path, char* whole, size_t size) {
    long length = 0;
    if (dir == AT_FDCWD) {
        length = ::syscall(SYS_getcwd, whole, size) > 0 ? static_cast<long>(std::strlen(whole)) : -1;
    } else {
        char link[64] = "/proc/self/fd/";
        char digits[16];
        int n = 0;
        for (unsigned value = static_cast<unsigned>(dir); n == 0 || value != 0; value /= 10) {
            digits[n++] = static_cast<char>('0' + value % 10);
        }
        size_t at = std::strlen(link);
        while (n > 0) {
            link[at++] = digits[--n];
        }
        link[at] = 0;
        length = ::syscall(SYS_readlinkat, AT_FDCWD, link, whole, size - 1);
    }
    const size_t rest = std::strlen(path);
    if (length <= 0 || whole[0] != '/' || static_cast<size_t>(length) + 1 + rest >= size) {
        return false;
    }
    whole[length] = '/';
    std::memcpy(whole + length + 1, path, rest + 1);
    return true;
}

// The rule that decides the call, or nullptr. The name a call is given (nullptr for a descriptor) is
// checked against a rule's prefix as a whole name: a relative one joined to its folder's name, in whole
// (2 * PATH_MAX bytes), and *name is set to the name checked. A pause rule that stopped a call is passed
// over.
const Rule* RuleFor(const Call& call, int dir, const char* path, char* whole, const char** name) {
    EnsureRead();
    *name = path;
    bool wholeTried = false;
    for (size_t i = 0; i < g_ruleCount; ++i) {
        const Rule& rule = g_rules[i];
        if (std::strcmp(rule.call, call.form) != 0 && std::strcmp(rule.call, call.family) != 0) {
            continue;
        }
        if (rule.prefix != nullptr && path != nullptr && path[0] != '/' && !wholeTried) {
            wholeTried = true;
            if (WholeName(dir, path, whole, 2 * PATH_MAX)) {
                path = whole;
                *name = path;
            }
        }
        if (rule.prefix != nullptr &&
            (path == nullptr || path[0] != '/' || std::strncmp(path, rule.prefix, rule.prefixLength) != 0)) {
            continue;
        }
        if ((rule.action == Action::Pause || rule.action == Action::PauseAfter) &&
            g_paused[i].exchange(true, std::memory_order_acq_rel)) {
            continue;
        }
        return &rule;
    }
    return nullptr;
}

// Milliseconds from now until end, on the clock that never goes back.
long MillisecondsUntil(const timespec& end) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (end.tv_sec - now.tv_sec) * 1000 + (end.tv_nsec - now.tv_nsec) / 1000000;
}

// Waits at most ms milliseconds (less when a signal comes).
void Nap(long ms) {
    const timespec nap{ms / 1000, (ms % 1000) * 1000000};
    ::nanosleep(&nap, nullptr);
}

// Stops the calling thread until the test lets it go: says "call name" into the pause's first pipe, then
// waits for a byte from its second, at most kPauseSeconds in all. Past this library: the pipes are opened,
// read and written by system calls, not by the calls it stands in front of.
void Pause(const char* call, const char* name) {
    const int saved = errno;
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += kPauseSeconds;
    char line[PIPE_BUF];
    size_t length = 0;
    for (const char* part : {call, " ", name != nullptr ? name : "-"}) {
        for (; *part != 0 && length < sizeof line - 1; ++part) {
            line[length++] = *part;
        }
    }
    line[length++] = '\n';
    // A pipe without a reader cannot be opened for writing yet: the test may still be coming.
    long said = -1;
    while ((said = ::syscall(SYS_openat, AT_FDCWD, g_pausedPipe, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           (errno == ENXIO || errno == EINTR) && MillisecondsUntil(end) > 0) {
        Nap(10);
    }
    const long go =
        said >= 0 ? ::syscall(SYS_openat, AT_FDCWD, g_goPipe, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    // Written whole: a pipe takes up to PIPE_BUF bytes at once.
    if (said < 0 || go < 0 || ::syscall(SYS_write, said, line, length) != static_cast<long>(length)) {
        Say("a pause cannot be said; the call goes on: ", g_pausedPipe);
    } else {
        for (;;) {
            char byte = 0;
            const long got = ::syscall(SYS_read, go, &byte, 1);
            if (got >= 0) {
                break; // let go, or nobody holds the pipe to let it go any more
            }
            const long left = MillisecondsUntil(end);
            if ((errno != EAGAIN && errno != EINTR) || left <= 0) {
                Say("a pause was not let go in time; the call goes on: ", line);
                break;
            }
            // Woken by the byte; a test that goes away is seen within a tenth of a second.
            pollfd ready{static_cast<int>(go), POLLIN, 0};
            const long slice = left < 100 ? left : 100;
            timespec wait{0, slice * 1000000};
            ::syscall(SYS_ppoll, &ready, 1, &wait, nullptr, 0);
        }
    }
    for (const long fd : {said, go}) {
        if (fd >= 0) {
            ::syscall(SYS_close, fd);
        }
    }
    errno = saved;
}

template <class Result> Result Failed() {
    if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
    } else {
        return -1;
    }
}

template <class Result> bool IsFailure(Result result) {
    if constexpr (std::is_pointer_v<Result>) {
        return result == nullptr;
    } else {
        return result < 0;
    }
}

// Applies the rule for call to the next definition of symbol: fails without calling it, renames the
// error it fails with, or stops before or after it. A symbol with no next definition fails with ENOSYS.
template <class Function, class... Args>
auto Apply(Symbol symbol, const Call& call, int dir, const char* path, Function*, Args... args) {
    using Result = std::invoke_result_t<Function*, Args...>;
    char whole[2 * PATH_MAX];
    const char* name = path;
    const Rule* rule = call.form != nullptr ? RuleFor(call, dir, path, whole, &name) : nullptr;
    if (rule != nullptr && rule->action == Action::Fail) {
        errno = rule->to;
        return Failed<Result>();
    }
    if (rule != nullptr && rule->action == Action::Pause) {
        Pause(rule->call, name);
    }
    auto* next = reinterpret_cast<Function*>(NextDefinition(symbol));
    if (next == nullptr) {
        errno = ENOSYS;
        return Failed<Result>();
    }
    const Result result = next(args...);
    if (rule != nullptr && rule->action == Action::Rename && IsFailure(result) && errno == rule->from) {
        errno = rule->to;
    }
    if (rule != nullptr && rule->action == Action::PauseAfter) {
        Pause(rule->call, name);
    }
    return result;
}

// The body of a definition: the symbol, the call as rules name it (form, family), the folder a relative
// name is relative to and the name the rules' prefixes are checked against (nullptr for a descriptor),
// then the arguments.
#define ZT_FORWARD_AT(symbol, form, family, dir, path, ...)                                                  \
    return Apply(k_##symbol, Call{form, family}, dir, path, &::symbol, __VA_ARGS__)
// The same for a call whose relative names are relative to the working folder.
#define ZT_FORWARD(symbol, form, family, path, ...)                                                          \
    ZT_FORWARD_AT(symbol, form, family, AT_FDCWD, path, __VA_ARGS__)

// Whether open or openat is given a mode: only when it may create a file.
bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Declares mode as the mode argument after flags in a variadic open or openat, 0 when it has none.
#define ZT_MODE_ARGUMENT(mode, flags)                                                                        \
    mode_t mode = 0;                                                                                         \
    if (TakesMode(flags)) {                                                                                  \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        mode = va_arg(arguments, mode_t);                                                                    \
        va_end(arguments);                                                                                   \
    }

// The rules are read and every next definition is found before the program runs, so that no call made
// later (from a signal handler, say) needs to.
__attribute__((constructor)) void Prepare() {
    EnsureRead();
    for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
        NextDefinition(static_cast<Symbol>(symbol));
    }
}

} // namespace

// These stand in front of the C library's, whatever visibility the build gives by default.
#pragma GCC visibility push(default)
extern "C" {

int flock(int fd, int operation) noexcept {
    ZT_FORWARD(flock, "flock", "flock", nullptr, fd, operation);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    // Only the flags' requests can be ruled: every other goes through untouched.
    const char* call = request == FS_IOC_GETFLAGS || request == FS_IOC_SETFLAGS ? "ioctl_flags" : nullptr;
    ZT_FORWARD(ioctl, call, call, nullptr, fd, request, argument);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
    ZT_FORWARD(fgetxattr, "fgetxattr", "fgetxattr", nullptr, fd, name, value, size);
}
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    ZT_FORWARD(getxattr, "getxattr", "getxattr", path, path, name, value, size);
}
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    ZT_FORWARD(lgetxattr, "lgetxattr", "lgetxattr", path, path, name, value, size);
}
ssize_t flistxattr(int fd, char* list, size_t size) noexcept {
    ZT_FORWARD(flistxattr, "flistxattr", "flistxattr", nullptr, fd, list, size);
}
ssize_t listxattr(const char* path, char* list, size_t size) noexcept {
    ZT_FORWARD(listxattr, "listxattr", "listxattr", path, path, list, size);
}
ssize_t llistxattr(const char* path, char* list, size_t size) noexcept {
    ZT_FORWARD(llistxattr, "llistxattr", "llistxattr", path, path, list, size);
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    ZT_FORWARD(fsetxattr, "fsetxattr", "fsetxattr", nullptr, fd, name, value, size, flags);
}
int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    ZT_FORWARD(setxattr, "setxattr", "setxattr", path, path, name, value, size, flags);
}
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    ZT_FORWARD(lsetxattr, "lsetxattr", "lsetxattr", path, path, name, value, size, flags);
}
int fremovexattr(int fd, const char* name) noexcept {
    ZT_FORWARD(fremovexattr, "fremovexattr", "fremovexattr", nullptr, fd, name);
}
int removexattr(const char* path, const char* name) noexcept {
    ZT_FORWARD(removexattr, "removexattr", "removexattr", path, path, name);
}
int lremovexattr(const char* path, const char* name) noexcept {
    ZT_FORWARD(lremovexattr, "lremovexattr", "lremovexattr", path, path, name);
}

int fchmod(int fd, mode_t mode) noexcept {
    ZT_FORWARD(fchmod, "fchmod", "fchmod", nullptr, fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) noexcept {
    ZT_FORWARD_AT(fchmodat, "fchmodat", "fchmodat", dir, path, dir, path, mode, flags);
}
int chmod(const char* path, mode_t mode) noexcept {
    ZT_FORWARD(chmod, "chmod", "chmod", path, path, mode);
}
int fchown(int fd, uid_t owner, gid_t group) noexcept {
    ZT_FORWARD(fchown, "fchown", "fchown", nullptr, fd, owner, group);
}
int fchownat(int dir, const char* path, uid_t owner, gid_t group, int flags) noexcept {
    ZT_FORWARD_AT(fchownat, "fchownat", "fchownat", dir, path, dir, path, owner, group, flags);
}
int chown(const char* path, uid_t owner, gid_t group) noexcept {
    ZT_FORWARD(chown, "chown", "chown", path, path, owner, group);
}
int lchown(const char* path, uid_t owner, gid_t group) noexcept {
    ZT_FORWARD(lchown, "lchown", "lchown", path, path, owner, group);
}

int open(const char* path, int flags, ...) {
    ZT_MODE_ARGUMENT(mode, flags);
    ZT_FORWARD(open, "open", "open", path, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    ZT_MODE_ARGUMENT(mode, flags);
    ZT_FORWARD(open64, "open64", "open", path, path, flags, mode);
}
int __open_2(const char* path, int flags) {
    ZT_FORWARD(__open_2, "open", "open", path, path, flags);
}
int __open64_2(const char* path, int flags) {
    ZT_FORWARD(__open64_2, "open64", "open", path, path, flags);
}
int openat(int dir, const char* path, int flags, ...) {
    ZT_MODE_ARGUMENT(mode, flags);
    ZT_FORWARD_AT(openat, "openat", "openat", dir, path, dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    ZT_MODE_ARGUMENT(mode, flags);
    ZT_FORWARD_AT(openat64, "openat64", "openat", dir, path, dir, path, flags, mode);
}
int __openat_2(int dir, const char* path, int flags) {
    ZT_FORWARD_AT(__openat_2, "openat", "openat", dir, path, dir, path, flags);
}
int __openat64_2(int dir, const char* path, int flags) {
    ZT_FORWARD_AT(__openat64_2, "openat64", "openat", dir, path, dir, path, flags);
}

int stat(const char* path, struct stat* status) noexcept {
    ZT_FORWARD(stat, "stat", "stat", path, path, status);
}
int stat64(const char* path, struct stat64* status) noexcept {
    ZT_FORWARD(stat64, "stat64", "stat", path, path, status);
}
int lstat(const char* path, struct stat* status) noexcept {
    ZT_FORWARD(lstat, "lstat", "lstat", path, path, status);
}
int lstat64(const char* path, struct stat64* status) noexcept {
    ZT_FORWARD(lstat64, "lstat64", "lstat", path, path, status);
}
int fstatat(int dir, const char* path, struct stat* status, int flags) noexcept {
    ZT_FORWARD_AT(fstatat, "fstatat", "fstatat", dir, path, dir, path, status, flags);
}
int fstatat64(int dir, const char* path, struct stat64* status, int flags) noexcept {
    ZT_FORWARD_AT(fstatat64, "fstatat64", "fstatat", dir, path, dir, path, status, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* status) noexcept {
    ZT_FORWARD_AT(statx, "statx", "statx", dir, path, dir, path, flags, mask, status);
}
int access(const char* path, int mode) noexcept {
    ZT_FORWARD(access, "access", "access", path, path, mode);
}
int faccessat(int dir, const char* path, int mode, int flags) noexcept {
    ZT_FORWARD_AT(faccessat, "faccessat", "faccessat", dir, path, dir, path, mode, flags);
}
ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
    ZT_FORWARD(readlink, "readlink", "readlink", path, path, buffer, size);
}
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t bufferSize) noexcept {
    ZT_FORWARD(__readlink_chk, "readlink", "readlink", path, path, buffer, size, bufferSize);
}
ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) noexcept {
    ZT_FORWARD_AT(readlinkat, "readlinkat", "readlinkat", dir, path, dir, path, buffer, size);
}
ssize_t __readlinkat_chk(int dir, const char* path, char* buffer, size_t size, size_t bufferSize) noexcept {
    ZT_FORWARD_AT(__readlinkat_chk, "readlinkat", "readlinkat", dir, path, dir, path, buffer, size,
                  bufferSize);
}
int mkdir(const char* path, mode_t mode) noexcept {
    ZT_FORWARD(mkdir, "mkdir", "mkdir", path, path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) noexcept {
    ZT_FORWARD_AT(mkdirat, "mkdirat", "mkdirat", dir, path, dir, path, mode);
}
int rename(const char* from, const char* to) noexcept {
    ZT_FORWARD(rename, "rename", "rename", from, from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    ZT_FORWARD_AT(renameat, "renameat", "renameat", fromDir, from, fromDir, from, toDir, to);
}
char* realpath(const char* path, char* resolved) noexcept {
    ZT_FORWARD(realpath, "realpath", "realpath", path, path, resolved);
}
char* __realpath_chk(const char* path, char* resolved, size_t resolvedSize) noexcept {
    ZT_FORWARD(__realpath_chk, "realpath", "realpath", path, path, resolved, resolvedSize);
}

} // extern "C"
#pragma GCC visibility pop
