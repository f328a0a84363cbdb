// The channel between a running construction, the host thread that cancels it and the timer that shows
// its progress: one progress record per module behind one lock.
#pragma once

#include <mutex>
#include <stdexcept>

// Thrown at the next progress report after a cancel request; the construction answers S_FALSE.
class CancelException : public std::logic_error {
public:
    explicit CancelException(const char* message) : std::logic_error(message) {}
};

struct ConstructionProgress {
    int progress = 0;
    int total = 100;
    bool cancelRequested = false;

    // A rising report stores one more than it says, so the host never sees the same step twice;
    // anything else stores the value itself. Call under the lock.
    void Set(int value, int newTotal);
    // Clears the request and throws CancelException("Cancel request"). Call under the lock.
    [[noreturn]] void ThrowCancel();
};

// Holds the module's lock for its lifetime and gives access to the record.
class ProgressLock {
public:
    ProgressLock();
    ProgressLock(const ProgressLock&) = delete;
    ProgressLock& operator=(const ProgressLock&) = delete;

    ConstructionProgress& Record() { return *record_; }
    ConstructionProgress* operator->() { return record_; }

private:
    std::lock_guard<std::mutex> lock_;
    ConstructionProgress* record_;
};

// Stores a report, then throws CancelException when a cancel request is pending.
void ReportProgress(int value, int total);
// Stores a report only.
void SetProgress(int value, int total);
// Throws CancelException when a cancel request is pending; the progress stays as it is.
void ThrowIfCancelled();
