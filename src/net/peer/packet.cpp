/*
 * Builds each packet as one malloc block, header first, so that a single free releases it
 * whichever function made it.
 */
#include "net/peer/packet.h"

#include <cstdlib>
#include <new>

namespace {

// Plug-ins make packets of their own with malloc, and the peer frees them.
Packet* AllocatePacket(size_t trailingBytes) {
  void* memory = std::malloc(sizeof(Packet) + trailingBytes);
  if (!memory) std::abort();
  return new (memory) Packet;
}

}  // namespace

Packet* NewPacket(uint32_t byteLength) {
  Packet* packet = AllocatePacket(byteLength);
  packet->byteLength = byteLength;
  packet->bytes = reinterpret_cast<uint8_t*>(packet + 1);
  return packet;
}

Packet* NewPacketOwning(uint32_t byteLength, uint8_t* block) {
  Packet* packet = AllocatePacket(0);
  if (block && byteLength > 0) {
    packet->byteLength = byteLength;
    packet->bytes = block;
    packet->ownsBytes = true;
  }
  return packet;
}

void DeletePacket(Packet* packet) {
  // An owned block goes first, while the header that points to it can still be read; bytes behind
  // the header go with it.
  if (packet && packet->ownsBytes) delete[] packet->bytes;
  std::free(packet);
}
