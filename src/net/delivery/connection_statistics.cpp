/*
 * Sums one link's counters into another record, field by field, so that a single record can show
 * the totals of several links.
 */
#include "net/delivery/connection_statistics.h"

void ConnectionStatistics::Add(const ConnectionStatistics& other) {
  // These arrays have one entry for each priority. The array of reliable messages is left out
  // here, which keeps the rule stated at the declaration.
  for (int priority = 0; priority < kPriorityCount; ++priority) {
    messagesInSendBuffer[priority] += other.messagesInSendBuffer[priority];
    messagesSent[priority] += other.messagesSent[priority];
    messageDataBitsSent[priority] += other.messageDataBitsSent[priority];
    messageTotalBitsSent[priority] += other.messageTotalBitsSent[priority];
  }
  // A counter added to the struct is not summed until it has a line of its own here. The additions
  // are unsigned: a 32-bit counter at 4294967290 plus 10 becomes 4.
  packetsWithOnlyAcks += other.packetsWithOnlyAcks;
  acksSent += other.acksSent;
  // Buffer levels are added as they stand, so refresh both records first if the total has to be
  // current.
  acksInSendBuffer += other.acksInSendBuffer;
  ackBitsSent += other.ackBitsSent;
  packetsWithOnlyAcksAndResends += other.packetsWithOnlyAcksAndResends;
  messagesResent += other.messagesResent;
  messageDataBitsResent += other.messageDataBitsResent;
  messageTotalBitsResent += other.messageTotalBitsResent;
  messagesWaitingForAck += other.messagesWaitingForAck;
  messagesUnsplit += other.messagesUnsplit;
  messagesSplit += other.messagesSplit;
  splitPartsMade += other.splitPartsMade;
  packetsSent += other.packetsSent;
  encryptionBitsSent += other.encryptionBitsSent;
  totalBitsSent += other.totalBitsSent;
  sequencedOutOfOrder += other.sequencedOutOfOrder;
  sequencedInOrder += other.sequencedInOrder;
  orderedOutOfOrder += other.orderedOutOfOrder;
  orderedInOrder += other.orderedInOrder;
  packetsReceived += other.packetsReceived;
  badPacketsReceived += other.badPacketsReceived;
  bitsReceived += other.bitsReceived;
  badBitsReceived += other.badBitsReceived;
  acksReceived += other.acksReceived;
  duplicateAcksReceived += other.duplicateAcksReceived;
  messagesReceived += other.messagesReceived;
  invalidMessagesReceived += other.invalidMessagesReceived;
  duplicateMessagesReceived += other.duplicateMessagesReceived;
  splitPartsWaiting += other.splitPartsWaiting;
  messagesInOutputQueue += other.messagesInOutputQueue;
}
