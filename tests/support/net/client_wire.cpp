#include "support/net/client_wire.h"

#include <algorithm>
#include <array>

#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"

namespace {

std::array<uint8_t, 256> InverseSubstitution() {
  std::array<uint8_t, 256> inverse{};
  for (size_t i = 0; i < inverse.size(); ++i) {
    inverse[kSubstitutionTable[i]] = static_cast<uint8_t>(i);
  }
  return inverse;
}

}  // namespace

void WriteWireAcks(net::BitStream& datagram, std::span<const WireAckRange> ranges) {
  datagram.Write(!ranges.empty());
  if (ranges.empty()) return;
  datagram.WriteCompressed(static_cast<uint16_t>(ranges.size()));
  for (const auto [lowest, highest] : ranges) {
    WriteFields(datagram, lowest == highest, lowest);
    if (lowest != highest) datagram.Write(highest);
  }
}

void WriteWireRecord(net::BitStream& datagram, const WireRecord& record) {
  WriteFields(datagram, record.number, LowBits{static_cast<uint8_t>(record.reliability), 4});
  if (HasOrdering(record.reliability)) {
    WriteFields(datagram, LowBits{record.channel, 5}, record.orderingIndex);
  }
  datagram.Write(record.split.has_value());
  if (const auto& split = record.split) {
    WriteFields(datagram, split->id, Compressed(split->index), Compressed(split->count));
  }
  const size_t bitCount = record.bitCount != 0 ? record.bitCount : 8 * record.bytes.size();
  datagram.WriteCompressed(static_cast<uint16_t>(bitCount));
  datagram.AlignAndWriteBytes(
      record.bytes.first(std::min(record.bytes.size(), BitsToBytes(bitCount))));
}

std::vector<uint8_t> MakeWireDatagram(const std::vector<WireAckRange>& acks,
                                      const std::vector<WireRecord>& records) {
  net::BitStream datagram;
  WriteWireAcks(datagram, acks);
  for (const WireRecord& record : records) WriteWireRecord(datagram, record);
  std::vector<uint8_t> bytes;
  datagram.CopyOut(bytes);
  return bytes;
}

bool ReadWireAcks(net::BitStream& datagram, std::vector<WireAckRange>& ranges) {
  ranges.clear();
  MessageReader reader(datagram);
  const size_t count = reader.Read<bool>() ? reader.ReadCompressed<uint16_t>() : 0;
  while (reader.Ok() && ranges.size() < count) {
    const bool isSingle = reader.Read<bool>();
    WireAckRange& range = ranges.emplace_back();
    range.lowest = range.highest = reader.Read<uint16_t>();
    if (!isSingle) reader.Read(range.highest);
  }
  return reader.Ok();
}

std::optional<WireRecord> ReadWireRecord(net::BitStream& datagram) {
  MessageReader reader(datagram);
  WireRecord record;
  reader.Read(record.number);
  record.reliability = static_cast<PacketReliability>(reader.ReadBits(4));
  // The server reads none below the unreliable kind, and so sends none.
  if (!reader.Require(record.reliability >= PacketReliability::Unreliable)) return {};
  if (HasOrdering(record.reliability)) {
    record.channel = reader.ReadBits(5);
    reader.Read(record.orderingIndex);
  }
  if (reader.Read<bool>()) {
    record.split = WireRecord::Split{reader.Read<uint16_t>(), reader.ReadCompressed<uint32_t>(),
                                     reader.ReadCompressed<uint32_t>()};
  }
  record.bitCount = reader.ReadCompressed<uint16_t>();

  const int firstByte = BitsToBytes(datagram.readOffset);
  const int byteCount = BitsToBytes(record.bitCount);
  if (!reader.Require(byteCount > 0 && firstByte + byteCount <= datagram.BytesUsed())) return {};
  record.bytes = datagram.Bytes().subspan(firstByte, byteCount);
  datagram.SkipBits(8 * (firstByte + byteCount) - datagram.readOffset);
  return record;
}

void WriteScrambled(net::BitStream& datagram, std::span<const uint8_t> plain, uint16_t port) {
  static const std::array<uint8_t, 256> inverse = InverseSubstitution();
  const auto key = static_cast<uint8_t>(port ^ kPortKeyConstant);

  uint8_t check = 0;
  for (const uint8_t byte : plain) check ^= byte & kCheckMask;
  datagram.Write(check);
  for (size_t i = 0; i < plain.size(); ++i) {
    datagram.Write(static_cast<uint8_t>(inverse[plain[i]] ^ (i % 2 == 1 ? key : 0)));
  }
}

void WriteWireRpc(net::BitStream& message, uint8_t id, std::span<const uint8_t> payload,
                  int bitCount) {
  WriteFields(message, ID_RPC_CALL, id, Compressed(static_cast<uint32_t>(bitCount)));
  if (bitCount == 0) message.WriteCompressed(uint32_t{0});
  message.PutBits(payload.data(), bitCount, /*rightAligned=*/false);
}

std::optional<ReceivedRpc> ReadWireRpc(std::span<const uint8_t> message) {
  if (message.size() > kTimePrefixBytes && message[0] == ID_TIME_PREFIX) {
    message = message.subspan(kTimePrefixBytes);
  }
  if (message.empty() || message[0] != ID_RPC_CALL) return {};

  net::BitStream stream(message.subspan(1));
  ReceivedRpc rpc;
  uint32_t bitCount = 0;
  if (!stream.Read(rpc.id) || !stream.ReadCompressed(bitCount) ||
      bitCount > static_cast<uint32_t>(stream.UnreadBits())) {
    return {};
  }
  rpc.bitCount = static_cast<int>(bitCount);
  rpc.payload.resize(BitsToBytes(bitCount));
  stream.GetBits(rpc.payload.data(), rpc.bitCount, /*rightAlign=*/false);
  return rpc;
}
