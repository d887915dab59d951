// The reliable messages of one link that are sent and not yet acknowledged, both by their number
// and in the order in which they fall due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/containers/ring_queue.h"
#include "net/delivery/internal_packet_free_list.h"
#include "net/delivery/range_list.h"

class ResendList {
 public:
  // Keeps a copy of `record`, sent at `sentUs` and due at its `nextActionTimeUs`. False when an
  // earlier message still waits under the same number.
  bool Insert(const InternalPacket& record, int64_t sentUs);

  // The oldest message when its time has passed, else null.
  InternalPacket* NextDue(int64_t timeUs);
  // Puts the message that `NextDue` gave behind all others, sent again at `sentUs`.
  // `isCountedLoss` tells whether flow control counted the resend as a loss.
  void ScheduleResend(int64_t dueUs, int64_t sentUs, bool isCountedLoss);

  struct Acknowledged {
    uint32_t count = 0;
    uint32_t withMarker = 0;  // Those last sent under `windowMarker`.
    // The resends of those that were counted as losses, though the acknowledgement came too soon
    // after them to be their own: an earlier copy had come through, and its acknowledgement was
    // late, or the resend came too early.
    uint32_t needlessResends = 0;
  };
  // Costs the same however many numbers of the range are unknown, which a client may choose.
  Acknowledged AcknowledgeMessages(DataStructures::RangeList::Range range, uint32_t windowMarker,
                                   int64_t timeUs);

  size_t Size() const { return byNumber_.size(); }
  bool IsEmpty() const { return byNumber_.empty(); }

 private:
  using Index = std::map<MessageNumberType, StoredPacket*>;

  // Takes the message out of the index; it leaves the queue once it reaches the front.
  StoredPacket& AcknowledgeMessage(Index::iterator entry);
  void ReleaseAcknowledged();
  // No acknowledgement of a first sending came sooner than this lately; none while unknown.
  static uint32_t NeedlessResends(const StoredPacket& record, int64_t timeUs,
                                  int64_t shortestAckUs);
  std::optional<int64_t> ShortestAckUs() const;
  void NoteAck(int64_t waitedUs, int64_t timeUs);

  // An acknowledged message stays here until it reaches the front, but is never left there.
  DataStructures::RingQueue<InternalPacketFreeList::Record> byDueTime_;
  Index byNumber_;
  std::vector<Index::node_type> spareNodes_;
  // The most messages that waited at once, and at least as many as the pool always keeps: so many
  // spare records and nodes are kept, so that steady traffic allocates nothing.
  size_t busiest_ = InternalPacketFreeList::kMinKeptRecords;
  InternalPacketFreeList pool_;
  // The shortest waits from a first sending to its message's acknowledgement, of this span and of
  // the one before, so that an old one is forgotten when the path or the load changes.
  int64_t ackSpanStartUs_ = 0;
  std::optional<int64_t> shortestAckUs_;
  std::optional<int64_t> shortestAckBeforeUs_;
};
