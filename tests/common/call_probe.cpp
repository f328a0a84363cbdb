// Makes one call and says how it went, for the tests of the programs that put a command into an
// environment (user_fuse.cpp, call_filter.cpp, task_limit.cpp), with the system call itself where the C
// library might make another one in its place.
//   zt_call_probe [--as UID:GID] CALL [ARG...]
//   faccessat2 PATH MODE, faccessat PATH MODE   MODE: f, or some of r, w, x
//   lstat PATH                                  the type, the permission bits, the owner, the links
//   readlink PATH                               the target
//   fork, thread                                a process or a thread that ends at once
//   descriptors                                 the descriptors open
// It prints one line: "ok", what was asked, or the error's name (EIO). With --as it first becomes that
// user, with no other group. Exit status 0 when the call was made, whatever it answered; 1 when the user
// cannot be become, 2 for a wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ErrorName(int error) {
    const char* name = ::strerrorname_np(error);
    return name != nullptr ? name : std::to_string(error);
}

// The result of a call that answers -1 and errno.
std::string Result(long answer) {
    return answer == 0 ? "ok" : ErrorName(errno);
}

bool ParseMode(const std::string& text, int& mode) {
    mode = 0;
    if (text == "f") {
        return true;
    }
    for (const char c : text) {
        mode |= c == 'r' ? R_OK : c == 'w' ? W_OK : c == 'x' ? X_OK : -1;
    }
    return !text.empty() && mode > 0;
}

std::string Lstat(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        return ErrorName(errno);
    }
    const char* type = S_ISLNK(st.st_mode)   ? "link"
                       : S_ISDIR(st.st_mode) ? "folder"
                       : S_ISREG(st.st_mode) ? "file"
                                             : "other";
    char line[128];
    std::snprintf(line, sizeof line, "%s %03o uid=%u gid=%u nlink=%lu", type, st.st_mode & 07777, st.st_uid,
                  st.st_gid, static_cast<unsigned long>(st.st_nlink));
    return line;
}

std::string Readlink(const char* path) {
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target);
    return n < 0 ? ErrorName(errno) : std::string(target, static_cast<size_t>(n));
}

std::string Fork() {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return ErrorName(errno);
    }
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return "ok";
}

std::string Thread() {
    pthread_t thread;
    const int error = ::pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (error != 0) {
        return ErrorName(error);
    }
    ::pthread_join(thread, nullptr);
    return "ok";
}

std::string Descriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return ErrorName(errno);
    }
    std::string list;
    for (dirent* entry; (entry = ::readdir(dir)) != nullptr;) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) {
            list += (list.empty() ? "" : " ") + std::string(entry->d_name);
        }
    }
    ::closedir(dir);
    return list;
}

// The line to print, or "" for a wrong command line.
std::string Probe(int argc, char** argv) {
    const std::string call = argc > 0 ? argv[0] : "";
    int mode = 0;
    if ((call == "faccessat2" || call == "faccessat") && argc == 3 && ParseMode(argv[2], mode)) {
        return Result(call == "faccessat2" ? ::syscall(SYS_faccessat2, AT_FDCWD, argv[1], mode, 0)
                                           : ::syscall(SYS_faccessat, AT_FDCWD, argv[1], mode));
    }
    if (call == "lstat" && argc == 2) {
        return Lstat(argv[1]);
    }
    if (call == "readlink" && argc == 2) {
        return Readlink(argv[1]);
    }
    if (argc == 1) {
        return call == "fork"          ? Fork()
               : call == "thread"      ? Thread()
               : call == "descriptors" ? Descriptors()
                                       : "";
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--as") == 0) {
        unsigned uid = 0;
        unsigned gid = 0;
        char end = 0;
        if (std::sscanf(argv[2], "%u:%u%c", &uid, &gid, &end) != 2) {
            std::fprintf(stderr, "%s: --as UID:GID\n", argv[0]);
            return 2;
        }
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            std::fprintf(stderr, "%s: cannot become %s: %s\n", argv[0], argv[2], std::strerror(errno));
            return 1;
        }
        first = 3;
    }
    const std::string line = Probe(argc - first, argv + first);
    if (line.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--as UID:GID] faccessat2|faccessat PATH MODE | lstat PATH | readlink PATH "
                     "| fork | thread | descriptors\n",
                     argv[0]);
        return 2;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // No exit handlers: a sanitized probe's leak check would need a task more than a limit may allow, and
    // ptrace, which a user it became may not have.
    ::_exit(0);
}
