#include "platform/win32/mm_timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr UINT kMaxDelayMs = 1000000;

struct Timer {
    UINT id = 0;
    std::chrono::milliseconds delay{0};
    bool periodic = false;
    LPTIMECALLBACK callback = nullptr;
    uintptr_t user = 0;

    std::mutex mutex;
    std::condition_variable wake;
    bool killed = false;
    std::thread thread;
};

// Runs the timer until it is killed; true when a one-shot timer ended by firing.
bool Run(const std::shared_ptr<Timer>& timer) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(timer->mutex);
    Clock::time_point due = Clock::now() + timer->delay;
    for (;;) {
        if (timer->wake.wait_until(lock, due, [&] { return timer->killed; })) {
            return false;
        }
        lock.unlock();
        timer->callback(timer->id, 0, timer->user, 0, 0);
        lock.lock();
        if (timer->killed) {
            return false;
        }
        if (!timer->periodic) {
            return true;
        }
        // Keep the period without drifting, but after a callback that overran it, do not fire a burst.
        due = std::max(due + timer->delay, Clock::now());
    }
}

void ThreadMain(const std::shared_ptr<Timer>& timer);

class TimerTable {
public:
    ~TimerTable() {
        // Timers still running when the process ends are stopped here, so no thread outlives the table.
        std::map<UINT, std::shared_ptr<Timer>> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(timers_);
        }
        for (auto& entry : left) {
            Stop(*entry.second);
        }
    }

    UINT Start(const std::shared_ptr<Timer>& timer) {
        std::lock_guard lock(mutex_);
        do {
            timer->id = nextId_++;
        } while (timer->id == 0 || timers_.count(timer->id) != 0);
        try {
            timer->thread = std::thread(ThreadMain, timer);
        } catch (const std::system_error&) {
            return 0;
        }
        timers_[timer->id] = timer;
        return timer->id;
    }

    std::shared_ptr<Timer> Remove(UINT id) {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return nullptr;
        }
        std::shared_ptr<Timer> timer = std::move(it->second);
        timers_.erase(it);
        return timer;
    }

    static void Stop(Timer& timer) {
        {
            std::lock_guard lock(timer.mutex);
            timer.killed = true;
        }
        timer.wake.notify_all();
        if (timer.thread.get_id() == std::this_thread::get_id()) {
            // Killed from its own callback: the loop sees the flag once the callback returns, and the
            // thread's own reference keeps the timer alive until then.
            timer.thread.detach();
        } else {
            timer.thread.join();
        }
    }

private:
    std::mutex mutex_;
    std::map<UINT, std::shared_ptr<Timer>> timers_;
    UINT nextId_ = 1;
};

TimerTable& Table() {
    static TimerTable table;
    return table;
}

void ThreadMain(const std::shared_ptr<Timer>& timer) {
    if (Run(timer)) {
        // A one-shot timer that has fired is gone, as on Windows: its id no longer names a timer.
        if (std::shared_ptr<Timer> self = Table().Remove(timer->id)) {
            self->thread.detach();
        }
    }
}

} // namespace

UINT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK cb, uintptr_t user, UINT flags) {
    if (delayMs < 1 || delayMs > kMaxDelayMs || cb == nullptr ||
        (flags & ~(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS)) != 0) {
        return 0;
    }
    auto timer = std::make_shared<Timer>();
    timer->delay = std::chrono::milliseconds(delayMs);
    timer->periodic = (flags & TIME_PERIODIC) != 0;
    timer->callback = cb;
    timer->user = user;
    return Table().Start(timer);
}

UINT timeKillEvent(UINT id) {
    std::shared_ptr<Timer> timer = Table().Remove(id);
    if (timer == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    TimerTable::Stop(*timer);
    return TIMERR_NOERROR;
}
