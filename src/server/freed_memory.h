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

// When to give freed memory back: as soon as the resident size has grown by `kGrowthBytes` past
// what it was when memory was last given back, so that a growing backlog never leaves much more
// than that unused behind it, and otherwise once in every `kIntervalMs`, so that what a drained
// backlog left comes back within that. Growth counts from the size before giving back, not after:
// a crowd's queues grow and drain with every tick, and memory given back is soon taken again, so
// counting from the size after would give it back every second or two for the next ticks to fault
// in again. Each time costs the allocator a walk over its free blocks, up to about 12 ms in a
// crowd of a thousand, while the threads that allocate wait: it does not run at every look.
class FreedMemoryRule {
 public:
  static constexpr int64_t kGrowthBytes = int64_t{8} << 20;
  static constexpr int64_t kIntervalMs = 60'000;

  // Looking begins at `nowMs`, in milliseconds of a steady clock, with `residentBytes` resident.
  FreedMemoryRule(int64_t nowMs, int64_t residentBytes)
      : lastMs_(nowMs), lastResidentBytes_(residentBytes) {}

  // A look at the resident size as read at `nowMs`: whether to give memory back now. The caller
  // gives it back whenever this says so.
  bool Look(int64_t nowMs, int64_t residentBytes) {
    if (residentBytes - lastResidentBytes_ < kGrowthBytes && nowMs - lastMs_ < kIntervalMs) {
      return false;
    }
    lastMs_ = nowMs;
    lastResidentBytes_ = residentBytes;
    return true;
  }

 private:
  int64_t lastMs_;
  int64_t lastResidentBytes_;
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
