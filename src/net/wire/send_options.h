// How a message travels: how urgently, with which guarantees, and on which ordering channel.
#pragma once

#include <cstdint>

// Each priority has its own send queue; a datagram is filled from the most urgent one first.
enum class PacketPriority : int32_t { System, High, Medium, Low };
inline constexpr int kPriorityCount = 4;

// The values are the four bits on the wire.
enum class PacketReliability : int32_t {
  Unreliable = 6,
  UnreliableSequenced = 7,  // Dropped when a newer message of its channel has arrived.
  Reliable = 8,
  ReliableOrdered = 9,  // Waits for the earlier messages of its channel.
  ReliableSequenced = 10,
};

inline constexpr int kOrderingChannelCount = 32;

// Acknowledged, and resent until it is.
constexpr bool IsReliable(PacketReliability reliability) {
  return reliability >= PacketReliability::Reliable &&
         reliability <= PacketReliability::ReliableSequenced;
}

constexpr bool IsSequenced(PacketReliability reliability) {
  return reliability == PacketReliability::UnreliableSequenced ||
         reliability == PacketReliability::ReliableSequenced;
}

// Carries an ordering channel and an ordering index.
constexpr bool HasOrdering(PacketReliability reliability) {
  return IsSequenced(reliability) || reliability == PacketReliability::ReliableOrdered;
}

struct SendOptions {
  PacketPriority priority = PacketPriority::High;
  PacketReliability reliability = PacketReliability::Reliable;
  char channel = 0;
};
