// The process's one clock. It is monotonic, starts at its first reading, and measures every
// time-out and tick. Any thread may read it.
#pragma once

#include <cstdint>

// Milliseconds. Wraps after 49.7 days, so measure and order them with the helpers below.
using NetTime = uint32_t;

NetTime GetClockMs();
int64_t GetClockUs();

// The milliseconds between two readings in microseconds. Seconds and their fractions are
// subtracted apart, so a span whose end lies earlier in its second than its start is rounded up and
// any other down: peers compare times taken this way.
NetTime ClockMsBetween(int64_t startUs, int64_t nowUs);

// A pause of no or negative length returns at once.
void SleepMs(int milliseconds);

// Two kinds of reading, two kinds of test. A deadline may lie on either side of now: order it with
// `MsBetween` or `IsDue`, which hold for spans below 24.8 days. A reading of something that has
// happened lies behind now however long ago: measure it with `MsSince`, which holds for 49.7 days,
// so that a quiet spell of a month does not turn the last event into one still to come. Two times
// are never compared with `<` nor added together: each is wrong at one of the wraps.

// Negative when `to` lies before `from`. Correct across the wrap for spans below 24.8 days.
constexpr int32_t MsBetween(NetTime from, NetTime to) { return static_cast<int32_t>(to - from); }
constexpr bool IsDue(NetTime deadline, NetTime now) { return MsBetween(deadline, now) >= 0; }

// The longest span that a deadline can lie ahead and still be ordered after now.
inline constexpr uint32_t kLongestSpanMs = 0x7FFF'FFFF;

// How long ago `then` was, for a `then` that is not ahead of `now`. Correct for 49.7 days.
constexpr NetTime MsSince(NetTime then, NetTime now) { return now - then; }
// The deadline `spanMs` after `time`. A longer span than `kLongestSpanMs` is cut to it, so that
// the deadline never lands behind `time`: a time-out set to weeks means about 24.8 days.
constexpr NetTime MsAfter(NetTime time, uint32_t spanMs) {
  return time + (spanMs < kLongestSpanMs ? spanMs : kLongestSpanMs);
}

// Makes the system's clock read `startMs` at its start rather than 0, both in milliseconds and in
// microseconds, so that a test can bring the wraps of `NetTime` within seconds of the start. Called
// before any thread has taken a time that it keeps.
void SetClockStartMs(int64_t startMs);

// Makes the clock read microseconds since its start from `source`; null restores the system's.
using ClockSource = int64_t (*)();
void SetClockSource(ClockSource source);
