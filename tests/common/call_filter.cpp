// Runs a command under a filter of its system calls, as a container's seccomp profile runs it: each call
// named fails with the error given, without being made (older profiles answer faccessat2 with EPERM or
// ENOSYS, some refuse clone3 or setgroups), and every other call is made as usual.
//   zt_call_filter CALL=ERROR[,CALL=ERROR...] -- COMMAND [ARG...]
// CALL is a system call's name (faccessat2, faccessat, access, setgroups, setfsuid, setfsgid, clone,
// clone3, fork, vfork, open, openat, openat2, statx, newfstatat); ERROR an error's name (EPERM, ENOSYS,
// EACCES, ...) or number (1 .. 4095). The filter holds for the command and everything it starts, and
// takes set-user-ID programs' privileges away (no_new_privs), as a container's does. The program becomes
// the command, so its exit status (or the signal that ends it) is the command's; 127 or 126 when the
// command is not found or cannot be run, 125 with the reason on standard error when no filter can be
// installed here, 2 for a wrong command line.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/command_environment.h"

namespace {

using namespace command_environment;

struct Call {
    const char* name;
    long number;
};

// The calls a test makes fail; the architecture decides which exist (aarch64 has no access, open or fork).
constexpr Call kCalls[] = {
#ifdef __NR_access
    {"access", __NR_access},
#endif
    {"faccessat", __NR_faccessat}, {"faccessat2", __NR_faccessat2},
    {"setgroups", __NR_setgroups}, {"setfsuid", __NR_setfsuid},
    {"setfsgid", __NR_setfsgid},   {"clone", __NR_clone},
    {"clone3", __NR_clone3},
#ifdef __NR_fork
    {"fork", __NR_fork},
#endif
#ifdef __NR_vfork
    {"vfork", __NR_vfork},
#endif
#ifdef __NR_open
    {"open", __NR_open},
#endif
    {"openat", __NR_openat},       {"openat2", __NR_openat2},
    {"statx", __NR_statx},         {"newfstatat", __NR_newfstatat},
};

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

// The largest error a call can answer (errno values above it read as results).
constexpr unsigned long long kMaxError = 4095;
constexpr size_t kMaxRules = 64;

struct Rule {
    long call;
    uint32_t error;
};

bool ParseError(const std::string& text, uint32_t& error) {
    unsigned long long number = 0;
    if (ParseNumber(text.c_str(), 1, kMaxError, number)) {
        error = static_cast<uint32_t>(number);
        return true;
    }
    // The C library knows every error's name; the two common spellings it answers with another name:
    if (text == "EWOULDBLOCK" || text == "ENOTSUP") {
        error = text == "EWOULDBLOCK" ? EWOULDBLOCK : ENOTSUP;
        return true;
    }
    for (uint32_t e = 1; e <= kMaxError; ++e) {
        const char* name = ::strerrorname_np(static_cast<int>(e));
        if (name != nullptr && text == name) {
            error = e;
            return true;
        }
    }
    return false;
}

// "CALL=ERROR,..." into rules; a message for what is wrong, else "".
std::string ParseRules(const std::string& text, std::vector<Rule>& rules) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string rule = text.substr(start, comma - start);
        const size_t equals = rule.find('=');
        if (equals == std::string::npos) {
            return "'" + rule + "' is not CALL=ERROR";
        }
        const std::string name = rule.substr(0, equals);
        const Call* call = nullptr;
        for (const Call& known : kCalls) {
            if (name == known.name) {
                call = &known;
            }
        }
        if (call == nullptr) {
            return "'" + name + "' is not a call this program knows";
        }
        uint32_t error = 0;
        if (!ParseError(rule.substr(equals + 1), error)) {
            return "'" + rule.substr(equals + 1) + "' is not an error's name or number (1 .. 4095)";
        }
        for (const Rule& made : rules) {
            if (made.call == call->number) {
                return "'" + name + "' is named twice";
            }
        }
        if (rules.size() == kMaxRules) {
            return "more than " + std::to_string(kMaxRules) + " calls";
        }
        rules.push_back({call->number, error});
        start = comma + 1;
    }
    return "";
}

// The filter: calls of another architecture than this program's pass (their numbers mean other calls),
// each call named answers its error, every other call is made.
std::string Install(const std::vector<Rule>& rules) {
    if (kArch == 0) {
        return "no filter is written for this architecture";
    }
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const Rule& rule : rules) {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(rule.call), 0, 1));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | rule.error));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("no_new_privs cannot be set: ") + std::strerror(errno);
    }
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        return std::string("the system refuses a filter of the calls: ") + std::strerror(errno);
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const int dashes = Dashes(argc, argv);
    std::vector<Rule> rules;
    const std::string wrong =
        dashes != 2 ? "one list of rules, then --, then the command" : ParseRules(argv[1], rules);
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\nusage: %s CALL=ERROR[,CALL=ERROR...] -- COMMAND [ARG...]\n", argv[0],
                     wrong.c_str(), argv[0]);
        return kUsage;
    }
    const std::string refused = Install(rules);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], refused.c_str());
        return kCannotBeMade;
    }
    Exec(argv[0], argv + dashes + 1);
}
