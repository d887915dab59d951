// Gives the memory that the process has freed back to the system. The allocator keeps what is
// freed for reuse and hands back by itself only what lies at the top of a heap. A backlog that
// drains leaves holes between blocks that live longer: a crowd's join queues a thousand reliable
// messages to every link at once, and without this the server would stay at that peak for good.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

// When to give freed memory back: as soon as the resident size has grown by `kGrowthBytes` since
// the last time, so that a growing backlog never leaves much more than that unused behind it, and
// otherwise once in every `kIntervalMs`, so that what a drained backlog left comes back within
// that. Each time costs the allocator a walk over its free blocks, a few milliseconds in a crowd,
// while the threads that allocate wait, and the pages fault in again as they are reused: it does
// not run at every look.
class FreedMemoryRule {
 public:
  static constexpr int64_t kGrowthBytes = int64_t{8} << 20;
  static constexpr int64_t kIntervalMs = 60'000;

  // The resident size as read at `nowMs`, in milliseconds of a steady clock.
  bool IsDue(int64_t nowMs, int64_t residentBytes) const {
    return residentBytes - lastResidentBytes_ >= kGrowthBytes || nowMs - lastMs_ >= kIntervalMs;
  }
  // The resident size just after memory was given back, or when the looking began.
  void Returned(int64_t nowMs, int64_t residentBytes) {
    lastMs_ = nowMs;
    lastResidentBytes_ = residentBytes;
  }

 private:
  int64_t lastMs_ = 0;
  int64_t lastResidentBytes_ = 0;
};

// A thread that looks at the resident size once a second and follows `FreedMemoryRule`. Where the
// allocator cannot give memory back on request, it starts no thread.
class FreedMemoryReturner {
 public:
  FreedMemoryReturner();
  ~FreedMemoryReturner();

  FreedMemoryReturner(const FreedMemoryReturner&) = delete;
  FreedMemoryReturner& operator=(const FreedMemoryReturner&) = delete;

 private:
  void Run(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

// The process's resident size in bytes; 0 where it cannot be read.
int64_t ResidentBytes();
