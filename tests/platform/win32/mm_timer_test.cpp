/*
 * Tests timeSetEvent and timeKillEvent. The cases cover periodic and one-shot firing, a
 * synchronous kill that waits for a running callback, a kill that does not wait out the period, a
 * callback that kills its own timer, timers that run independently, and refused ids and arguments.
 * Callbacks get test-owned state through the user argument and report back under a mutex and
 * condition variable, or through atomics. The test thread waits on that state with a long limit
 * rather than betting on fixed delays, and sleeps only to check that nothing more happens.
 */
#include "platform/win32/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What a timer's callbacks did, for the test thread to wait on.
struct Record {
    // Guards every field below; callbacks run on a timer thread while the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    UINT lastId = 0;
    // The last-argument fields start at 99, so a callback that passes zeros is told apart from one
    // that never ran.
    UINT lastMsg = 99;
    uintptr_t lastDw1 = 99;
    uintptr_t lastDw2 = 99;

    // Generous: the machine may be busy; only a hang should fail this.
    bool WaitForCalls(int n) {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups; the result is false only if fewer than n calls
        // arrived within 20 seconds.
        return changed.wait_for(lock, 20s, [&] { return calls >= n; });
    }
    int Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The record behind user must outlive every callback of the timer; notifying while the lock is
// held wakes WaitForCalls with the new count.
void Count(UINT id, UINT msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
    auto* record = reinterpret_cast<Record*>(user);
    std::lock_guard lock(record->mutex);
    ++record->calls;
    record->lastId = id;
    record->lastMsg = msg;
    record->lastDw1 = dw1;
    record->lastDw2 = dw2;
    record->changed.notify_all();
}

TEST(MmTimer, PeriodicTimerFiresRepeatedlyUntilKilled) {
    Record record;
    UINT id = timeSetEvent(10, 5, Count, reinterpret_cast<uintptr_t>(&record),
                           TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(0u, id);
    ASSERT_TRUE(record.WaitForCalls(3));
    ASSERT_EQ(TIMERR_NOERROR, timeKillEvent(id));
    // Counted after the synchronous kill returns, so any later increase would mean a call after
    // the kill.
    int calls = record.Calls();
    {
        std::lock_guard lock(record.mutex);
        EXPECT_EQ(id, record.lastId);
        // The callback is expected to get 0 for the message and both extra arguments.
        EXPECT_EQ(0u, record.lastMsg);
        EXPECT_EQ(0u, record.lastDw1);
        EXPECT_EQ(0u, record.lastDw2);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, record.Calls());
}

TEST(MmTimer, OneShotTimerFiresOnce) {
    Record record;
    UINT id = timeSetEvent(5, 0, Count, reinterpret_cast<uintptr_t>(&record), TIME_ONESHOT);
    ASSERT_NE(0u, id);
    ASSERT_TRUE(record.WaitForCalls(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, record.Calls());
    // Whether the fired timer is already gone or not, killing it is harmless.
    timeKillEvent(id);
}

struct SlowCallback {
    // Atomics, since the timer thread writes these while the test thread polls them without a
    // lock.
    std::atomic<bool> killing{false};
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> returned{0};
};

void Slow(UINT, UINT, uintptr_t user, uintptr_t, uintptr_t) {
    auto* state = reinterpret_cast<SlowCallback*>(user);
    state->inside = true;
    ++state->calls;
    // Hold the first call until the test thread is about to kill, then a little longer, so that the kill
    // finds a running callback.
    while (!state->killing) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(30ms);
    ++state->returned;
}

TEST(MmTimer, KillWaitsForRunningCallbackAndNoneFollows) {
    SlowCallback state;
    UINT id =
        timeSetEvent(5, 0, Slow, reinterpret_cast<uintptr_t>(&state), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(0u, id);
    while (!state.inside) {
        std::this_thread::sleep_for(1ms);
    }
    state.killing = true;
    ASSERT_EQ(TIMERR_NOERROR, timeKillEvent(id));
    // With TIME_KILL_SYNCHRONOUS the kill returns only after the running call ends, so every call
    // started has returned.
    int calls = state.calls;
    EXPECT_EQ(calls, state.returned.load());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, state.calls.load());
}

TEST(MmTimer, KillDoesNotWaitOutThePeriod) {
    // Were the kill to wait for the next due time, this test would hang for ten minutes.
    Record record;
    UINT id = timeSetEvent(600000, 0, Count, reinterpret_cast<uintptr_t>(&record), TIME_PERIODIC);
    ASSERT_NE(0u, id);
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(id));
    EXPECT_EQ(0, record.Calls());
}

struct SelfKill {
    std::atomic<UINT> id{0};
    Record record;
    std::atomic<UINT> result{99};
};

void KillSelf(UINT id, UINT msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
    auto* state = reinterpret_cast<SelfKill*>(user);
    // The kill is made from inside the timer's own callback with TIME_KILL_SYNCHRONOUS; it must
    // return instead of waiting for the very call it runs in.
    state->result = timeKillEvent(id);
    // The result is stored before the call is counted, so once WaitForCalls sees the call, result
    // is already set.
    Count(id, msg, reinterpret_cast<uintptr_t>(&state->record), dw1, dw2);
}

TEST(MmTimer, CallbackCanKillItsOwnTimer) {
    SelfKill state;
    UINT id = timeSetEvent(5, 0, KillSelf, reinterpret_cast<uintptr_t>(&state),
                           TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(0u, id);
    ASSERT_TRUE(state.record.WaitForCalls(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, state.record.Calls());
    EXPECT_EQ(TIMERR_NOERROR, state.result.load());
    // After killing itself the timer is gone, so its id is refused.
    EXPECT_EQ(MMSYSERR_INVALPARAM, timeKillEvent(id));
}

TEST(MmTimer, TimersRunIndependently) {
    Record first;
    Record second;
    UINT a = timeSetEvent(5, 0, Count, reinterpret_cast<uintptr_t>(&first), TIME_PERIODIC);
    UINT b = timeSetEvent(5, 0, Count, reinterpret_cast<uintptr_t>(&second), TIME_PERIODIC);
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    EXPECT_NE(a, b);
    ASSERT_EQ(TIMERR_NOERROR, timeKillEvent(a));
    int firstCalls = first.Calls();
    int secondCalls = second.Calls();
    // Two further calls of b show it keeps running after a is killed, while a's count stays where
    // it was.
    ASSERT_TRUE(second.WaitForCalls(secondCalls + 2));
    EXPECT_EQ(firstCalls, first.Calls());
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(b));
}

TEST(MmTimer, UnknownOrKilledIdIsRefused) {
    EXPECT_EQ(MMSYSERR_INVALPARAM, timeKillEvent(0));
    // An id never handed out is refused, like 0.
    EXPECT_EQ(MMSYSERR_INVALPARAM, timeKillEvent(0xFFFFFFF0u));
    Record record;
    UINT id = timeSetEvent(1000, 0, Count, reinterpret_cast<uintptr_t>(&record), TIME_PERIODIC);
    ASSERT_NE(0u, id);
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(id));
    EXPECT_EQ(MMSYSERR_INVALPARAM, timeKillEvent(id));
}

TEST(MmTimer, BadArgumentsGiveNoTimer) {
    Record record;
    auto user = reinterpret_cast<uintptr_t>(&record);
    // A zero delay, a delay of 1000001, and a null callback each give no timer.
    EXPECT_EQ(0u, timeSetEvent(0, 0, Count, user, TIME_PERIODIC));
    EXPECT_EQ(0u, timeSetEvent(1000001, 0, Count, user, TIME_PERIODIC));
    EXPECT_EQ(0u, timeSetEvent(10, 0, nullptr, user, TIME_PERIODIC));
    // Event-handle callbacks (0x10, 0x20) do not exist here.
    EXPECT_EQ(0u, timeSetEvent(10, 0, Count, user, TIME_PERIODIC | 0x10));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(0, record.Calls());
}

} // namespace
