#include "host/tools/cancel_watch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/win32/process_hooks.h"

namespace host {

namespace {

// Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT cancel a command; one that was ignored when the tool
// started (nohup, a background job) stays ignored. The handler only notes the first one and wakes the
// watcher with a byte down a pipe; the watcher passes the cancel on to the style at once, from a thread
// of its own (never from the handler), and ends any wait (WaitFor). A second signal is a hard stop: it
// ends the process at once, by that signal, once the handler has removed the temporary files made so
// far. The handlers are installed for the whole command and stay when the watch ends.
//
// The state, in six atomics: g_signals counts the signals; g_cancel says what a first one did, and
// g_lateSignal keeps one that came during a change; g_delaying and g_delayedSignal delay a hard stop.
//
//   g_cancel        a first signal                   a later signal   BeginCommit       EndCommit
//   0 (running)     -> the signal (cancelled)        -                -> kCommitting    -
//   > 0 (signal)    -                                hard stop        false             -
//   kCommitting     too late: kept in g_lateSignal   hard stop        -                 -> 0
//
//   TakeLateSignal, between two changes, makes a signal kept in g_lateSignal the cancel of what follows.
//
//   g_delaying      a hard stop
//   0               ends the process now
//   > 0             waits in g_delayedSignal; the last AllowHardStop then ends the process by it
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> g_signals{0};
constexpr int kCommitting = -1;
std::atomic<int> g_cancel{0};
std::atomic<int> g_lateSignal{0};
std::atomic<int> g_wakeFd{-1};
std::atomic<int> g_delaying{0};
std::atomic<int> g_delayedSignal{0};

// The temporary files to remove when a signal ends the process, each in a slot: claimed, then filled,
// then published, so the handler reads only a slot whose folder and name stand.
enum Slot : int { kFree, kClaimed, kLive };
struct TemporaryFile {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
// The outputs of a make, and the registry's replacement, with room to spare.
constexpr int kMaxTemporaries = 8;
TemporaryFile g_temporaries[kMaxTemporaries];

// The watch of the command under way, for the process's hooks.
std::atomic<CancelWatch*> g_watch{nullptr};

// Removes the temporary files and ends the process by sig's default action, at once: the signal is
// raised, then let in where it is blocked (as in its own handler). Async-signal-safe.
void EndBySignal(int sig) {
    for (TemporaryFile& temporary : g_temporaries) {
        if (temporary.state.load() == kLive) {
            ::unlinkat(temporary.folder, temporary.name, 0);
        }
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::raise(sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void WakeWatcher() {
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        const char byte = 'i';
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
}

extern "C" void OnCancelSignal(int sig) {
    const int savedErrno = errno;
    if (g_signals.fetch_add(1) == 0) {
        int none = 0;
        if (g_cancel.compare_exchange_strong(none, sig)) {
            WakeWatcher();
        } else if (none == kCommitting) {
            g_lateSignal.store(sig);
        }
    } else {
        g_delayedSignal.store(sig);
        if (g_delaying.load() == 0) {
            EndBySignal(sig);
        }
    }
    errno = savedErrno;
}

// The hooks every copy of the platform code in the process reports to, the style modules' included.
void MakingTemporary() {
    DelayHardStop();
}

int TemporaryMade(int folder, const char* name, bool made) {
    int token = -1;
    const size_t length = made ? std::strlen(name) : 0;
    for (int i = 0; made && token < 0 && i < kMaxTemporaries && length <= NAME_MAX; ++i) {
        int free = kFree;
        if (g_temporaries[i].state.compare_exchange_strong(free, kClaimed)) {
            g_temporaries[i].folder = folder;
            std::memcpy(g_temporaries[i].name, name, length + 1);
            g_temporaries[i].state.store(kLive);
            token = i;
        }
    }
    AllowHardStop();
    return token;
}

void TemporaryGone(int token) {
    if (token >= 0 && token < kMaxTemporaries) {
        g_temporaries[token].state.store(kFree);
    }
}

bool WaitForRegistryLock(const char* lockPath, int ms, int waitedMs) {
    const CancelWatch* watch = g_watch.load();
    if (watch == nullptr) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        return true;
    }
    return watch->WaitForLock(std::string("waiting for the registry lock ") + lockPath +
                                  ", which another program holds (Ctrl-C stops)",
                              ms, waitedMs);
}

bool BeginChange() {
    CancelWatch* watch = g_watch.load();
    return watch == nullptr || watch->BeginCommit();
}

void EndChange() {
    if (CancelWatch* watch = g_watch.load()) {
        watch->EndCommit();
    }
}

// Installs the handlers for the signals not ignored when the tool started, once. A broken pipe and a
// file grown past the limit on the size of files (ulimit -f) are errors that the call in question
// reports, never signals that end the tool: the save is not lost to a message pipe closed early.
void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = OnCancelSignal;
        sigemptyset(&action.sa_mask);
        for (const int sig : kCancelSignals) {
            sigaddset(&action.sa_mask, sig);
        }
        // Calls that block go on after the handler: a rename under way is not cut short.
        action.sa_flags = SA_RESTART;
        for (const int sig : kCancelSignals) {
            struct sigaction inherited {};
            if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
                ::sigaction(sig, &action, nullptr);
            }
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
        ::sigaction(SIGXFSZ, &ignore, nullptr);

        platform::ProcessHooks& hooks = platform::TheProcessHooks();
        hooks.makingTemporary = &MakingTemporary;
        hooks.temporaryMade = &TemporaryMade;
        hooks.temporaryGone = &TemporaryGone;
        hooks.waitForLock = &WaitForRegistryLock;
        hooks.beginChange = &BeginChange;
        hooks.endChange = &EndChange;
    });
}

// A first signal's key or name, for "... again to stop at once".
const char* Again(int sig) {
    switch (sig) {
    case SIGINT:
        return "Ctrl-C";
    case SIGQUIT:
        return "Ctrl-\\";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "the signal";
    }
}

} // namespace

void DelayHardStop() {
    g_delaying.fetch_add(1);
}

void AllowHardStop() {
    if (g_delaying.fetch_sub(1) == 1) {
        if (const int sig = g_delayedSignal.exchange(0); sig != 0) {
            EndBySignal(sig);
        }
    }
}

void EndByCancelSignal() {
    if (const int sig = g_cancel.load(); sig > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        EndBySignal(sig);
    }
}

CancelWatch::CancelWatch() {
    InstallHandlers();
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeFd.store(pipe_[1]);
    } else {
        pipe_[0] = pipe_[1] = -1;
    }
    if (::pipe2(cancelled_, O_CLOEXEC | O_NONBLOCK) != 0) {
        cancelled_[0] = cancelled_[1] = -1;
    }
    thread_ = std::thread([this] { Run(); });
    g_watch.store(this);
}

