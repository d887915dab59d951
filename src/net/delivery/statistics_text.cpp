/*
 * Formats one statistics record into the caller's buffer, line by line through `Text`, which cuts
 * off what does not fit. The summary adds the priorities up, while the full table shows them side
 * by side and averages its sent and received rates over the whole connection. Only the summary
 * with rates uses the state kept between calls: it measures from where the previous such call for
 * the record ended, and then moves that point to now.
 */
#include "net/delivery/statistics_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/clock.h"
#include "net/delivery/connection_statistics.h"
#include "net/wire/bit_stream.h"

namespace {

// These are separate choices, not flags to combine: they are compared for equality, so 3 selects
// nothing.
enum Verbosity { kSummaryWithRates = 1, kEveryCounter = 2, kSummary = 4 };

// Where the previous measurement of a record's rates ended.
struct RateBase {
  // Tells apart the connections that use one record in turn: when it differs from the record's
  // own, the totals below belong to an earlier one.
  NetTime connectionStartTime;
  NetTime time;
  uint64_t bitsSent;
  uint64_t bitsReceived;
};

// Records live as long as their peer's slots, so this has an entry for each slot at most.
std::unordered_map<const ConnectionStatistics*, RateBase> g_rateBases;

class Text {
 public:
  // The terminator makes the buffer a valid empty string before the first `Add`.
  explicit Text(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }

  // The format is argument 2 because the implicit `this` counts as the first.
  [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer_ + length_, kStatisticsTextBytes - length_, format, arguments);
    va_end(arguments);
    // The length is measured, since `vsnprintf` returns what the whole text would have needed.
    // With 2040 characters held, a line of 20 finds room for 7 and the terminator. The length is
    // then 2047, and later calls write only a terminator, so the room left never falls below 1.
    length_ += std::strlen(buffer_ + length_);
  }

  // `valueOf` is called with the priorities 0 to 3 and must return an unsigned int, as `%u` reads
  // it without conversion.
  template <typename ValueOf>
  void AddPerPriority(const char* label, ValueOf valueOf) {
    Add("%sSP:%u HP:%u MP:%u LP:%u\n", label, valueOf(0), valueOf(1), valueOf(2), valueOf(3));
  }

 private:
  char* const buffer_;
  size_t length_ = 0;
};

// Scripts parse these figures as 32-bit numbers.
unsigned Bytes(uint64_t bits) { return static_cast<unsigned>(BitsToBytes(bits)); }

// Gives 0 for a zero divisor, as when nothing has been sent yet or no time has passed, so that
// neither infinity nor NaN gets into the text.
float Quotient(float dividend, float divisor) { return divisor != 0 ? dividend / divisor : 0; }

float Seconds(NetTime from, NetTime to) { return static_cast<float>(MsSince(from, to)) / 1000; }

// A kilobit is 1000 bits here: 250,000 bits in 2 seconds give 125.
float KilobitsPerSecond(uint64_t bits, float seconds) {
  return Quotient(static_cast<float>(bits), seconds) / 1000;
}

// An estimate from resends, not a count of lost packets: 5,000 bits resent out of 200,000 sent
// give 2.5, and a resend that proved needless counts as well.
float LossPercent(const ConnectionStatistics& s) {
  return Quotient(static_cast<float>(s.messageTotalBitsResent) * 100,
                  static_cast<float>(s.totalBitsSent));
}

unsigned AllMessagesReceived(const ConnectionStatistics& s) {
  return s.messagesReceived + s.invalidMessagesReceived + s.duplicateMessagesReceived;
}

