#include "net/delivery/resend_list.h"

#include <utility>

namespace {

constexpr size_t kMaxIdleQueueCapacity = 512;

}  // namespace

bool ResendList::Insert(const InternalPacket& record) {
  const MessageNumberType number = record.messageNumber;
  const auto next = byNumber_.lower_bound(number);
  if (next != byNumber_.end() && next->first == number) return false;

  InternalPacketFreeList::Record copy = pool_.Take(record);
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

void ResendList::ScheduleResend(int64_t dueUs) {
  byDueTime_.Peek()->nextActionTimeUs = dueUs;
  byDueTime_.Push(byDueTime_.Pop());
  ReleaseAcknowledged();
}

ResendList::Acknowledged ResendList::AcknowledgeMessages(DataStructures::RangeList::Range range,
                                                         uint32_t windowMarker) {
  Acknowledged acknowledged;
  auto entry = byNumber_.lower_bound(range.lowest);
  while (entry != byNumber_.end() && entry->first <= range.highest) {
    ++acknowledged.count;
    if (AcknowledgeMessage(entry++) == windowMarker) ++acknowledged.withMarker;
  }
  ReleaseAcknowledged();
  return acknowledged;
}

uint32_t ResendList::AcknowledgeMessage(Index::iterator entry) {
  InternalPacket& record = *entry->second;
  record.nextActionTimeUs = 0;
  Index::node_type node = byNumber_.extract(entry);
  if (spareNodes_.size() < busiest_) spareNodes_.push_back(std::move(node));
  return record.windowMarker;
}

void ResendList::ReleaseAcknowledged() {
  while (!byDueTime_.IsEmpty() && byDueTime_.Peek()->nextActionTimeUs == 0) {
    pool_.Release(byDueTime_.Pop());
  }
  if (byDueTime_.IsEmpty() && byDueTime_.Capacity() > kMaxIdleQueueCapacity) byDueTime_.Clear();
}
