/*
 * Moves a set of files as one header message followed by one message per entry, and turns them
 * back into handler calls on the other side. Both ends must agree on the order of the fields,
 * because nothing in a message labels them. A header fills in the receiver that PrepareReceive
 * registered under the set id, and file messages are then read by what it stored. The file with
 * the highest index ends the receiver. Whatever ends one goes through Retire, which holds it back
 * while CallHandler is running.
 */
#include "net_extensions/files/file_list_transfer.h"

#include <utility>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"
#include "net_extensions/files/file_list.h"

namespace {

constexpr int kNameLimit = FileList::kMaxNameChars + 1;
// A progress notice: its id, three counts, and then the first part of the message it reports on.
constexpr uint32_t kProgressInnerIdOffset = 13;

}  // namespace

// `setId` must be one that the recipient's own PrepareReceive returned for this sender, or the
// recipient drops the messages.
void FileListTransfer::Send(const FileList* fileList, NetPeerInterface* target, PlayerID recipient,
                            uint16_t setId, PacketPriority priority, char orderingChannel,
                            bool compressData) {
  if (fileList == nullptr || target == nullptr) return;
  // Reliable and ordered on one channel, so the header arrives ahead of the files and the highest
  // index last. OnFile rests on both: it drops files that precede the header and ends the set at
  // the last index.
  const auto send = [&](const net::BitStream& message) {
    target->SendStream(&message, priority, PacketReliability::ReliableOrdered, orderingChannel,
                       recipient, false);
  };
  const auto& entries = fileList->fileList;

  net::BitStream header;
  WriteFields(header, ID_FILE_SET_HEADER, setId, !entries.IsEmpty());
  if (entries.IsEmpty()) {
    send(header);
    return;
  }

  // One code serves the whole set, so its table goes out once.
  std::vector<net::BitStream> codes;
  uint32_t compressedBytes = 0;
  header.Write(compressData);
  if (compressData) {
    HuffmanEncodingTree::Frequencies frequencies{};
    for (const FileListEntry& entry : entries) {
      for (const uint8_t byte : entry.data) ++frequencies[byte];
    }
    const HuffmanEncodingTree tree(frequencies);
    codes.resize(entries.Size());
    // Encoded before the header is finished, since the header carries the sum of the compressed
    // sizes. Each entry keeps its own stream for its own message below.
    for (size_t index = 0; index < entries.Size(); ++index) {
      tree.EncodeBytes(entries[index].data, codes[index]);
      compressedBytes += static_cast<uint32_t>(codes[index].BytesUsed());
    }
    for (const uint32_t frequency : frequencies) header.WriteCompressed(frequency);
  }
  uint32_t totalFinalLength = 0;
  // Sums fileLength, not dataLength: an entry that holds only the 20-byte digest of a 1000-byte
  // file adds 1000.
  for (const FileListEntry& entry : entries) totalFinalLength += entry.fileLength;
  WriteFields(header, Compressed(static_cast<uint32_t>(entries.Size())),
              Compressed(totalFinalLength));
  if (compressData) header.WriteCompressed(compressedBytes);
  send(header);

  for (size_t index = 0; index < entries.Size(); ++index) {
    const FileListEntry& entry = entries[index];
    net::BitStream file;
    WriteFields(file, ID_FILE_SET_FILE, entry.context, setId,
                Compressed(static_cast<uint32_t>(index)), Compressed(entry.dataLength));
    // The length goes out in bits, since a code can end inside a byte: 13 bits take 2 bytes, and
    // the 3 bits left over must not be decoded.
    if (compressData) file.WriteCompressed(static_cast<uint32_t>(codes[index].numberOfBitsUsed));
    stringCompressor_->EncodeToStream(entry.filename, kNameLimit, file);
    if (compressData) {
      file.AppendAllFrom(codes[index]);
    } else {
      file.WriteBytes(entry.data);
    }
    send(file);
  }
}

uint16_t FileListTransfer::PrepareReceive(FileListTransferCBInterface* handler, bool deleteHandler,
                                          PlayerID allowedSender) {
  if (peer == nullptr || peer->GetIndexFromPlayerID(allowedSender) == -1) return kNoSetId;
  const uint16_t setId = nextSetId;
  // Ids run from 0 to 65534 and then start over at 0, which skips 65535, the value of kNoSetId.
  nextSetId = setId == kNoSetId - 1 ? 0 : setId + 1;
  // Ends a leftover through Retire. Letting the assignment below replace it would destroy it at
  // once, even while its handler is being called.
  RemoveReceiver(setId);
  receivers[setId] = std::make_unique<FileListReceiver>(handler, deleteHandler, allowedSender);
  return setId;
}

