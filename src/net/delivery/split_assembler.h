// Collects the parts of one link's incoming split messages and joins them. It holds only what has
// arrived, whatever count the parts claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "net/delivery/internal_packet.h"
#include "net/delivery/link_interfaces.h"

class SplitAssembler {
 public:
  // False for a part whose index is not below its count, or whose count or kind of delivery differs
  // from its siblings'. A part that is already held is taken, and changes nothing.
  bool InsertSplitPart(const InternalPacket& part, int64_t timeUs);

  // The message of an inserted part, once it is complete.
  ReceivedMessage JoinSplitParts(uint16_t splitId);

  // For the incomplete message of an inserted part, when its first part has come and it has a
  // multiple of `interval` parts: `ID_SPLIT_PROGRESS`, the parts held, the parts in all, and the
  // length and bytes of the first part.
  ReceivedMessage ProgressNotice(uint16_t splitId, int interval) const;

  // Gives up the unreliable messages that have not grown for a long time.
  void DropStaleSplits(int64_t timeUs);

  size_t PartCount() const { return partCount_; }
  size_t HeldBytes() const { return heldBytes_; }

 private:
  struct Update {
    uint16_t splitId;
    int64_t timeUs;
  };

  struct Split {
    InternalPacket header;  // Of the part that came first, without its data.
    std::map<uint32_t, ReceivedMessage> parts;
    std::list<Update>::iterator lastUpdate;  // Only for an unreliable message.
  };
  using SplitsById = std::map<uint16_t, Split>;

  void Remove(SplitsById::iterator entry);

  SplitsById splits_;
  std::list<Update> unreliableUpdates_;  // The oldest first.
  size_t partCount_ = 0;
  size_t heldBytes_ = 0;
};
