#include "net/peer/link_crew.h"

LinkCrew::LinkCrew(size_t members) {
  helpers_.reserve(members > 1 ? members - 1 : 0);
  for (size_t member = 1; member < members; ++member) {
    helpers_.emplace_back([this, member] { Serve(member); });
  }
}

LinkCrew::~LinkCrew() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void LinkCrew::Start(WorkFunction work, void* context) {
  work_ = work;
  context_ = context;
  if (helpers_.empty()) {
    work_(context_, 0);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    running_ = helpers_.size();
    ++round_;
  }
  started_.notify_all();
  work_(context_, 0);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
}

void LinkCrew::Serve(size_t member) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    lock.unlock();
    work_(context_, member);
    lock.lock();
    if (--running_ == 0) finished_.notify_one();
  }
}
