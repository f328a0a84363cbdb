// How the zelto tool is cancelled: the signals that cancel a command, the watch that passes a cancel on to
// the style and ends every wait, the temporary files a signal that ends the process removes first, and
// the end of a cancelled command by its signal.
#pragma once

#include <atomic>
#include <mutex>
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

// Installs the cancel handlers and the process's hooks for the whole command (they stay when the watch
// ends) and watches for a cancel from a thread of its own. One watch at a time.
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
    // registry), after which a first signal is too late for it: false when a signal came first.
    // EndCommit ends it; TakeLateSignal, before the next change, makes a signal that came meanwhile the
    // cancel of what follows (a command whose last change is done ends as it would have).
    bool BeginCommit();
    void EndCommit();
    void TakeLateSignal();

    enum class Wait { Ready, Cancelled, TimedOut };
    // Waits until fd is ready for events, or at most timeoutMs (-1: no limit; fd < 0: waits only for the
    // time), unless a cancel comes first. A signal restarts the calls that block, and it may reach any
    // thread: a blocking call that must end at a cancel waits here first instead.
    Wait WaitFor(int fd, short events, int timeoutMs) const;

    // Waits ms milliseconds for a lock another program holds, having waited waitedMs: says `saying` once
    // the wait has lasted a second, and answers false at a cancel.
    bool WaitForLock(const std::string& saying, int ms, int waitedMs) const;

private:
    void Wake();
    void Run();
    void PassOn();

    int pipe_[2] = {-1, -1};
    // Readable once the cancel is passed on, and for good: what waits for an output also waits on it.
    int cancelled_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    ComPtr<IZTStyle> style_;
    bool announced_ = false;
    std::thread thread_;
};

} // namespace host
