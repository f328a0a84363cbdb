// How the zelto tool is cancelled: the signals that cancel a command, the watch that passes a cancel on to
// the style and ends every wait, the temporary files a signal that ends the process removes first, and
// the end of a cancelled command by its signal.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "api/style_interfaces.h"
#include "platform/com/com_ptr.h"

namespace host {

// The status of a command the style cancelled by itself, with no signal: that of Ctrl-C.
inline constexpr int kExitCancelled = 130;

// A hard stop (a second signal) waits from DelayHardStop until AllowHardStop, which then ends the process
// by it: a set of files being renamed into place is all renamed.
void DelayHardStop();
void AllowHardStop();

// After a command that a signal cancelled: ends the process by that signal, as it would have ended
// without the tool's handler, so that a shell sees it (a loop stops). Returns when no signal cancelled.
void EndByCancelSignal();

// What stops a wait, for the message that says the tool waits: " (Ctrl-C stops)" when Ctrl-C cancels,
// else the signals that do (" (SIGTERM or SIGHUP stops)" in a background job, which ignores SIGINT and
// SIGQUIT), and "" when none does (all were ignored when the tool started). With the space before it,
// so that it ends a message as it stands.
std::string StopHint();

// What a command meets when it may start no thread (a limit on the number of tasks, a full process
// table): the system's error number.
struct NoThread {
    int error;
};

// Installs the cancel handlers, the pipes they wake the watcher through and the process's hooks, once,
// for the life of the process (they stay when the watch ends), and watches for a cancel from a thread of
// its own, which must start (NoThread is thrown when it cannot). One watch at a time.
class CancelWatch {
public:
    CancelWatch();
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // The style to pass a cancel request on to, held until the watch ends; a signal that came before
    // reaches it now.
    void Forward(const ComPtr<IZTStyle>& style);
    // True once a signal cancelled the command.
    bool Cancelled() const;

    // Ends the command as cancelled: says that it is cancelling (first, whichever thread is quicker),
    // then that it was cancelled; the status is 128 + the signal's number.
    int Exit(HRESULT hr = S_OK);

    // Marks the start of a change that is put in place (the renames of a save, the replacement of the
    // registry), after which a first signal is too late for it (the watcher says at once that the change
    // is being finished): false when a signal came first. EndCommit ends it; TakeLateSignal, before the
    // next change, makes a signal that came meanwhile the cancel of what follows (a command whose last
    // change is done ends as it would have).
    bool BeginCommit();
    void EndCommit();
    void TakeLateSignal();

    enum class Wait { Ready, Cancelled, TimedOut };
    // Waits until fd is ready for events, or for timeoutMs (-1: no limit; fd < 0: waits only for the
    // time), unless a cancel comes first. A signal restarts the calls that block, and it may reach any
    // thread: a blocking call that must end at a cancel waits here first instead.
    Wait WaitFor(int fd, short events, int timeoutMs) const;

    // Waits ms milliseconds for a lock another program holds, having waited waitedMs: says `saying` once
    // the wait has lasted a second, and answers false at a cancel.
    bool WaitForLock(const std::string& saying, int ms, int waitedMs) const;

private:
    void Run();
    void PassOn();

    std::atomic<bool> stop_{false};
    ComPtr<IZTStyle> style_; // under the lock of what the tool says
    std::thread thread_;
};

} // namespace host
