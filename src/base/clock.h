// The process's one clock. It is monotonic, starts at its first reading, and measures every
// time-out and tick. Any thread may read it.
#pragma once

#include <cstdint>

// Milliseconds. Wraps after 49.7 days, so order two of them with `MsBetween` or `IsDue`.
using NetTime = uint32_t;

NetTime GetClockMs();
int64_t GetClockUs();

// The milliseconds between two readings in microseconds. Seconds and their fractions are
// subtracted apart, so a span whose end lies earlier in its second than its start is rounded up and
// any other down: peers compare times taken this way.
NetTime ClockMsBetween(int64_t startUs, int64_t nowUs);

// A pause of no or negative length returns at once.
void SleepMs(int milliseconds);

// Negative when `to` lies before `from`. Correct across the wrap for spans below 24.8 days.
constexpr int32_t MsBetween(NetTime from, NetTime to) { return static_cast<int32_t>(to - from); }
constexpr bool IsDue(NetTime deadline, NetTime now) { return MsBetween(deadline, now) >= 0; }

// Makes the clock read microseconds since its start from `source`; null restores the system's.
using ClockSource = int64_t (*)();
void SetClockSource(ClockSource source);
