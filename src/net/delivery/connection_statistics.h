// The counters of one link. The record is a wire format: administrators' clients receive its bytes
// as they are, the fields that nothing counts included. All counters wrap silently. The link's
// delivery layer writes them, so read them under the lock that guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/clock.h"
#include "net/wire/send_options.h"

#pragma pack(push, 1)
// A count that is judged each time its second closes.
struct PerSecondCount {
  NetTime secondStart;
  uint32_t current;
  uint32_t lastSecond;
};

// Fields marked "refreshed" are brought up to date by `DeliveryLayer::RefreshStatistics`.
struct ConnectionStatistics {
  uint32_t messagesInSendBuffer[kPriorityCount];  // Refreshed.
  uint32_t messagesSent[kPriorityCount];
  uint32_t reliableMessagesSent[kPriorityCount];
  uint64_t messageDataBitsSent[kPriorityCount];
  uint64_t messageTotalBitsSent[kPriorityCount];

  uint32_t packetsWithOnlyAcks;  // Always 0.
  uint32_t acksSent;
  uint32_t acksInSendBuffer;  // Refreshed. Counts ranges, not numbers.
  uint64_t ackBitsSent;

  uint32_t packetsWithOnlyAcksAndResends;  // One for each resent record.
  uint32_t messagesResent;
  uint64_t messageDataBitsResent;
  uint64_t messageTotalBitsResent;
  uint32_t messagesWaitingForAck;  // Refreshed.

  uint32_t messagesUnsplit;
  uint32_t messagesSplit;
  uint32_t splitPartsMade;

  uint32_t packetsSent;
  uint64_t encryptionBitsSent;
  uint64_t totalBitsSent;

  uint32_t sequencedOutOfOrder;
  uint32_t sequencedInOrder;
  uint32_t orderedOutOfOrder;
  uint32_t orderedInOrder;

  uint32_t packetsReceived;
  uint32_t badPacketsReceived;  // Refused by the cipher.
  uint64_t bitsReceived;
  uint64_t badBitsReceived;

  uint32_t acksReceived;  // A range adds highest - lowest, so a single number adds nothing.
  uint32_t duplicateAcksReceived;
  uint32_t messagesReceived;
  uint32_t invalidMessagesReceived;  // Always 0.
  uint32_t duplicateMessagesReceived;

  uint32_t splitPartsWaiting;      // Refreshed.
  uint32_t messagesInOutputQueue;  // Refreshed.

  double bitsPerSecond;  // Refreshed: the bandwidth that flow control allows.
  NetTime connectionStartTime;
  PerSecondCount messagesPerSecond;
  PerSecondCount acksPerSecond;

  // Adds the counters of another link. `reliableMessagesSent` and everything from `bitsPerSecond`
  // on keep their values: the clients that show the server's totals know them that way.
  void Add(const ConnectionStatistics& other);
};
#pragma pack(pop)

static_assert(sizeof(ConnectionStatistics) == 296);
static_assert(offsetof(ConnectionStatistics, reliableMessagesSent) == 32);
static_assert(offsetof(ConnectionStatistics, messageDataBitsSent) == 48);
static_assert(offsetof(ConnectionStatistics, messageTotalBitsSent) == 80);
static_assert(offsetof(ConnectionStatistics, packetsWithOnlyAcks) == 112);
static_assert(offsetof(ConnectionStatistics, ackBitsSent) == 124);
static_assert(offsetof(ConnectionStatistics, packetsWithOnlyAcksAndResends) == 132);
static_assert(offsetof(ConnectionStatistics, messagesWaitingForAck) == 156);
static_assert(offsetof(ConnectionStatistics, packetsSent) == 172);
static_assert(offsetof(ConnectionStatistics, totalBitsSent) == 184);
static_assert(offsetof(ConnectionStatistics, sequencedOutOfOrder) == 192);
static_assert(offsetof(ConnectionStatistics, packetsReceived) == 208);
static_assert(offsetof(ConnectionStatistics, badBitsReceived) == 224);
static_assert(offsetof(ConnectionStatistics, acksReceived) == 232);
static_assert(offsetof(ConnectionStatistics, invalidMessagesReceived) == 244);
static_assert(offsetof(ConnectionStatistics, splitPartsWaiting) == 252);
static_assert(offsetof(ConnectionStatistics, bitsPerSecond) == 260);
static_assert(offsetof(ConnectionStatistics, connectionStartTime) == 268);
static_assert(offsetof(ConnectionStatistics, messagesPerSecond) == 272);
static_assert(offsetof(ConnectionStatistics, acksPerSecond) == 284);