void AddSummary(Text& text, const ConnectionStatistics& s) {
  unsigned waiting = 0;
  unsigned sent = 0;
  for (int priority = 0; priority < kPriorityCount; ++priority) {
    waiting += s.messagesInSendBuffer[priority];
    sent += s.messagesSent[priority];
  }
  text.Add("Messages in Send buffer: %u\n", waiting);
  text.Add("Messages sent: %u\n", sent);
  text.Add("Bytes sent: %u\n", Bytes(s.totalBitsSent));
  text.Add("Acks sent: %u\n", s.acksSent);
  text.Add("Acks in send buffer: %u\n", s.acksInSendBuffer);
  text.Add("Messages waiting for ack: %u\n", s.messagesWaitingForAck);
  text.Add("Messages resent: %u\n", s.messagesResent);
  text.Add("Bytes resent: %u\n", Bytes(s.messageTotalBitsResent));
  text.Add("Packetloss: %.1f%%\n", LossPercent(s));
  text.Add("Messages received: %u\n", AllMessagesReceived(s));
  // Bad bits are included here, but not in the receive rate of `AddRates`.
  text.Add("Bytes received: %u\n", Bytes(s.bitsReceived + s.badBitsReceived));
  text.Add("Acks received: %u\n", s.acksReceived);
  text.Add("Duplicate acks received: %u\n", s.duplicateAcksReceived);
}

void AddRates(Text& text, const ConnectionStatistics& s) {
  const RateBase start{s.connectionStartTime, s.connectionStartTime, 0, 0};
  // The first call for a record starts from zero totals at the connection's start, so its rates
  // are averages over the connection so far.
  RateBase& base = g_rateBases.try_emplace(&s, start).first->second;
  if (base.connectionStartTime != s.connectionStartTime) base = start;

  const NetTime now = GetClockMs();
  // The total of all connections falls when one of them ends.
  const auto rate = [seconds = Seconds(base.time, now)](uint64_t before, uint64_t total) {
    // A total that fell gives 0, where the unsigned difference would wrap round to a huge number.
    // A rise from 1,000,000 to 1,300,000 bits in 2 seconds gives 150.
    return KilobitsPerSecond(total > before ? static_cast<uint32_t>(total - before) : 0, seconds);
  };
  text.Add("Inst. KBits per second: %.1f\n", s.bitsPerSecond / 1000);
  text.Add("KBits per second sent: %.1f\n", rate(base.bitsSent, s.totalBitsSent));
  text.Add("KBits per second received: %.1f\n", rate(base.bitsReceived, s.bitsReceived));
  // This must follow both rates, which read the old totals through the reference `base`.
  base = {s.connectionStartTime, now, s.totalBitsSent, s.bitsReceived};
}

