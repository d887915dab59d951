#include "net/delivery/received_window.h"

namespace {

constexpr size_t kFarthestAhead = 32768;
constexpr size_t kMaxSparseCapacity = 512;

}  // namespace

bool ReceivedWindow::Accept(MessageNumberType number, int64_t timeUs, int64_t holeLifetimeUs) {
  const size_t ahead = static_cast<MessageNumberType>(number - base_);
  if (ahead > kFarthestAhead) return AcceptGivenUp(number);
  // The next number with no hole open settles at once, without touching the queue's storage,
  // which lies apart from the link and is cold: nearly every message of a link takes this way.
  if (ahead == 0 && settledAtUs_.IsEmpty() && settledAtUs_.Capacity() <= kMaxSparseCapacity &&
      givenUpCount_ == 0) {
    ++base_;
    return true;
  }

  while (settledAtUs_.Size() <= ahead) settledAtUs_.Push(timeUs + holeLifetimeUs);
  if (settledAtUs_[ahead] == kReceived) return false;
  settledAtUs_[ahead] = kReceived;

  while (!settledAtUs_.IsEmpty() && settledAtUs_.Peek() < timeUs) {
    SettleBase(settledAtUs_.Peek() == kReceived);
    settledAtUs_.Pop();
  }

  const size_t capacity = settledAtUs_.Capacity();
  if (capacity > kMaxSparseCapacity && 3 * settledAtUs_.Size() < capacity) {
    settledAtUs_ = DataStructures::RingQueue(settledAtUs_);  // A copy has no spare room.
  }
  return true;
}

void ReceivedWindow::SettleBase(bool wasReceived) {
  if (!wasReceived) {
    if (!givenUp_) givenUp_ = std::make_unique<std::bitset<kNumberCount>>();
    givenUp_->set(base_);
    ++givenUpCount_;
  }
  ++base_;
  // The number that has just fallen as far behind as the numbers can tell apart now stands for one
  // ahead.
  if (givenUpCount_ != 0 &&
      givenUp_->test(static_cast<MessageNumberType>(base_ + kFarthestAhead))) {
    givenUp_->reset(static_cast<MessageNumberType>(base_ + kFarthestAhead));
    if (--givenUpCount_ == 0) givenUp_.reset();
  }
}

bool ReceivedWindow::AcceptGivenUp(MessageNumberType number) {
  if (givenUpCount_ == 0 || !givenUp_->test(number)) return false;
  givenUp_->reset(number);
  if (--givenUpCount_ == 0) givenUp_.reset();
  return true;
}
