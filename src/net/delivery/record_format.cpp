#include "net/delivery/record_format.h"

#include "net/wire/message_reader.h"

namespace {

constexpr int kReliabilityBits = 4;
constexpr int kChannelBits = 5;
constexpr uint32_t kMaxRecordDataBits = 4600;

}  // namespace

int WriteRecord(net::BitStream& datagram, const InternalPacket& record) {
  const int startBit = datagram.numberOfBitsUsed;
  net::BitFieldWriter header(datagram);
  header.Write(record.messageNumber);
  header.WriteBits(static_cast<uint8_t>(record.reliability), kReliabilityBits);
  if (HasOrdering(record.reliability)) {
    header.WriteBits(record.orderingChannel, kChannelBits);
    header.Write(record.orderingIndex);
  }
  header.Write(record.splitCount != 0);
  if (record.splitCount != 0) {
    header.Write(record.splitId);
    header.WriteCompressed(record.splitIndex);
    header.WriteCompressed(record.splitCount);
  }
  header.WriteCompressed(static_cast<uint16_t>(record.dataBitLength));
  header.FlushAligned();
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
    if (!acceptSplit) return RecordKind::RefusedSplitPart;
    record.splitId = reader.Read<uint16_t>();
    record.splitIndex = reader.ReadCompressed<uint32_t>();
    record.splitCount = reader.ReadCompressed<uint32_t>();
  }

  record.dataBitLength = reader.ReadCompressed<uint16_t>();
  if (!reader.Require(record.dataBitLength != 0 && record.dataBitLength <= kMaxRecordDataBits)) {
    return RecordKind::None;
  }
  datagram.AlignRead();
  record.data = datagram.buffer + datagram.readOffset / 8;
  reader.SkipBits(8 * static_cast<int>(record.Bytes().size()));
  if (!reader.Ok()) return RecordKind::None;
  return isSplit ? RecordKind::SplitPart : RecordKind::Whole;
}
