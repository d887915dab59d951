/*
 * Reads the resident size from procfs and, on glibc, runs a thread that passes it with the time to
 * the rule at each look and trims the heap when told to.
 */
#include "server/freed_memory.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr auto kLookInterval = std::chrono::seconds(1);

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t ResidentBytes() {
  std::FILE* const file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  long long total = 0;
  long long resident = 0;
  // The second field counts pages, so 2,560 pages of 4,096 bytes come out as 10,485,760 bytes.
  const bool isRead = std::fscanf(file, "%lld %lld", &total, &resident) == 2;
  std::fclose(file);
  return isRead ? resident * sysconf(_SC_PAGESIZE) : 0;
}

FreedMemoryReturner::FreedMemoryReturner() {
#if defined(__GLIBC__)
  thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
#endif
}

FreedMemoryReturner::~FreedMemoryReturner() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void FreedMemoryReturner::Run(const std::stop_token& stop) {
#if defined(__GLIBC__)
  FreedMemoryRule rule(SteadyMs(), ResidentBytes());
  std::unique_lock lock(mutex_);
  // The wait gives true only once a stop is requested; a timeout gives false and leads to one
  // look.
  while (!wake_.wait_for(lock, stop, kLookInterval, [&stop] { return stop.stop_requested(); })) {
    if (rule.Look(SteadyMs(), ResidentBytes())) malloc_trim(0);
  }
#else
  (void)stop;
#endif
}
