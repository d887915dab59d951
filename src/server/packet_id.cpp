/*
 * Finds the byte that names a packet's message: the first one, or the one behind the time prefix
 * when the packet opens with ID_TIME_PREFIX.
 */
#include "server/packet_id.h"

#include "net/peer/packet.h"
#include "net/wire/message_ids.h"

bool IsTimestampPacket(const Packet* packet) {
  return packet && packet->bytes && packet->byteLength > 0 && packet->bytes[0] == ID_TIME_PREFIX;
}

uint8_t GetPacketId(const Packet* packet) {
  if (!packet || !packet->bytes || packet->byteLength == 0) return kNoPacketId;
  if (!IsTimestampPacket(packet)) return packet->bytes[0];
  // A packet that ends with its prefix has no id byte.
  return packet->byteLength > kTimePrefixBytes ? packet->bytes[kTimePrefixBytes] : kNoPacketId;
}
