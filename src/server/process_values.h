// The values that the whole process shares with the network thread and the signal handler. Each is
// written by one side and read by the other, so a lock-free atomic is all the guard it needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/clock.h"

// Drawn once at start: sent in every accept message and expected back, masked, when a client joins.
extern std::atomic<uint32_t> StartupValue;
// The seed of the connection cookies, redrawn every `connseedtime` milliseconds.
extern std::atomic<uint32_t> CookieSeed;
extern std::atomic<NetTime> CookieSeedTime;

// Set by SIGUSR1 and SIGUSR2; the main loop serves them at the top of its next pass.
extern std::atomic<bool> ReopenLogRequested;
extern std::atomic<bool> ReloadBansRequested;

// Seeds the C library's generator with the time, then draws `StartupValue` and `CookieSeed`.
void DrawStartupValues();
// Draws a new `CookieSeed` when more than `connSeedTimeMs` have passed since the last draw.
void RenewCookieSeedWhenDue(NetTime now, int connSeedTimeMs);

// What `VELK_CLOCK_START_MS` asks the clock to start at: a whole number of milliseconds, from 0 to
// `kLargestClockStartMs`, in decimal digits alone. Nothing for a missing or any other text.
inline constexpr char kClockStartVariable[] = "VELK_CLOCK_START_MS";
inline constexpr int64_t kLargestClockStartMs = int64_t{1} << 48;
std::optional<int64_t> ClockStartMs(const char* text);

// Makes SIGINT and SIGTERM ask for a stop, SIGUSR1 and SIGUSR2 ask for their reloads, and SIGQUIT
// do nothing at all. The five are blocked in this thread and in every thread that it starts, and
// queue up for `ServeSignals`, so no handler ever interrupts the game. Call it before any thread
// starts.
void InstallSignalHandlers();
// Sets the flags of the signals that have arrived since the last call. It never blocks.
void ServeSignals();
