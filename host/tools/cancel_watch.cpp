#include "host/tools/cancel_watch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/win32/replace_file.h"

namespace host {

namespace {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP cancel a command. The handler only notes the first one and wakes
// the watcher with a byte down a pipe; the watcher passes the cancel on to the style at once, from a
// thread of its own (never from the handler), and ends any wait for an output (WaitFor). A second signal
// is a hard stop: it ends the process at once, by that signal, once the handler has removed the
// temporary files made so far. The handlers are installed for the whole command and stay when the watch
// ends.
//
// The state, in four atomics: g_signals counts the signals; g_cancel says what a first one did;
// g_delaying and g_delayedSignal delay a hard stop.
//
//   g_cancel        a first signal                 a later signal      BeginCommit
//   0 (running)     -> the signal (cancelled)      -                   -> kCommitting (true)
//   > 0 (signal)    -                              hard stop           false
//   kCommitting     too late: changes nothing      hard stop           -
//
//   g_delaying      a hard stop
//   false           ends the process now
//   true            waits in g_delayedSignal; AllowHardStop then ends the process by it
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signals{0};
constexpr int kCommitting = -1;
std::atomic<int> g_cancel{0};
std::atomic<int> g_wakeFd{-1};
std::atomic<bool> g_delaying{false};
std::atomic<int> g_delayedSignal{0};

// The temporary files to remove when a signal ends the process, one for each output: a slot is filled,
// then published, and never changed afterwards, so the handler may read it at any moment.
struct TemporaryFile {
    int folder = -1;
    char name[NAME_MAX + 1] = {};
    std::atomic<bool> live{false};
};
TemporaryFile g_temporaries[kMaxOutputs];

// Removes the temporary files and ends the process by sig's default action. Async-signal-safe: from a
// handler, the signal (blocked there) ends the process as the handler returns.
void EndBySignal(int sig) {
    for (TemporaryFile& temporary : g_temporaries) {
        if (temporary.live.load()) {
            ::unlinkat(temporary.folder, temporary.name, 0);
        }
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

extern "C" void OnCancelSignal(int sig) {
    const int savedErrno = errno;
    if (g_signals.fetch_add(1) == 0) {
        int none = 0;
        // Once the renames have begun it is too late to cancel.
        if (g_cancel.compare_exchange_strong(none, sig)) {
            const int fd = g_wakeFd.load();
            if (fd >= 0) {
                const char byte = 'i';
                [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
            }
        }
    } else {
        g_delayedSignal.store(sig);
        if (!g_delaying.load()) {
            EndBySignal(sig);
        }
    }
    errno = savedErrno;
}

} // namespace

void DelayHardStop() {
    g_delaying.store(true);
}

void AllowHardStop() {
    g_delaying.store(false);
    if (const int sig = g_delayedSignal.exchange(0); sig != 0) {
        EndBySignal(sig);
    }
}

void RegisterTemporary(size_t i, const std::string& path) {
    const std::string name = platform::LastNameOf(path);
    if (i >= kMaxOutputs || g_temporaries[i].folder >= 0 || name.size() > NAME_MAX) {
        return;
    }
    TemporaryFile& temporary = g_temporaries[i];
    temporary.folder = ::open(platform::FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::memcpy(temporary.name, name.c_str(), name.size() + 1);
    temporary.live.store(temporary.folder >= 0);
}

void ForgetTemporary(size_t i) {
    if (i < kMaxOutputs) {
        g_temporaries[i].live.store(false);
    }
}

CancelWatch::CancelWatch() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeFd.store(pipe_[1]);
    } else {
        pipe_[0] = pipe_[1] = -1;
    }
    if (::pipe2(cancelled_, O_CLOEXEC | O_NONBLOCK) != 0) {
        cancelled_[0] = cancelled_[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : kCancelSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    // Calls that block go on after the handler: a rename under way is not cut short.
    action.sa_flags = SA_RESTART;
    for (const int sig : kCancelSignals) {
        ::sigaction(sig, &action, nullptr);
    }
    thread_ = std::thread([this] { Run(); });
}

CancelWatch::~CancelWatch() {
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

bool CancelWatch::BeginCommit() const {
    int none = 0;
    return g_cancel.compare_exchange_strong(none, kCommitting);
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
        if (Cancelled()) {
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
    std::fputs("\ncancelling... (Ctrl-C again to stop at once)\n", stderr);
    if (cancelled_[1] >= 0) {
        const char byte = 'c';
        [[maybe_unused]] const ssize_t ignored = ::write(cancelled_[1], &byte, 1);
    }
    if (style_) {
        style_->CancelConstruction();
    }
}

} // namespace host