// Leaves the rate bases alone, so asking for this table does not shorten the span that the next
// summary with rates measures.
void AddEveryCounter(Text& text, const ConnectionStatistics& s) {
  text.Add("Bytes sent:\t\t\t\t%u\n", Bytes(s.totalBitsSent));
  text.AddPerPriority("Messages in send buffer:\t\t",
                      [&](int i) { return s.messagesInSendBuffer[i]; });
  text.AddPerPriority("Messages sent:\t\t\t\t", [&](int i) { return s.messagesSent[i]; });
  text.AddPerPriority("Message data bytes sent:\t\t",
                      [&](int i) { return Bytes(s.messageDataBitsSent[i]); });
  // Headers have no counter of their own: they are what is left of the total without the data.
  text.AddPerPriority("Message header bytes sent:\t\t", [&](int i) {
    return Bytes(s.messageTotalBitsSent[i] - s.messageDataBitsSent[i]);
  });
  text.AddPerPriority("Message total bytes sent:\t\t",
                      [&](int i) { return Bytes(s.messageTotalBitsSent[i]); });

  text.Add("Bytes received:\t\t\t\tTtl:%u Good:%u Bad:%u\n",
           Bytes(s.bitsReceived + s.badBitsReceived), Bytes(s.bitsReceived),
           Bytes(s.badBitsReceived));
  text.Add("Packets received:\t\t\tTtl:%u Good:%u Bad:%u\n",
           s.packetsReceived + s.badPacketsReceived, s.packetsReceived, s.badPacketsReceived);
  // The total includes duplicates, whereas the summary's "Acks received" is the good ones alone.
  text.Add("Acks received:\t\t\t\tTtl:%u Good:%u Dup:%u\n",
           s.acksReceived + s.duplicateAcksReceived, s.acksReceived, s.duplicateAcksReceived);
  text.Add("Messages received:\t\t\tTotal:%u Valid:%u Invalid:%u Dup:%u\n", AllMessagesReceived(s),
           s.messagesReceived, s.invalidMessagesReceived, s.duplicateMessagesReceived);

  text.Add("Packetloss:\t\t\t\t%.1f%%\n", LossPercent(s));
  text.Add("Packets sent:\t\t\t\t%u\n", s.packetsSent);
  text.Add("Acks sent:\t\t\t\t%u\n", s.acksSent);
  text.Add("Acks in send buffer:\t\t\t%u\n", s.acksInSendBuffer);
  text.Add("Messages waiting for ack:\t\t%u\n", s.messagesWaitingForAck);
  text.Add("Ack bytes sent:\t\t\t\t%u\n", Bytes(s.ackBitsSent));
  text.Add("Sent packets containing only acks:\t%u\n", s.packetsWithOnlyAcks);
  text.Add("Sent packets w/only acks and resends:\t%u\n", s.packetsWithOnlyAcksAndResends);

  text.Add("Reliable messages resent:\t\t%u\n", s.messagesResent);
  text.Add("Reliable message data bytes resent:\t%u\n", Bytes(s.messageDataBitsResent));
  text.Add("Reliable message header bytes resent:\t%u\n",
           Bytes(s.messageTotalBitsResent - s.messageDataBitsResent));
  text.Add("Reliable message total bytes resent:\t%u\n", Bytes(s.messageTotalBitsResent));

  text.Add("Number of messages split:\t\t%u\n", s.messagesSplit);
  text.Add("Number of messages unsplit:\t\t%u\n", s.messagesUnsplit);
  text.Add("Message splits performed:\t\t%u\n", s.splitPartsMade);
  text.Add("Additional encryption bytes:\t\t%u\n", Bytes(s.encryptionBitsSent));

  text.Add("Sequenced messages out of order:\t%u\n", s.sequencedOutOfOrder);
  text.Add("Sequenced messages in order:\t\t%u\n", s.sequencedInOrder);
  text.Add("Ordered messages out of order:\t\t%u\n", s.orderedOutOfOrder);
  // Tools that read the table look for this label as it is.
  text.Add("Ordered messages in of order:\t\t%u\n", s.orderedInOrder);
  text.Add("Split messages waiting for reassembly:\t%u\n", s.splitPartsWaiting);
  text.Add("Messages in internal output queue:\t%u\n", s.messagesInOutputQueue);

  // Measured from the connection's start, so the two rates at the end are lifetime averages,
  // unlike the instantaneous one beside them.
  const float seconds = Seconds(s.connectionStartTime, GetClockMs());
  text.Add("Inst KBits per second:\t\t\t%.1f\n", static_cast<float>(s.bitsPerSecond) / 1000);
  text.Add("Elapsed time (sec):\t\t\t%.1f\n", seconds);
  text.Add("KBits per second sent:\t\t\t%.1f\n", KilobitsPerSecond(s.totalBitsSent, seconds));
  text.Add("KBits per second received:\t\t%.1f\n", KilobitsPerSecond(s.bitsReceived, seconds));
}

}  // namespace

void statsToString(const ConnectionStatistics* stats, char* buffer, int verbosity) {
  // Checked before the verbosity, so a null record gives this line even for a verbosity that would
  // otherwise leave the buffer untouched.
  if (stats == nullptr) {
    Text(buffer).Add("stats is a NULL pointer in statsToString\n");
  } else if (verbosity == kEveryCounter) {
    Text text(buffer);
    AddEveryCounter(text, *stats);
  } else if (verbosity == kSummary || verbosity == kSummaryWithRates) {
    Text text(buffer);
    AddSummary(text, *stats);
    // The rates go through the same `Text`, which appends them to the summary; a new one would
    // begin the buffer again.
    if (verbosity == kSummaryWithRates) AddRates(text, *stats);
  }
}
