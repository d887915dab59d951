// The reliable messages of one link that are sent and not yet acknowledged, both by their number
// and in the order in which they fall due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "base/containers/ring_queue.h"
#include "net/delivery/internal_packet_free_list.h"
#include "net/delivery/range_list.h"

class ResendList {
 public:
  // Keeps a copy of `record`, due at its `nextActionTimeUs`. False when an earlier message still
  // waits under the same number.
  bool Insert(const InternalPacket& record);

  // The oldest message when its time has passed, else null.
  InternalPacket* NextDue(int64_t timeUs);
  // Puts the message that `NextDue` gave behind all others.
  void ScheduleResend(int64_t dueUs);

  struct Acknowledged {
    uint32_t count = 0;
    uint32_t withMarker = 0;  // Those last sent under `windowMarker`.
  };
  // Costs the same however many numbers of the range are unknown, which a client may choose.
  Acknowledged AcknowledgeMessages(DataStructures::RangeList::Range range, uint32_t windowMarker);

  size_t Size() const { return byNumber_.size(); }
  bool IsEmpty() const { return byNumber_.empty(); }

 private:
  using Index = std::map<MessageNumberType, InternalPacket*>;

  // Takes the message out of the index, and returns the marker under which it was last sent. It
  // leaves the queue once it reaches the front.
  uint32_t AcknowledgeMessage(Index::iterator entry);
  void ReleaseAcknowledged();

  // An acknowledged message stays here until it reaches the front, but is never left there.
  DataStructures::RingQueue<InternalPacketFreeList::Record> byDueTime_;
  Index byNumber_;
  std::vector<Index::node_type> spareNodes_;
  // The most messages that waited at once, and at least as many as the pool always keeps: so many
  // spare records and nodes are kept, so that steady traffic allocates nothing.
  size_t busiest_ = InternalPacketFreeList::kMinKeptRecords;
  InternalPacketFreeList pool_;
};
