#include "net/delivery/resend_list.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kMaxIdleQueueCapacity = 512;
constexpr int64_t kAckSpanUs = 10'000'000;

}  // namespace

bool ResendList::Insert(const InternalPacket& record, int64_t sentUs) {
  const MessageNumberType number = record.messageNumber;
  const auto next = byNumber_.lower_bound(number);
  if (next != byNumber_.end() && next->first == number) return false;

  InternalPacketFreeList::Record copy = pool_.Take(record);
  copy->lastSentUs = sentUs;
  copy->isResent = copy->isCountedLoss = false;
  if (spareNodes_.empty()) {
    byNumber_.emplace_hint(next, number, copy.get());
  } else {
    Index::node_type& node = spareNodes_.back();
    node.key() = number;
    node.mapped() = copy.get();
    byNumber_.insert(next, std::move(node));
    spareNodes_.pop_back();
  }
  byDueTime_.Push(std::move(copy));
  if (byNumber_.size() > busiest_) {
    busiest_ = byNumber_.size();
    pool_.KeepUpTo(busiest_);
  }
  return true;
}

InternalPacket* ResendList::NextDue(int64_t timeUs) {
  if (byDueTime_.IsEmpty() || timeUs <= byDueTime_.Peek()->nextActionTimeUs) return nullptr;
  return byDueTime_.Peek().get();
}

void ResendList::ScheduleResend(int64_t dueUs, int64_t sentUs, bool isCountedLoss) {
  StoredPacket& record = *byDueTime_.Peek();
  record.nextActionTimeUs = dueUs;
  record.lastSentUs = sentUs;
  record.isResent = true;
  record.isCountedLoss = isCountedLoss;
  byDueTime_.Push(byDueTime_.Pop());
  ReleaseAcknowledged();
}

ResendList::Acknowledged ResendList::AcknowledgeMessages(DataStructures::RangeList::Range range,
                                                         uint32_t windowMarker, int64_t timeUs) {
  Acknowledged acknowledged;
  const std::optional<int64_t> shortestAckUs = ShortestAckUs();
  auto entry = byNumber_.lower_bound(range.lowest);
  while (entry != byNumber_.end() && entry->first <= range.highest) {
    const StoredPacket& record = AcknowledgeMessage(entry++);
    const bool isInWindow = record.windowMarker == windowMarker;
    ++acknowledged.count;
    acknowledged.withMarker += isInWindow;

    // Which sending an acknowledgement answers is unknown. Only one that came back sooner after
    // the resend than any has after a first sending can be told: it answers the first.
    const int64_t waitedUs = timeUs - record.lastSentUs;
    if (!record.isResent) {
      NoteAck(waitedUs, timeUs);
    } else if (isInWindow && record.isCountedLoss && shortestAckUs && waitedUs < *shortestAckUs) {
      ++acknowledged.needlessResends;
    }
  }
  ReleaseAcknowledged();
  return acknowledged;
}

StoredPacket& ResendList::AcknowledgeMessage(Index::iterator entry) {
  StoredPacket& record = *entry->second;
  record.nextActionTimeUs = 0;
  Index::node_type node = byNumber_.extract(entry);
  if (spareNodes_.size() < busiest_) spareNodes_.push_back(std::move(node));
  return record;
}

std::optional<int64_t> ResendList::ShortestAckUs() const {
  if (!shortestAckUs_ || !shortestAckBeforeUs_) {
    return shortestAckUs_ ? shortestAckUs_ : shortestAckBeforeUs_;
  }
  return std::min(*shortestAckUs_, *shortestAckBeforeUs_);
}

void ResendList::NoteAck(int64_t waitedUs, int64_t timeUs) {
  if (timeUs - ackSpanStartUs_ >= kAckSpanUs) {
    shortestAckBeforeUs_ = std::exchange(shortestAckUs_, std::nullopt);
    ackSpanStartUs_ = timeUs;
  }
  shortestAckUs_ = std::min(shortestAckUs_.value_or(waitedUs), waitedUs);
}

void ResendList::ReleaseAcknowledged() {
  while (!byDueTime_.IsEmpty() && byDueTime_.Peek()->nextActionTimeUs == 0) {
    pool_.Release(byDueTime_.Pop());
  }
  if (byDueTime_.IsEmpty() && byDueTime_.Capacity() > kMaxIdleQueueCapacity) byDueTime_.Clear();
}
