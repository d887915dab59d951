// The message id of a packet that the network hands up, behind the time prefix when it has one.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>

struct Packet;

inline constexpr uint8_t kNoPacketId = 255;

// `kNoPacketId` for no packet, or for one too short to hold its id.
uint8_t GetPacketId(const Packet* packet);
bool IsTimestampPacket(const Packet* packet);