void FileListTransfer::Clear() {
  // The map is emptied before the first receiver ends, so a handler's destructor that calls back
  // into this object finds none of them and cannot disturb the loop.
  for (auto& [setId, receiver] : std::exchange(receivers, {})) Retire(std::move(receiver));
}

void FileListTransfer::RemoveReceiversFrom(PlayerID sender) {
  for (auto entry = receivers.begin(); entry != receivers.end();) {
    if (entry->second->allowedSender != sender) {
      ++entry;
      continue;
    }
    Retire(std::move(entry->second));
    entry = receivers.erase(entry);
  }
}

void FileListTransfer::Update(NetPeerInterface* /*peer*/) {
  for (const PlayerID sender : closedSenders_.Take()) RemoveReceiversFrom(sender);
}

void FileListTransfer::OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID address) {
  // The network thread calls this while the receivers may be in use on the user's thread.
  closedSenders_.Add(address);
}

PluginReceiveResult FileListTransfer::OnReceive(NetPeerInterface* /*peer*/, Packet* packet) {
  if (packet == nullptr || packet->byteLength == 0) return PluginReceiveResult::ContinueProcessing;
  switch (packet->bytes[0]) {
    case ID_DISCONNECT_NOTICE:
    case ID_CONNECTION_DROPPED:
      RemoveReceiversFrom(packet->senderId);
      return PluginReceiveResult::ContinueProcessing;
    case ID_FILE_SET_HEADER:
      OnSetHeader(*packet);
      return PluginReceiveResult::StopAndFree;
    case ID_FILE_SET_FILE:
      OnFile(*packet, /*isProgress=*/false);
      return PluginReceiveResult::StopAndFree;
    case ID_SPLIT_PROGRESS:
      // The length test comes first, since the byte at offset 13 (1 for the id plus 3 * 4 for the
      // counts) exists only in packets of 14 bytes or more.
      if (packet->byteLength <= kProgressInnerIdOffset ||
          packet->bytes[kProgressInnerIdOffset] != ID_FILE_SET_FILE) {
        return PluginReceiveResult::ContinueProcessing;
      }
      OnFile(*packet, /*isProgress=*/true);
      return PluginReceiveResult::StopAndFree;
    default:
      return PluginReceiveResult::ContinueProcessing;
  }
}

void FileListTransfer::OnSetHeader(const Packet& packet) {
  MessageReader reader(packet.bytes, packet.bitLength);
  reader.Read<uint8_t>();
  const auto setId = reader.Read<uint16_t>();
  const auto hasFiles = reader.Read<bool>();
  const auto found = receivers.find(setId);
  // A known set id is not enough: the message must also come from the system that PrepareReceive
  // was given. Anything else is dropped without a handler call.
  if (!reader.Ok() || found == receivers.end() || found->second->allowedSender != packet.senderId) {
    return;
  }
  FileListReceiver& receiver = *found->second;
  if (!hasFiles) {
    // The receiver stays: the sender might still send a set under this id.
    CallHandler(receiver, [&](FileListTransferCBInterface& handler) {
      handler.OnFileReceived(0, nullptr, nullptr, 0, 0, setId, 0, 0, 0, 0);
    });
    return;
  }

  // Read whole before anything changes, so a header cut short leaves the receiver as it was.
  const auto isCompressed = reader.Read<bool>();
  HuffmanEncodingTree::Frequencies frequencies{};
  if (isCompressed) {
    for (uint32_t& frequency : frequencies) frequency = reader.ReadCompressed<uint32_t>();
  }
  const auto setCount = reader.ReadCompressed<uint32_t>();
  const auto totalFinalLength = reader.ReadCompressed<uint32_t>();
  const auto totalTransmittedLength =
      isCompressed ? reader.ReadCompressed<uint32_t>() : totalFinalLength;
  if (!reader.Ok()) return;

  receiver.isCompressed = isCompressed;
  if (isCompressed) receiver.tree.BuildFromFrequencies(frequencies);
  receiver.setCount = setCount;
  receiver.setTotalFinalLength = totalFinalLength;
  receiver.setTotalTransmittedLength = totalTransmittedLength;
  receiver.hasHeader = true;
}

