/*
 * Runs one function on several threads at once and waits for all of them. `Start` stamps a new
 * round number on each helper taking part, wakes those, does member 0's share itself and sleeps
 * until `running_` is back to 0. `Serve` is the helpers' loop, and `mutex_` guards the handover
 * both ways.
 */
#include "net/peer/link_crew.h"

#include <algorithm>

// At least 1, or `inUse_ - 1` would wrap around for 0 members.
LinkCrew::LinkCrew(size_t members) : inUse_(std::max<size_t>(members, 1)) {
  helpers_.reserve(inUse_ - 1);
  for (size_t member = 1; member < inUse_; ++member) helpers_.push_back(std::make_unique<Helper>());
  // Started once all exist, since each looks up its own by number.
  for (size_t member = 1; member < inUse_; ++member) {
    helpers_[member - 1]->thread = std::thread([this, member] { Serve(member); });
  }
}

LinkCrew::~LinkCrew() {
  {
    // Set under the lock, so that no helper can miss it between testing its condition and falling
    // asleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (const std::unique_ptr<Helper>& helper : helpers_) helper->started.notify_one();
  for (const std::unique_ptr<Helper>& helper : helpers_) helper->thread.join();
}

// A new count moves links to other members: slot 6 is on member 2 of 4, but on member 0 of 2.
void LinkCrew::Use(size_t count) { inUse_ = std::clamp<size_t>(count, 1, MostMembers()); }

void LinkCrew::Start(WorkFunction work, void* context) {
  work_ = work;
  context_ = context;
  if (inUse_ == 1) {
    work_(context_, 0);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    // Counts the helpers only: 3 for a crew of 4.
    running_ = inUse_ - 1;
    ++round_;
    for (size_t member = 1; member < inUse_; ++member) helpers_[member - 1]->round = round_;
  }
  for (size_t member = 1; member < inUse_; ++member) helpers_[member - 1]->started.notify_one();
  work_(context_, 0);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
}

void LinkCrew::Serve(size_t member) {
  Helper& self = *helpers_[member - 1];
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    // Comparing rounds catches a call made before this wait began, and sends a helper woken
    // without one back to sleep.
    self.started.wait(lock, [&] { return stopping_ || self.round != seen; });
    if (stopping_) return;
    seen = self.round;
    // Released while working, or the members would take their shares one after another.
    lock.unlock();
    work_(context_, member);
    lock.lock();
    if (--running_ == 0) finished_.notify_one();
  }
}
