#include "net_extensions/topology/router.h"

#include <cstring>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"

namespace {

using Key = PlayerIdAndGroupId;
using RouteTree = DataStructures::LinkGraph::RouteTree;

bool HasTimePrefix(std::span<const uint8_t> bytes, uint32_t bitLength) {
  return bitLength >= kTimePrefixBits && bytes[0] == ID_TIME_PREFIX;
}

// Ids that the peer and the connection graph produce for their own system: a routed copy would
// fake another system's connection or loss.
bool IsNotice(uint8_t id) {
  switch (id) {
    case ID_CONNECT_COMPLETE:
    case ID_DISCONNECT_NOTICE:
    case ID_CONNECTION_DROPPED:
    case ID_CONNECT_ACCEPTED:
    case ID_PONG_OFFLINE:
    case ID_REMOTE_PLAYER_LEFT:
    case ID_REMOTE_PLAYER_LOST:
    case ID_REMOTE_PLAYER_JOINED:
      return true;
    default:
      return false;
  }
}

// How a routed message travels on every hop, and what it carries.
struct RoutedHeader {
  std::optional<uint32_t> time;
  uint8_t priority = 0;
  uint8_t reliability = 0;
  uint8_t channel = 0;
  uint32_t payloadBits = 0;
  std::span<const uint8_t> payload;  // Its last partial byte in the high bits.

  bool IsValid() const {
    return payloadBits > 0 && priority <= static_cast<uint8_t>(PacketPriority::Low) &&
           reliability >= static_cast<uint8_t>(PacketReliability::Unreliable) &&
           reliability <= static_cast<uint8_t>(PacketReliability::ReliableSequenced) &&
           channel < kOrderingChannelCount;
  }

  // The message up to and including the payload, in a fresh stream for each hop.
  void WriteTo(net::BitStream& stream) const {
    if (time) {
      stream.Write(uint8_t{ID_TIME_PREFIX});
      stream.Write(*time);
    }
    stream.Write(uint8_t{ID_TREE_MULTICAST});
    stream.WriteCompressed(priority);
    stream.WriteCompressed(reliability);
    stream.WriteCompressed(channel);
    stream.Write(payloadBits);
    stream.AlignWrite();
    stream.PutBits(payload.data(), static_cast<int>(payloadBits), /*rightAligned=*/false);
  }

  void Send(NetPeerInterface* peer, const net::BitStream& stream, PlayerID target) const {
    peer->SendStream(&stream, static_cast<PacketPriority>(priority),
                     static_cast<PacketReliability>(reliability), static_cast<char>(channel),
                     target, false);
  }
};

struct SubtreeRecord {
  bool deliverHere = false;
  PlayerID address;
  uint16_t childCount = 0;

  bool ReadFrom(net::BitStream& stream) {
    return stream.Read(deliverHere) && stream.Read(address) && stream.ReadCompressed(childCount);
  }
  void WriteTo(net::BitStream& stream) const {
    stream.Write(deliverHere);
    stream.Write(address);
    stream.WriteCompressed(childCount);
  }
};

void WriteSubtree(net::BitStream& stream, const RouteTree& node, const AddressList& recipients) {
  bool deliverHere = false;
  for (const PlayerID recipient : recipients.Addresses())
    deliverHere |= recipient == node.value.playerId;
  SubtreeRecord{deliverHere, node.value.playerId, static_cast<uint16_t>(node.children.Size())}
      .WriteTo(stream);
  for (const auto& child : node.children) WriteSubtree(stream, *child, recipients);
}

// Sends the message to each child of the tree's root, with this system's address as that child
// sees it and the child's subtree behind it.
void ForwardToChildren(NetPeerInterface* peer, const RoutedHeader& header, const RouteTree& tree,
                       const AddressList& recipients) {
  for (const auto& child : tree.children) {
    net::BitStream stream;
    header.WriteTo(stream);
    stream.Write(peer->GetExternalID(child->value.playerId));
    WriteSubtree(stream, *child, recipients);
    header.Send(peer, stream, child->value.playerId);
  }
}

}  // namespace

void Router::SetLinkGraph(DataStructures::LinkGraph* graph) { graph_ = graph; }

void Router::SetFilterByType(bool filter) { filterByType_ = filter; }

void Router::AllowMessageType(uint8_t id) { routableIds_.Insert(id, id); }

void Router::DisallowMessageType(uint8_t id) { routableIds_.Remove(id); }

void Router::OnPluginAdded(NetPeerInterface* peer) {
  peer_ = peer;
  peer->SetRouter(this);
}

void Router::OnPluginRemoved(NetPeerInterface* peer) { peer->ClearRouter(this); }

bool Router::RouteMessage(const char* data, uint32_t bitLength, PacketPriority priority,
                          PacketReliability reliability, char orderingChannel, PlayerID target) {
  if (target == UNASSIGNED_PLAYER_ID || !data) return false;
  const std::span bytes(reinterpret_cast<const uint8_t*>(data), BitsToBytes(bitLength));
  if (bitLength >= 8 && bytes[0] == ID_TREE_MULTICAST) return false;
  if (bitLength >= kTimePrefixBits + 8 && bytes[0] == ID_TIME_PREFIX &&
      bytes[kTimePrefixBytes] == ID_TREE_MULTICAST) {
    return false;
  }
  return RouteMulticast(data, bitLength, priority, reliability, orderingChannel,
                        AddressList(target));
}

