/*
 * Takes readings from an installed source, or else from the steady clock less a start that the
 * first such reading fixes. The start offset applies only to the steady clock. Both settings are
 * atomics, so readers take no lock.
 */
#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1'000'000;

std::atomic<ClockSource> g_source{nullptr};
std::atomic<int64_t> g_startMs{0};

int64_t MonotonicUs() {
  const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(sinceBoot).count();
}

int64_t StartUs() {
  static const int64_t startUs = MonotonicUs();
  return startUs;
}

}  // namespace

// From 1,999,900 to 2,000,000 the seconds differ by 1 and the fractions by -999,900, so 1000 - 999
// gives 1 ms for a span of 0.1 ms.
NetTime ClockMsBetween(int64_t startUs, int64_t nowUs) {
  const int64_t seconds = nowUs / kUsPerSecond - startUs / kUsPerSecond;
  const int64_t fractionUs = nowUs % kUsPerSecond - startUs % kUsPerSecond;
  return static_cast<NetTime>(seconds * 1000 + fractionUs / kUsPerMs);
}

NetTime GetClockMs() {
  if (const ClockSource source = g_source.load()) return ClockMsBetween(0, source());
  // Fixed before the clock is read again, or the first span could come out negative.
  const int64_t startUs = StartUs();
  return static_cast<NetTime>(g_startMs.load()) + ClockMsBetween(startUs, MonotonicUs());
}

int64_t GetClockUs() {
  if (const ClockSource source = g_source.load()) return source();
  const int64_t startUs = StartUs();
  return g_startMs.load() * kUsPerMs + MonotonicUs() - startUs;
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetClockStartMs(int64_t startMs) { g_startMs.store(startMs); }

void SetClockSource(ClockSource source) { g_source.store(source); }