void FileListTransfer::OnFile(const Packet& packet, bool isProgress) {
  net::BitStream stream(packet.bytes, packet.byteLength, /*copy=*/false);
  // Keeps the padding of the last byte out of UnreadBits, on which the length check below relies.
  // Taking the smaller value keeps reads inside the packet's bytes.
  stream.SetBitsUsed(static_cast<int>(std::min(packet.bitLength, 8 * packet.byteLength)));
  MessageReader reader(stream);
  reader.Read<uint8_t>();
  uint32_t partsReceived = 0;
  uint32_t partsTotal = 0;
  uint32_t partLength = 0;
  if (isProgress) {
    reader.Read(partsReceived, partsTotal, partLength);
    reader.Read<uint8_t>();
  }
  const auto context = reader.Read<uint8_t>();
  const auto setId = reader.Read<uint16_t>();
  const auto found = receivers.find(setId);
  if (!reader.Ok() || found == receivers.end() || found->second->allowedSender != packet.senderId) {
    return;
  }
  FileListReceiver* const receiver = found->second.get();
  const auto fileIndex = reader.ReadCompressed<uint32_t>();
  const auto dataLength = reader.ReadCompressed<uint32_t>();
  // Only the header tells whether this field is present. Before a header the flag is false, and
  // the hasHeader test below then rejects the message.
  const auto codeBits = receiver->isCompressed ? reader.ReadCompressed<uint32_t>() : 0;
  std::string name;
  if (!reader.Ok() || !receiver->hasHeader || fileIndex >= receiver->setCount ||
      !stringCompressor_->DecodeFromStream(name, kNameLimit, stream)) {
    return;
  }
  const uint32_t transmittedLength = receiver->isCompressed ? BitsToBytes(codeBits) : dataLength;
  // Copied now, because CallHandler may destroy the receiver before it returns, and setCount is
  // needed after that.
  const uint32_t setCount = receiver->setCount;
  const uint32_t totalTransmittedLength = receiver->setTotalTransmittedLength;
  const uint32_t totalFinalLength = receiver->setTotalFinalLength;

  if (isProgress) {
    CallHandler(*receiver, [&](FileListTransferCBInterface& handler) {
      handler.OnDownloadProgress(fileIndex, name.c_str(), transmittedLength, dataLength, setId,
                                 setCount, totalTransmittedLength, totalFinalLength, context,
                                 partsReceived, partsTotal, partLength);
    });
    return;
  }

  // The lengths are checked against the message before anything is allocated for them. A code
  // spends at least one bit on each byte.
  const auto bitsLeft = static_cast<uint64_t>(stream.UnreadBits());
  // The product needs 64 bits: a dataLength of 536870912 times 8 is 2^32, which would wrap to 0 in
  // 32 bits and pass.
  if (receiver->isCompressed ? codeBits > bitsLeft || dataLength > codeBits
                             : uint64_t{dataLength} * 8 > bitsLeft) {
    return;
  }
  std::vector<uint8_t> block(dataLength);
  if (receiver->isCompressed) {
    if (receiver->tree.DecodeToBuffer(stream, codeBits, block) != dataLength) return;
  } else if (!block.empty() && !stream.ReadBytes(block)) {
    return;
  }
  CallHandler(*receiver, [&](FileListTransferCBInterface& handler) {
    handler.OnFileReceived(fileIndex, name.c_str(), block.empty() ? nullptr : block.data(),
                           transmittedLength, dataLength, setId, setCount, totalTransmittedLength,
                           totalFinalLength, context);
  });
  // The handler may have ended this set or started another under its id.
  const auto after = receivers.find(setId);
  // `receiver` may no longer exist and is only compared, not read. A receiver made during the call
  // cannot share its address, as the old one was kept until the handler returned. setCount is at
  // least 1 here, since fileIndex is below it.
  if (fileIndex == setCount - 1 && after != receivers.end() && after->second.get() == receiver) {
    RemoveReceiver(setId);
  }
}

void FileListTransfer::RemoveReceiver(uint16_t setId) {
  const auto found = receivers.find(setId);
  if (found == receivers.end()) return;
  Retire(std::move(found->second));
  receivers.erase(found);
}

void FileListTransfer::Retire(std::unique_ptr<FileListReceiver> receiver) {
  if (handlerCallDepth_ > 0) retired_.push_back(std::move(receiver));
  // Otherwise it ends here, with the argument.
}

// The depth counts calls within calls. If a handler leads to another handler call, the inner
// return must not free the outer call's receiver, so only the return to depth 0 clears retired_.
template <typename Call>
void FileListTransfer::CallHandler(FileListReceiver& receiver, Call call) {
  ++handlerCallDepth_;
  call(*receiver.handler);
  if (--handlerCallDepth_ == 0) retired_.clear();
}

FileListTransfer* CreateFileListTransfer() { return new FileListTransfer; }
void DestroyFileListTransfer(FileListTransfer* transfer) { delete transfer; }
