#include "host/tools/cancel_watch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/win32/process_hooks.h"

namespace host {

namespace {

// Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT cancel a command; one that was ignored when the tool
// started (nohup, a background job) stays ignored. The handler only notes the first one and wakes the
// watcher with a byte down a pipe; the watcher passes the cancel on to the style at once, from a thread
// of its own (never from the handler), and ends any wait (WaitFor). A second signal is a hard stop: it
// ends the process at once, by that signal, once the handler has removed the temporary files made so
// far. The handlers and the pipes are made once, for the life of the process: a pipe the handler may be
// about to write to is never closed, so its number never comes to name another file.
//
// The state, in six atomics: g_signals counts the signals; g_cancel says what a first one did, and
// g_lateSignal keeps one that came during a change; g_delaying and g_delayedSignal delay a hard stop.
//
//   g_cancel        a first signal                   a later signal   BeginCommit       EndCommit
//   0 (running)     -> the signal (cancelled)        -                -> kCommitting    -
//   > 0 (signal)    -                                hard stop        false             -
//   kCommitting     too late: kept in g_lateSignal   hard stop        -                 -> 0
//
//   A signal kept in g_lateSignal wakes the watcher too, which says that the change is being finished.
//   TakeLateSignal, between two changes, makes it the cancel of what follows.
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

// The pipe the handler wakes the watcher through, and the one that is readable once the cancel is passed
// on, and for good (what waits for an output waits on it too); -1 where one could not be made, and the
// watcher then looks every tenth of a second instead.
int g_wakePipe[2] = {-1, -1};
int g_cancelledPipe[2] = {-1, -1};

// What the tool says of a cancel, each once, and the style a cancel goes to, under one lock: the main
// thread and the watcher may both come to say it.
std::mutex g_saying;
bool g_cancelSaid = false;
bool g_lateSaid = false;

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
            WakeWatcher();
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
                                  ", which another program holds" + StopHint(),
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

// Makes the pipes and installs the handlers for the signals not ignored when the tool started, once. A
// broken pipe and a file grown past the limit on the size of files (ulimit -f) are errors that the call
// in question reports, never signals that end the tool: the save is not lost to a message pipe closed
// early.
void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int* ends : {g_wakePipe, g_cancelledPipe}) {
            if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
                ends[0] = ends[1] = -1;
            }
        }
        g_wakeFd.store(g_wakePipe[1]);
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

// A signal's key or name, for "... again to stop at once" and for what stops a wait.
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

// Says, once, that a first signal came too late for the change under way. Under g_saying.
void SayLateSignal() {
    if (const int sig = g_lateSignal.load(); sig != 0 && !g_lateSaid) {
        g_lateSaid = true;
        std::fprintf(stderr, "\nfinishing the change under way... (%s again to stop at once)\n", Again(sig));
    }
}

// Writes a byte into a pipe that may not be there.
void Poke(int fd, char byte) {
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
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

std::string StopHint() {
    std::vector<std::string> names;
    for (const int sig : kCancelSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != OnCancelSignal) {
            continue;
        }
        // Ctrl-C is what a user at the terminal presses; the others matter only without it.
        if (sig == SIGINT) {
            return " (Ctrl-C stops)";
        }
        names.emplace_back(Again(sig));
    }
    std::string hint;
    for (size_t i = 0; i < names.size(); ++i) {
        hint += (i == 0 ? " (" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return names.empty() ? hint : hint + " stops)";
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
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        throw NoThread{e.code().value()};
    }
    g_watch.store(this);
}

CancelWatch::~CancelWatch() {
    g_watch.store(nullptr);
    stop_.store(true);
    Poke(g_wakePipe[1], 's');
    thread_.join();
}

void CancelWatch::Forward(const ComPtr<IZTStyle>& style) {
    std::lock_guard<std::mutex> lock(g_saying);
    style_ = style;
    if (g_cancelSaid && style_) {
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
    // The late signal stays noted (the watcher says it, once); a cancel is made of it once.
    if (const int sig = g_lateSignal.load(); sig != 0) {
        int none = 0;
        if (g_cancel.compare_exchange_strong(none, sig)) {
            Poke(g_wakePipe[1], 's');
        }
    }
}

CancelWatch::Wait CancelWatch::WaitFor(int fd, short events, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (Cancelled()) {
            return Wait::Cancelled;
        }
        // What is left of the time asked for, -1 for no limit; a signal may have cut a poll short.
        int left = -1;
        if (timeoutMs >= 0) {
            const int64_t rest =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = static_cast<int>(std::clamp<int64_t>(rest, 0, timeoutMs));
        }
        pollfd fds[2] = {{g_cancelledPipe[0], POLLIN, 0}, {fd, events, 0}};
        // Without its pipe the cancel is looked for every tenth of a second, until the deadline.
        const int step = g_cancelledPipe[0] >= 0 ? left : left < 0 ? 100 : std::min(left, 100);
        const int n = ::poll(fds, 2, step);
        if ((n < 0 && errno != EINTR) || (n > 0 && fds[1].revents != 0)) {
            return Wait::Ready; // on a failure the call that follows says what is wrong
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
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

void CancelWatch::Run() {
    const int wake = g_wakePipe[0];
    for (;;) {
        pollfd ready{wake, POLLIN, 0};
        // Without a pipe the watcher looks every tenth of a second instead. Bytes left by a signal between
        // two watches only wake it once more.
        if (::poll(&ready, wake >= 0 ? 1 : 0, wake >= 0 ? -1 : 100) > 0) {
            char bytes[64];
            while (::read(wake, bytes, sizeof bytes) > 0) {
            }
        }
        {
            // Said also as the watch ends, so a command that ends at once still says it.
            std::lock_guard<std::mutex> lock(g_saying);
            SayLateSignal();
        }
        if (stop_.load()) {
            return;
        }
        if (Cancelled()) {
            PassOn();
        }
    }
}

void CancelWatch::PassOn() {
    std::lock_guard<std::mutex> lock(g_saying);
    if (g_cancelSaid) {
        return;
    }
    g_cancelSaid = true;
    // A late signal that is now the cancel was said first, whichever thread comes here first: the change
    // it came during is over by now.
    SayLateSignal();
    std::fprintf(stderr, "\ncancelling... (%s again to stop at once)\n", Again(g_cancel.load()));
    Poke(g_cancelledPipe[1], 'c');
    if (style_) {
        style_->CancelConstruction();
    }
}

} // namespace host
