// The multimedia timer: a thread per timer calls the callback after the delay, and every delay
// milliseconds after that for a periodic timer. The resolution is ignored.
#pragma once

#include "platform/com/types.h"

#include <cstdint>

using LPTIMECALLBACK = void (*)(UINT id, UINT msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

inline constexpr UINT TIME_ONESHOT = 0;
inline constexpr UINT TIME_PERIODIC = 1;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0;
inline constexpr UINT TIME_KILL_SYNCHRONOUS = 0x100;

inline constexpr UINT TIMERR_NOERROR = 0;
inline constexpr UINT MMSYSERR_INVALPARAM = 11;

// Starts a timer; the callback gets the timer's id, msg 0, the user value and two zeros. Returns the id
// (never 0), or 0 when the delay lies outside 1 .. 1000000 ms, the callback is null, the flags ask for
// something other than a periodic or one-shot function callback, or no thread can be started.
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK cb, uintptr_t user, UINT flags);

// Stops a timer, always synchronously: when it returns, a callback that was running has returned and
// none follows. Called from the timer's own callback it stops the timer without waiting for itself.
// MMSYSERR_INVALPARAM for an id that names no running timer.
UINT timeKillEvent(UINT id);