bool Router::RouteMulticast(const char* data, uint32_t bitLength, PacketPriority priority,
                            PacketReliability reliability, char orderingChannel,
                            const AddressList& recipients) {
  if (recipients.Size() == 0 || bitLength == 0 || !data || !graph_ || !peer_) return false;
  const auto lock = graph_->Lock();
  const PlayerID self = peer_->GetExternalID(peer_->GetPlayerIDFromIndex(0));
  if (self == UNASSIGNED_PLAYER_ID) return false;

  std::vector<Key> keys;
  keys.reserve(recipients.Size());
  for (const PlayerID recipient : recipients.Addresses()) keys.push_back({recipient, 0});
  RouteTree tree;
  if (!graph_->BuildRouteTree(tree, keys, {self, 0})) return false;

  const std::span bytes(reinterpret_cast<const uint8_t*>(data), BitsToBytes(bitLength));
  RoutedHeader header{.time = std::nullopt,
                      .priority = static_cast<uint8_t>(priority),
                      .reliability = static_cast<uint8_t>(reliability),
                      .channel = static_cast<uint8_t>(orderingChannel),
                      .payloadBits = bitLength,
                      .payload = bytes};
  if (HasTimePrefix(bytes, bitLength)) {
    uint32_t time = 0;
    std::memcpy(&time, &bytes[1], sizeof time);
    header.time = time;
    header.payloadBits -= kTimePrefixBits;
    header.payload = bytes.subspan(kTimePrefixBytes);
    if (header.payloadBits == 0) return false;
  }
  ForwardToChildren(peer_, header, tree, recipients);
  return true;
}

PluginReceiveResult Router::OnReceive(NetPeerInterface* peer, Packet* packet) {
  const std::span bytes(packet->bytes, packet->byteLength);
  const bool isTimed = bytes.size() > kTimePrefixBytes && bytes[0] == ID_TIME_PREFIX &&
                       bytes[kTimePrefixBytes] == ID_TREE_MULTICAST;
  if (!isTimed && (bytes.empty() || bytes[0] != ID_TREE_MULTICAST)) {
    return PluginReceiveResult::ContinueProcessing;
  }

  net::BitStream in(packet->bytes, packet->byteLength, /*copy=*/false);
  RoutedHeader header;
  uint8_t id = 0;
  if (isTimed) {
    uint32_t time = 0;
    in.Read(id);
    in.Read(time);
    header.time = time;
  }
  in.Read(id);
  const bool isHeaderRead = in.ReadCompressed(header.priority) &&
                            in.ReadCompressed(header.reliability) &&
                            in.ReadCompressed(header.channel) && in.Read(header.payloadBits);
  in.AlignRead();
  if (!isHeaderRead || !header.IsValid() ||
      header.payloadBits > static_cast<uint32_t>(in.UnreadBits())) {
    return PluginReceiveResult::StopAndFree;
  }
  // Aligned, so the payload lies in place.
  const size_t payloadStart = static_cast<size_t>(in.readOffset) / 8;
  header.payload = bytes.subspan(payloadStart, BitsToBytes(header.payloadBits));
  in.SkipBits(static_cast<int>(header.payloadBits));
  const uint8_t payloadId = header.payload[0];
  if (IsNotice(payloadId) || (filterByType_ && !routableIds_.Contains(payloadId))) {
    return PluginReceiveResult::StopAndFree;
  }

  PlayerID origin;
  SubtreeRecord own;
  if (!in.Read(origin) || origin == UNASSIGNED_PLAYER_ID || !own.ReadFrom(in)) {
    return PluginReceiveResult::StopAndFree;
  }

  // Each child's subtree, read whole before anything is sent: a tree names every system once, so
  // a message that names one next hop twice is no tree, and would have this system send one copy
  // for each time it does.
  std::vector<std::vector<SubtreeRecord>> subtrees;
  std::unordered_set<PlayerID> nextHops;
  bool isCut = false;
  for (uint16_t child = 0; child < own.childCount; ++child) {
    std::vector<SubtreeRecord> subtree;
    // Each record adds its children and takes itself off: the subtree ends at -1.
    for (int remaining = 0; remaining != -1;) {
      SubtreeRecord record;
      if (!record.ReadFrom(in)) {
        isCut = true;
        break;
      }
      subtree.push_back(record);
      remaining += record.childCount - 1;
    }
    if (isCut) break;
    if (!nextHops.insert(subtree.front().address).second) return PluginReceiveResult::StopAndFree;
    subtrees.push_back(std::move(subtree));
  }
  for (const std::vector<SubtreeRecord>& subtree : subtrees) {
    net::BitStream out;
    header.WriteTo(out);
    out.Write(origin);
    for (const SubtreeRecord& record : subtree) record.WriteTo(out);
    header.Send(peer, out, subtree.front().address);
  }
  if (isCut || !own.deliverHere) return PluginReceiveResult::StopAndFree;

  // The payload moves forward over the routing header, so it fits in place.
  const size_t start = header.time ? kTimePrefixBytes : 0;
  const size_t payloadBytes = header.payload.size();
  std::memmove(packet->bytes + start, packet->bytes + payloadStart, payloadBytes);
  // The rest of a last partial byte held routing data.
  if (const uint32_t tailBits = header.payloadBits % 8; tailBits != 0) {
    packet->bytes[start + payloadBytes - 1] &= static_cast<uint8_t>(0xFF00 >> tailBits);
  }
  packet->bitLength = header.payloadBits + (header.time ? kTimePrefixBits : 0);
  packet->byteLength = BitsToBytes(packet->bitLength);
  packet->slotIndex = kNoSlotIndex;
  packet->senderId = origin;
  return PluginReceiveResult::ContinueProcessing;
}
