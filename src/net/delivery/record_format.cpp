/*
 * Writes one message as a record in a datagram and reads it back. Both directions must take the
 * same fields in the same order, because the reliability and the split flag alone tell which
 * optional fields follow. The data starts on a byte boundary, which lets ReadRecord point into the
 * datagram instead of copying.
 */
#include "net/delivery/record_format.h"

#include "net/wire/message_reader.h"

namespace {

constexpr unsigned kReliabilityBits = 4;
constexpr unsigned kChannelBits = 5;
constexpr uint32_t kMaxRecordDataBits = 4600;

// Cuts off what exceeds the field: 19 in 4 bits becomes 3. The count must stay below 32.
net::BitField LowBits(uint32_t value, unsigned count) {
  return {value & ((1u << count) - 1), count};
}

}  // namespace

int WriteRecord(net::BitStream& datagram, const InternalPacket& record) {
  using net::BitStream;
  const int startBit = datagram.numberOfBitsUsed;
  // The header is gathered in a register, at most 59 bits for a whole message, and written with
  // its padding in one store.
  const bool isSplit = record.splitCount != 0;
  net::BitField header =
      BitStream::FieldOf(record.messageNumber)
          .Then(LowBits(static_cast<uint32_t>(record.reliability), kReliabilityBits));
  if (HasOrdering(record.reliability)) {
    header = header.Then(LowBits(record.orderingChannel, kChannelBits))
                 .Then(BitStream::FieldOf(record.orderingIndex));
  }
  header = header.Then({isSplit ? 1u : 0u, 1});
  if (isSplit) {
    // Up to 82 more bits: they go on their own.
    datagram.WriteField(header);
    datagram.Write(record.splitId);
    datagram.WriteCompressed(record.splitIndex);
    datagram.WriteCompressed(record.splitCount);
    header = {};
  }
  // Padding depends on where the record starts: from bit 1, 21 header bits and a 17-bit length end
  // at 39, so one bit follows.
  datagram.WriteFieldAligned(
      header.Then(BitStream::CompressedFieldOf(static_cast<uint16_t>(record.dataBitLength))));
  datagram.WriteBytes(record.Bytes());
  return datagram.numberOfBitsUsed - startBit;
}

RecordKind ReadRecord(net::BitStream& datagram, bool acceptSplit, InternalPacket& record) {
  MessageReader reader(datagram);
  record.messageNumber = reader.Read<MessageNumberType>();
  record.reliability = static_cast<PacketReliability>(reader.ReadBits(kReliabilityBits));
  reader.Require(record.reliability >= PacketReliability::Unreliable);
  if (HasOrdering(record.reliability)) {
    record.orderingChannel = reader.ReadBits(kChannelBits);
    record.orderingIndex = reader.Read<uint16_t>();
  }

  const bool isSplit = reader.Read<bool>();
  if (isSplit) {
    // Reading stops right after the flag, with the length and data unset, so the next record
    // cannot be read from here.
    if (!acceptSplit) return RecordKind::RefusedSplitPart;
    record.splitId = reader.Read<uint16_t>();
    record.splitIndex = reader.ReadCompressed<uint32_t>();
    record.splitCount = reader.ReadCompressed<uint32_t>();
  }

  record.dataBitLength = reader.ReadCompressed<uint16_t>();
  // A length of 4600 bits passes, 4601 or 0 does not.
  if (!reader.Require(record.dataBitLength != 0 && record.dataBitLength <= kMaxRecordDataBits)) {
    return RecordKind::None;
  }
  datagram.AlignRead();
  // Set before the bytes are known to be there, so it is valid only when the result is Whole or
  // SplitPart.
  record.data = datagram.buffer + datagram.readOffset / 8;
  reader.SkipBits(8 * static_cast<int>(record.Bytes().size()));
  if (!reader.Ok()) return RecordKind::None;
  return isSplit ? RecordKind::SplitPart : RecordKind::Whole;
}
