#include "construction/construction_progress.h"

namespace {

// One record and one lock per module: every module links its own copy of this library.
std::mutex g_progressMutex;
ConstructionProgress g_progress;

} // namespace

void ConstructionProgress::Set(int value, int newTotal) {
    progress = progress < value ? value + 1 : value;
    total = newTotal;
}

void ConstructionProgress::ThrowCancel() {
    cancelRequested = false;
    throw CancelException("Cancel request");
}

ProgressLock::ProgressLock() : lock_(g_progressMutex), record_(&g_progress) {}

void ReportProgress(int value, int total) {
    ProgressLock lock;
    lock->Set(value, total);
    if (lock->cancelRequested) {
        lock->ThrowCancel();
    }
}

void SetProgress(int value, int total) {
    ProgressLock lock;
    lock->Set(value, total);
}

void ThrowIfCancelled() {
    ProgressLock lock;
    if (lock->cancelRequested) {
        lock->ThrowCancel();
    }
}
