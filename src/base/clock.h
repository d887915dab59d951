// The process's one clock. It is monotonic, starts at its first reading, and measures every
// time-out and tick. Any thread may read it.
#pragma once

#include <cstdint>

// Milliseconds. Wraps after 49.7 days, so order two of them with `MsBetween` or `IsDue`.
using NetTime = uint32_t;

NetTime GetClockMs();
int64_t GetClockUs();

// A pause of no or negative length returns at once.
void SleepMs(int milliseconds);

// Negative when `to` lies before `from`. Correct across the wrap for spans below 24.8 days.
constexpr int32_t MsBetween(NetTime from, NetTime to) { return static_cast<int32_t>(to - from); }
constexpr bool IsDue(NetTime deadline, NetTime now) { return MsBetween(deadline, now) >= 0; }

// Makes the clock read microseconds since its start from `source`; null restores the system's.
using ClockSource = int64_t (*)();
void SetClockSource(ClockSource source);
