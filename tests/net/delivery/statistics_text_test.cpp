/*
 * Checks the text that statsToString writes for a connection record at verbosity 1, 2 and 4, and
 * what it does with other levels and with a null record. Sample fills a record, TextOf prints it
 * into a marked buffer, and the tests compare the result with whole texts or fragments worked out
 * by hand. The rates at verbosity 1 also depend on earlier calls for the same record, so the order
 * of calls within that test matters. The fixture's manual clock moves when a test advances it,
 * which keeps elapsed times exact.
 */
#include "net/delivery/statistics_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/delivery/connection_statistics.h"
#include "support/base/manual_clock.h"

namespace {

using testing::StartsWith;

// A record two seconds old, each counter with its own value.
ConnectionStatistics Sample() {
  ConnectionStatistics s{};
  for (uint32_t i = 0; i < 4; ++i) {
    s.messagesInSendBuffer[i] = 1 + i;
    s.messagesSent[i] = 5 + i;
    s.messageDataBitsSent[i] = 80 * (i + 1);
    // The 40 bits beyond the data are the header's share, which the full listing shows as 5 bytes
    // for each queue.
    s.messageTotalBitsSent[i] = 80 * (i + 1) + 40;
  }
  // Prints as 1000 bytes. The loss figure is the resent bits over these: 800 / 8000 = 10.0%.
  s.totalBitsSent = 8000;
  s.acksSent = 11;
  s.acksInSendBuffer = 12;
  s.messagesWaitingForAck = 13;
  s.messagesResent = 14;
  s.messageDataBitsResent = 480;
  s.messageTotalBitsResent = 800;
  s.messagesReceived = 15;
  s.duplicateMessagesReceived = 16;
  // One bit more than 200 bytes, so the expected 201 shows that a partial byte rounds up. The 7
  // bad bits print as 1 byte for the same reason.
  s.bitsReceived = 1601;
  s.badBitsReceived = 7;
  s.acksReceived = 17;
  s.duplicateAcksReceived = 18;
  s.packetsReceived = 19;
  s.badPacketsReceived = 2;
  s.packetsSent = 20;
  s.ackBitsSent = 88;
  s.packetsWithOnlyAcksAndResends = 21;
  s.messagesSplit = 22;
  s.messagesUnsplit = 23;
  s.splitPartsMade = 24;
  s.encryptionBitsSent = 64;
  s.sequencedOutOfOrder = 25;
  s.sequencedInOrder = 26;
  s.orderedOutOfOrder = 27;
  s.orderedInOrder = 28;
  s.splitPartsWaiting = 29;
  s.messagesInOutputQueue = 30;
  s.bitsPerSecond = 28800;
  // An age of two seconds turns 8000 bits sent into 4.0 kbit/s and 1601 bits received into 0.8.
  s.connectionStartTime = GetClockMs() - 2000;
  return s;
}

std::string TextOf(const ConnectionStatistics* stats, int verbosity) {
  char buffer[kStatisticsTextBytes];
  std::memset(buffer, 'Z', sizeof buffer);
  statsToString(stats, buffer, verbosity);
  // strnlen stops at the end of the buffer, because a call that writes nothing leaves no
  // terminator among the 'Z's.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// The summary adds up the four queues: 1 + 2 + 3 + 4 = 10 waiting and 5 + 6 + 7 + 8 = 26 sent.
// Messages received include the duplicates, 15 + 16 = 31.
constexpr const char* kSummary =
    "Messages in Send buffer: 10\nMessages sent: 26\nBytes sent: 1000\nAcks sent: 11\n"
    "Acks in send buffer: 12\nMessages waiting for ack: 13\nMessages resent: 14\n"
    "Bytes resent: 100\nPacketloss: 10.0%\nMessages received: 31\nBytes received: 201\n"
    "Acks received: 17\nDuplicate acks received: 18\n";

class StatisticsText : public testing::Test {
 protected:
  ManualClock clock_;
};

TEST_F(StatisticsText, SummarisesAtVerbosityFour) {
  const ConnectionStatistics s = Sample();
  EXPECT_EQ(TextOf(&s, 4), kSummary);
}

TEST_F(StatisticsText, ListsEveryCounterAtVerbosityTwo) {
  const ConnectionStatistics s = Sample();
  char expected[kStatisticsTextBytes];
  // Received totals are sums here as well: 19 good and 2 bad packets make 21, 17 and 18 acks make
  // 35. Header bytes are total less data, so the resends give (800 - 480) / 8 = 40.
  std::snprintf(
      expected, sizeof expected,
      "Bytes sent:\t\t\t\t%u\nMessages in send buffer:\t\tSP:%u HP:%u MP:%u LP:%u\nMessages "
      "sent:\t\t\t\tSP:%u HP:%u MP:%u LP:%u\nMessage data bytes sent:\t\tSP:%u HP:%u MP:%u "
      "LP:%u\nMessage header bytes sent:\t\tSP:%u HP:%u MP:%u LP:%u\nMessage total bytes "
      "sent:\t\tSP:%u HP:%u MP:%u LP:%u\nBytes received:\t\t\t\tTtl:%u Good:%u Bad:%u\nPackets "
      "received:\t\t\tTtl:%u Good:%u Bad:%u\nAcks received:\t\t\t\tTtl:%u Good:%u Dup:%u\nMessages "
      "received:\t\t\tTotal:%u Valid:%u Invalid:%u Dup:%u\nPacketloss:\t\t\t\t%.1f%%\nPackets "
      "sent:\t\t\t\t%u\nAcks sent:\t\t\t\t%u\nAcks in send buffer:\t\t\t%u\nMessages waiting for "
      "ack:\t\t%u\nAck bytes sent:\t\t\t\t%u\nSent packets containing only acks:\t%u\nSent "
      "packets w/only acks and resends:\t%u\nReliable messages resent:\t\t%u\nReliable message "
      "data bytes resent:\t%u\nReliable message header bytes resent:\t%u\nReliable message "
      "total bytes resent:\t%u\nNumber of messages split:\t\t%u\nNumber of messages "
      "unsplit:\t\t%u\nMessage splits performed:\t\t%u\nAdditional encryption "
      "bytes:\t\t%u\nSequenced messages out of order:\t%u\nSequenced messages in "
      "order:\t\t%u\nOrdered messages out of order:\t\t%u\nOrdered messages in of "
      "order:\t\t%u\nSplit messages waiting for reassembly:\t%u\nMessages in internal output "
      "queue:\t%u\nInst KBits per second:\t\t\t%.1f\nElapsed time (sec):\t\t\t%.1f\nKBits per "
      "second sent:\t\t\t%.1f\nKBits per second received:\t\t%.1f\n",
      1000, 1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40, 5, 5, 5, 5, 15, 25, 35, 45, 201, 201, 1, 21, 19,
      2, 35, 17, 18, 31, 15, 0, 16, 10.0, 20, 11, 12, 13, 11, 0, 21, 14, 60, 40, 100, 22, 23, 24, 8,
      25, 26, 27, 28, 29, 30, 28.8, 2.0, 4.0, 0.8);
  EXPECT_EQ(TextOf(&s, 2), expected);
}

TEST_F(StatisticsText, MeasuresRatesSinceTheLastCallForTheSameRecord) {
  ConnectionStatistics s = Sample();
  const std::string rates =
      "Inst. KBits per second: 28.8\nKBits per second sent: %s\n"
      "KBits per second received: %s\n";
  const auto withRates = [&](const char* sent, const char* received) {
    char text[256];
    std::snprintf(text, sizeof text, rates.c_str(), sent, received);
    // The summary is joined on after formatting, since the bare percent sign in its "10.0%" would
    // be read by snprintf as a conversion.
    return kSummary + std::string(text);
  };
  EXPECT_EQ(TextOf(&s, 1), withRates("4.0", "0.8"));  // From the connection's start.
  EXPECT_EQ(TextOf(&s, 1), withRates("0.0", "0.0"));  // No time has passed.

  clock_.AdvanceMs(1000);
  // 16000 bits in the second since the last call give 16.0; an average from the connection's start
  // would give 24000 bits / 3 s = 8.0.
  s.totalBitsSent += 16000;
  s.bitsReceived = 1000;  // A total that fell.
  EXPECT_THAT(TextOf(&s, 1), testing::EndsWith("sent: 16.0\nKBits per second received: 0.0\n"));

  // Another record has rates of its own.
  ConnectionStatistics other = Sample();
  // 2000 bits over the two seconds since this record's own start.
  other.totalBitsSent = 2000;
  EXPECT_THAT(TextOf(&other, 1), testing::HasSubstr("sent: 1.0\n"));

  // A new connection in the same record starts anew.
  clock_.AdvanceMs(1000);
  // The start time moves forward and the bits sent drop from 24000 to 8000, so the remembered
  // totals no longer apply and the rates run from the new start again.
  s = Sample();
  EXPECT_EQ(TextOf(&s, 1), withRates("4.0", "0.8"));
}

TEST_F(StatisticsText, PrintsZeroForAZeroDivisor) {
  ConnectionStatistics s{};
  // Starting now makes the elapsed time 0, and the bits sent are 0 too. Without a guard the loss
  // and the rates would be 0 / 0, which floating point does not print as 0.0.
  s.connectionStartTime = GetClockMs();
  EXPECT_THAT(TextOf(&s, 4), testing::HasSubstr("Packetloss: 0.0%\n"));
  const std::string everything = TextOf(&s, 2);
  EXPECT_THAT(everything, testing::HasSubstr("Packetloss:\t\t\t\t0.0%\n"));
  EXPECT_THAT(everything, testing::EndsWith("(sec):\t\t\t0.0\nKBits per second sent:\t\t\t0.0\n"
                                            "KBits per second received:\t\t0.0\n"));
}

TEST_F(StatisticsText, PrintsTheLow32BitsOfAByteCount) {
  ConnectionStatistics s = Sample();
  // The count is 2^32 + 5 bytes, held as bits in 64-bit arithmetic; its low 32 bits are 5.
  s.totalBitsSent = 8 * ((uint64_t{1} << 32) + 5);
  EXPECT_THAT(TextOf(&s, 4), testing::HasSubstr("\nBytes sent: 5\n"));
}

TEST_F(StatisticsText, WritesNothingForAnUnknownVerbosity) {
  const ConnectionStatistics s = Sample();
  // A buffer still full of 'Z' means that not even a terminator was written, so a caller that
  // passes such a level must not read its buffer as a string unless it was terminated before.
  for (const int verbosity : {0, 3, 5, -1})
    EXPECT_EQ(TextOf(&s, verbosity), std::string(kStatisticsTextBytes, 'Z'));
}

TEST_F(StatisticsText, NamesANullRecord) {
  // Level 0 writes nothing for a real record, yet it gets the message here, so the null case does
  // not depend on the level. The 41 characters and their terminator fit the 64 bytes.
  for (const int verbosity : {0, 1, 2, 4}) {
    char buffer[64];
    std::memset(buffer, 'Z', sizeof buffer);
    statsToString(nullptr, buffer, verbosity);
    EXPECT_STREQ(buffer, "stats is a NULL pointer in statsToString\n");
    EXPECT_EQ(std::strlen(buffer), 41u);
  }
}

}  // namespace
