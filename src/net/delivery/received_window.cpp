#include "net/delivery/received_window.h"

namespace {

constexpr size_t kFarthestAhead = 32768;
constexpr size_t kMaxSparseCapacity = 512;

}  // namespace

bool ReceivedWindow::Accept(MessageNumberType number, int64_t timeUs, int64_t holeLifetimeUs) {
  const size_t ahead = static_cast<MessageNumberType>(number - base_);
  if (ahead > kFarthestAhead) return false;
  // The next number with no hole open settles at once, without touching the queue's storage,
  // which lies apart from the link and is cold: nearly every message of a link takes this way.
  if (ahead == 0 && settledAtUs_.IsEmpty() && settledAtUs_.Capacity() <= kMaxSparseCapacity) {
    ++base_;
    return true;
  }

  while (settledAtUs_.Size() <= ahead) settledAtUs_.Push(timeUs + holeLifetimeUs);
  if (settledAtUs_[ahead] == kReceived) return false;
  settledAtUs_[ahead] = kReceived;

  for (; !settledAtUs_.IsEmpty() && settledAtUs_.Peek() < timeUs; ++base_) settledAtUs_.Pop();

  const size_t capacity = settledAtUs_.Capacity();
  if (capacity > kMaxSparseCapacity && 3 * settledAtUs_.Size() < capacity) {
    settledAtUs_ = DataStructures::RingQueue(settledAtUs_);  // A copy has no spare room.
  }
  return true;
}
