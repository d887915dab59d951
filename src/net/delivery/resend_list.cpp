/*
 * Each unacknowledged message lies in a pooled record that the queue owns and the index points to.
 * A resend moves the front record to the back. An acknowledgement takes the message out of the
 * index at once but only marks its record, which returns to the pool when it comes to the front.
 * `ScheduleResend` acts on whatever is at the front, so it must follow `NextDue` with no
 * acknowledgement in between.
 */
#include "net/delivery/resend_list.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kMaxIdleQueueCapacity = 512;
constexpr int64_t kAckSpanUs = 10'000'000;

}  // namespace

bool ResendList::Insert(const InternalPacket& record, int64_t sentUs) {
  const MessageNumberType number = record.messageNumber;
  // The lower bound serves twice: it shows whether the number is taken before a record is drawn
  // from the pool, and it is the hint for the insertion.
  const auto next = byNumber_.lower_bound(number);
  if (next != byNumber_.end() && next->first == number) return false;

  InternalPacketFreeList::Record copy = pool_.Take(record);
  copy->firstSentUs = copy->lastSentUs = sentUs;
  copy->countedResends = 0;
  if (spareNodes_.empty()) {
    byNumber_.emplace_hint(next, number, copy.get());
  } else {
    Index::node_type& node = spareNodes_.back();
    node.key() = number;
    node.mapped() = copy.get();
    // The number is known to be absent, so the map takes the node over and leaves an empty handle
    // for `pop_back` to discard.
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
  // The comparison is strict: a message due at 500 is first given at 501.
  if (byDueTime_.IsEmpty() || timeUs <= byDueTime_.Peek()->nextActionTimeUs) return nullptr;
  return byDueTime_.Peek().get();
}

void ResendList::ScheduleResend(int64_t dueUs, int64_t sentUs, bool isCountedLoss) {
  StoredPacket& record = *byDueTime_.Peek();
  record.nextActionTimeUs = dueUs;
  record.lastSentUs = sentUs;
  // `countedSinceUs` and `lastSentUs` bound an unbroken run of counted resends, so an uncounted
  // one ends the run.
  if (!isCountedLoss) {
    record.countedResends = 0;
  } else if (record.countedResends++ == 0) {
    record.countedSinceUs = sentUs;
  }
  byDueTime_.Push(byDueTime_.Pop());
  // The record that has now come to the front may have been acknowledged while it waited behind
  // this one.
  ReleaseAcknowledged();
}

ResendList::Acknowledged ResendList::AcknowledgeMessages(DataStructures::RangeList::Range range,
                                                         uint32_t windowMarker, int64_t timeUs) {
  Acknowledged acknowledged;
  const std::optional<int64_t> shortestAckUs = ShortestAckUs();
  auto entry = byNumber_.lower_bound(range.lowest);
  while (entry != byNumber_.end() && entry->first <= range.highest) {
    // The iterator moves on before its node is extracted. The record outlives its index entry,
    // because the queue owns it until `ReleaseAcknowledged` runs after the loop.
    const StoredPacket& record = AcknowledgeMessage(entry++);
    const bool isInWindow = record.windowMarker == windowMarker;
    ++acknowledged.count;
    acknowledged.withMarker += isInWindow;

    if (isInWindow && shortestAckUs) {
      acknowledged.needlessResends += NeedlessResends(record, timeUs, *shortestAckUs);
    }
    NoteAck(timeUs - record.firstSentUs, timeUs);
  }
  ReleaseAcknowledged();
  return acknowledged;
}

StoredPacket& ResendList::AcknowledgeMessage(Index::iterator entry) {
  StoredPacket& record = *entry->second;
  // Zero marks an acknowledged record, so no waiting message may be due at time 0: it would be
  // released while the index still pointed to it.
  record.nextActionTimeUs = 0;
  Index::node_type node = byNumber_.extract(entry);
  if (spareNodes_.size() < busiest_) spareNodes_.push_back(std::move(node));
  return record;
}

// Which sending an acknowledgement answers is unknown. The shortest wait of late from a first
// sending to its acknowledgement stands for the round trip: each such wait is at least the round
// trip of the copy that it answered, resent or not, and the shortest comes close to it. The resends
// sent less than that before the acknowledgement are told needless: it answers an earlier copy.
// They went at even intervals, so their count follows from the first and the last.
uint32_t ResendList::NeedlessResends(const StoredPacket& record, int64_t timeUs,
                                     int64_t shortestAckUs) {
  const uint32_t counted = record.countedResends;
  const int64_t sinceLastUs = timeUs - record.lastSentUs;
  if (counted == 0 || sinceLastUs >= shortestAckUs) return 0;
  if (counted == 1 || timeUs - record.countedSinceUs < shortestAckUs) return counted;
  // Resends at 100, 200, 300 and 400, acknowledged at 450 with a shortest wait of 180, have an
  // interval of 100 and 130 left to cover, which rounds up to 2: those at 300 and 400. A single
  // resend has returned above, so the divisor is not zero.
  const int64_t intervalUs = (record.lastSentUs - record.countedSinceUs) / (counted - 1);
  const int64_t toldUs = shortestAckUs - sinceLastUs;
  return static_cast<uint32_t>(
      std::min<int64_t>(counted, intervalUs > 0 ? (toldUs + intervalUs - 1) / intervalUs : 1));
}

std::optional<int64_t> ResendList::ShortestAckUs() const {
  if (!shortestAckUs_ || !shortestAckBeforeUs_) {
    return shortestAckUs_ ? shortestAckUs_ : shortestAckBeforeUs_;
  }
  return std::min(*shortestAckUs_, *shortestAckBeforeUs_);
}

void ResendList::NoteAck(int64_t waitedUs, int64_t timeUs) {
  // Spans change only when an acknowledgement comes, so after a pause the last span's shortest
  // wait still counts for one more span.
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
