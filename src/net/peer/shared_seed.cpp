/*
 * Keeps two odd seeds, the one in force and its successor, and sends both in one message.
 * `Restart` must draw the pair first, since each renewal in `Share` puts the waiting successor in
 * force.
 */
#include "net/peer/shared_seed.h"

#include "base/random.h"
#include "net/peer/net_peer_interface.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"

namespace {

uint32_t DrawOddSeed() { return MakeSeedOdd(NextRandom()); }

}  // namespace

void SharedSeed::Restart() {
  SeedRandom(GetClockMs());
  current_ = DrawOddSeed();
  next_ = DrawOddSeed();
}

void SharedSeed::Share(NetPeerInterface& peer, const Packet* packet) {
  if (!enabled_ || !peer.IsActive()) return;
  const NetTime nowMs = GetClockMs();
  const bool completesConnection =
      packet && packet->byteLength > 0 && packet->bytes[0] == ID_CONNECT_COMPLETE;
  // With no deadline set yet, the first call to get here sends at once. A connection completed
  // before the deadline renews the seeds but leaves the deadline alone.
  if (!nextBroadcastTime_ || MsBetween(*nextBroadcastTime_, nowMs) > 0) {
    nextBroadcastTime_ = nowMs + kSharedSeedLifetimeMs;
  } else if (!completesConnection) {
    return;
  }
  // After a message with seeds A and B, the next carries B and C.
  current_ = next_;
  next_ = DrawOddSeed();

  net::BitStream message(14);
  message.Write(uint8_t{ID_TIME_PREFIX});
  message.Write(GetClockMs());
  message.Write(uint8_t{ID_SHARED_SEED});
  message.Write(current_);
  message.Write(next_);
  const PlayerID target = completesConnection ? packet->senderId : UNASSIGNED_PLAYER_ID;
  peer.SendStream(&message, PacketPriority::System, PacketReliability::Reliable, 0, target,
                  /*broadcast=*/!completesConnection);
}