CancelWatch::~CancelWatch() {
    g_watch.store(nullptr);
    stop_.store(true);
    Wake();
    thread_.join();
    g_wakeFd.store(-1);
    for (int fd : {pipe_[0], pipe_[1], cancelled_[0], cancelled_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CancelWatch::Forward(const ComPtr<IZTStyle>& style) {
    std::lock_guard<std::mutex> lock(mutex_);
    style_ = style;
    if (announced_ && style_) {
        style_->CancelConstruction();
    }
}

bool CancelWatch::Cancelled() const {
    return g_cancel.load() > 0;
}

int CancelWatch::Exit(HRESULT hr) {
    const int sig = g_cancel.load();
    if (sig > 0) {
        PassOn();
    }
    std::fprintf(stderr, hr == S_FALSE ? "error: cancelled (S_FALSE)\n" : "error: cancelled\n");
    return sig > 0 ? 128 + sig : kExitCancelled;
}

bool CancelWatch::BeginCommit() {
    int none = 0;
    return g_cancel.compare_exchange_strong(none, kCommitting);
}

void CancelWatch::EndCommit() {
    int committing = kCommitting;
    g_cancel.compare_exchange_strong(committing, 0);
}

void CancelWatch::TakeLateSignal() {
    if (const int sig = g_lateSignal.exchange(0); sig != 0) {
        int none = 0;
        if (g_cancel.compare_exchange_strong(none, sig)) {
            Wake();
        }
    }
}

CancelWatch::Wait CancelWatch::WaitFor(int fd, short events, int timeoutMs) const {
    for (;;) {
        if (Cancelled()) {
            return Wait::Cancelled;
        }
        pollfd fds[2] = {{cancelled_[0], POLLIN, 0}, {fd, events, 0}};
        // Without its pipe the cancel is looked for every tenth of a second.
        const int step = cancelled_[0] >= 0 ? timeoutMs : timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
        const int n = ::poll(fds, 2, step);
        if ((n < 0 && errno != EINTR) || (n > 0 && fds[1].revents != 0)) {
            return Wait::Ready; // on a failure the call that follows says what is wrong
        }
        if (n == 0 && timeoutMs >= 0) {
            return Cancelled() ? Wait::Cancelled : Wait::TimedOut;
        }
    }
}

bool CancelWatch::WaitForLock(const std::string& saying, int ms, int waitedMs) const {
    constexpr int kSayAfterMs = 1000;
    if (waitedMs < kSayAfterMs && waitedMs + ms >= kSayAfterMs) {
        std::fprintf(stderr, "%s\n", saying.c_str());
    }
    return WaitFor(-1, 0, ms) != Wait::Cancelled;
}

void CancelWatch::Wake() {
    const char byte = 's';
    if (pipe_[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(pipe_[1], &byte, 1);
    }
}

void CancelWatch::Run() {
    while (!stop_.load()) {
        pollfd wake{pipe_[0], POLLIN, 0};
        // Without a pipe the watcher looks every tenth of a second instead.
        if (::poll(&wake, pipe_[0] >= 0 ? 1 : 0, pipe_[0] >= 0 ? -1 : 100) > 0) {
            char bytes[64];
            while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (!stop_.load() && Cancelled()) {
            PassOn();
        }
    }
}

void CancelWatch::PassOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (announced_) {
        return;
    }
    announced_ = true;
    std::fprintf(stderr, "\ncancelling... (%s again to stop at once)\n", Again(g_cancel.load()));
    if (cancelled_[1] >= 0) {
        const char byte = 'c';
        [[maybe_unused]] const ssize_t ignored = ::write(cancelled_[1], &byte, 1);
    }
    if (style_) {
        style_->CancelConstruction();
    }
}

} // namespace host
