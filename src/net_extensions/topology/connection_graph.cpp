/*
 * Keeps a weighted graph of links between systems and spreads changes among participants, the
 * systems whose password was accepted. The connecting side sends a request, the other replies with
 * its graph, and the first answers with its own as an update; each then counts the other as a
 * participant. Later changes are relayed with a list of visited addresses, and a system passes on
 * only what was news to it, which ends the circulation. The graph's lock guards this state, while
 * closures from the network thread wait in closed_ for Update.
 */
#include "net_extensions/topology/connection_graph.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "net/peer/net_peer_interface.h"
#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"

namespace {

using Key = ConnectionGraph::Key;

// Graph messages overtake the application's traffic and keep their order among themselves.
constexpr PacketPriority kGraphPriority = PacketPriority::Low;
constexpr PacketReliability kGraphReliability = PacketReliability::ReliableOrdered;
constexpr char kGraphChannel = 31;
// The coded password text holds at most one character less than this.
constexpr int kPasswordTextLimit = 256;
// A ping that was never measured counts as a free link.
constexpr uint16_t kNoPing = 0xFFFF;
// One id byte, two keys of seven bytes and a two-byte weight: 1 + 7 + 7 + 2. QueueLinkNotice
// copies exactly this many bytes, so a change to the key's written form must change it too.
constexpr uint32_t kLinkNoticeBytes = 17;

void Send(NetPeerInterface* peer, const net::BitStream& message, PlayerID target) {
  peer->SendStream(&message, kGraphPriority, kGraphReliability, kGraphChannel, target, false);
}

// A link needs two distinct, real systems.
bool IsValidLink(Key key1, Key key2) {
  return key1.playerId != UNASSIGNED_PLAYER_ID && key2.playerId != UNASSIGNED_PLAYER_ID &&
         key1 != key2;
}

// A visited list stays ascending and free of repeats, so it is searched by halves: a received one
// may hold 65535 addresses.
void AddVisited(std::vector<PlayerID>& visited, PlayerID address) {
  const auto at = std::ranges::lower_bound(visited, address);
  if (at == visited.end() || *at != address) visited.insert(at, address);
}

bool IsVisited(const std::vector<PlayerID>& visited, PlayerID address) {
  return std::ranges::binary_search(visited, address);
}

// The stream reads the packet's bytes in place and starts at the message id, so the packet must
// outlive it and handlers first skip or read 8 bits.
net::BitStream PacketStream(const Packet& packet) {
  return net::BitStream(packet.bytes, packet.byteLength, /*copy=*/false);
}

}  // namespace

// Group 0 is joined from the start, as automatically recorded links use it for the remote end.
ConnectionGraph::ConnectionGraph() { groups_.Insert(0, 0); }

bool ConnectionGraph::SetPassword(const char* password) {
  const auto lock = graph_.Lock();
  if (!password || !*password) {
    password_.reset();
    return true;
  }
  // A text that is too long leaves the previous password in force.
  if (std::strlen(password) > kMaxPasswordLength) return false;
  password_ = password;
  return true;
}

void ConnectionGraph::SetAutoLink(bool autoLink) {
  const auto lock = graph_.Lock();
  autoLink_ = autoLink;
}

void ConnectionGraph::SetOwnGroup(ConnectionGraphGroupID group) {
  const auto lock = graph_.Lock();
  ownGroup_ = group;
}

void ConnectionGraph::JoinGroup(ConnectionGraphGroupID group) {
  const auto lock = graph_.Lock();
  groups_.Insert(group, group);
}

void ConnectionGraph::LeaveGroup(ConnectionGraphGroupID group) {
  const auto lock = graph_.Lock();
  // Links already in the graph stay; leaving only affects what is accepted from now on.
  groups_.Remove(group);
}

void ConnectionGraph::SendGraphRequest(NetPeerInterface* peer, PlayerID system) {
  // OnReceive already holds this lock when it gets here through HandleConnectionAccepted, so the
  // lock must allow its holder to take it again.
  const auto lock = graph_.Lock();
  net::BitStream request;
  request.Write(uint8_t{ID_LINKMAP_REQUEST});
  // Without a password an empty text is still written, because the receiver decodes one in any
  // case.
  compressor_->EncodeToStream(password_.value_or(""), kPasswordTextLimit, request);
  Send(peer, request, system);
}

void ConnectionGraph::RecordLocalLink(NetPeerInterface* peer, PlayerID system,
                                      ConnectionGraphGroupID group) {
  const auto lock = graph_.Lock();
  if (!autoLink_ && !groups_.Contains(group)) return;
  const Key key1{system, group};
  // This system's own end is the address under which `system` sees it, which may differ from peer
  // to peer.
  const Key key2{peer->GetExternalID(system), ownGroup_};
  if (!IsValidLink(key1, key2)) return;
  VisitedList visited;
  // An average ping of -1 becomes 0xFFFF in the cast, which is kNoPing and is stored as weight 0.
  AddAndRelayConnection(peer, visited, key1, key2,
                        static_cast<uint16_t>(peer->GetAveragePing(system)));
}

void ConnectionGraph::Update(NetPeerInterface* peer) {
  const std::vector<PlayerID> closed = closed_.Take();
  // Returns before locking, so a call with no closures does not contend for the graph.
  if (closed.empty()) return;
  const auto lock = graph_.Lock();
  for (const PlayerID address : closed)
    HandleDroppedConnection(peer, address, ID_LINKMAP_LINK_CLOSED);
}

PluginReceiveResult ConnectionGraph::OnReceive(NetPeerInterface* peer, Packet* packet) {
  // The switch reads the first byte, so an empty packet has to be passed on before it.
  if (packet->byteLength == 0) return PluginReceiveResult::ContinueProcessing;
  const auto lock = graph_.Lock();
  const PlayerID sender = packet->senderId;
  switch (packet->bytes[0]) {
    // Connection events are only observed here and go on to the application, whereas the graph's
    // own messages are consumed.
    case ID_CONNECT_COMPLETE:
      HandleIncomingConnection(peer, sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_DISCONNECT_NOTICE:
      HandleDroppedConnection(peer, sender, ID_LINKMAP_LINK_CLOSED);
      return PluginReceiveResult::ContinueProcessing;
    case ID_CONNECTION_DROPPED:
      HandleDroppedConnection(peer, sender, ID_LINKMAP_LINK_LOST);
      return PluginReceiveResult::ContinueProcessing;
    case ID_CONNECT_ACCEPTED:
      HandleConnectionAccepted(peer, sender);
      return PluginReceiveResult::ContinueProcessing;
    case ID_LINKMAP_REQUEST:
      HandleGraphRequest(peer, *packet);
      return PluginReceiveResult::StopAndFree;
    case ID_LINKMAP_REPLY:
      HandleGraphReply(peer, *packet);
      return PluginReceiveResult::StopAndFree;
    case ID_LINKMAP_UPDATE:
      HandleGraphUpdate(peer, *packet);
      return PluginReceiveResult::StopAndFree;
    case ID_LINKMAP_LINK_ADDED:
      HandleNewLinkNotice(peer, *packet);
      return PluginReceiveResult::StopAndFree;
    case ID_LINKMAP_LINK_LOST:
    case ID_LINKMAP_LINK_CLOSED: {
      const bool isLost = packet->bytes[0] == ID_LINKMAP_LINK_LOST;
      // Only a notice that removed a known link reaches the application, under the id set below. A
      // copy that arrives by a second route finds the link gone and is freed.
      if (!HandleLinkRemovedNotice(peer, *packet)) return PluginReceiveResult::StopAndFree;
      packet->bytes[0] = isLost ? ID_REMOTE_PLAYER_LOST : ID_REMOTE_PLAYER_LEFT;
      return PluginReceiveResult::ContinueProcessing;
    }
    default:
      return PluginReceiveResult::ContinueProcessing;
  }
}

void ConnectionGraph::OnPeerStopping(NetPeerInterface* /*peer*/) {
  closed_.Clear();
  const auto lock = graph_.Lock();
  // Only what was learned from connections is forgotten; the password, the own group and the
  // joined groups outlast a stop.
  graph_.Clear();
  participants_.Clear();
}

// The network thread holds the peer's delivery lock here, which the user's thread takes while it
// holds the graph's (to look up addresses), so the closure waits for the next `Update`.
void ConnectionGraph::OnConnectionClosed(NetPeerInterface* /*peer*/, PlayerID address) {
  closed_.Add(address);
}

// A text that cannot be decoded counts as a mismatch.
bool ConnectionGraph::IsPasswordAccepted(net::BitStream& stream) const {
  std::string text;
  // Decoded even when no password is set, since the graph of a reply follows the text and the
  // stream must stand behind it. Without an own password any decodable text is then accepted.
  if (!compressor_->DecodeFromStream(text, kPasswordTextLimit, stream)) return false;
  return !password_ || text == *password_;
}

void ConnectionGraph::HandleIncomingConnection(NetPeerInterface* peer, PlayerID sender) {
  // The accepting side only records the link; the connecting side sends the request, so one
  // connection starts one exchange.
  if (autoLink_) RecordLocalLink(peer, sender, 0);
}

void ConnectionGraph::HandleConnectionAccepted(NetPeerInterface* peer, PlayerID sender) {
  if (!autoLink_) return;
  SendGraphRequest(peer, sender);
  RecordLocalLink(peer, sender, 0);
}

void ConnectionGraph::HandleGraphRequest(NetPeerInterface* peer, const Packet& packet) {
  net::BitStream stream = PacketStream(packet);
  stream.SkipBits(8);
  // A wrong password gets no answer, and the requester does not become a participant.
  if (!IsPasswordAccepted(stream)) return;

  net::BitStream reply;
  reply.Write(uint8_t{ID_LINKMAP_REPLY});
  compressor_->EncodeToStream(password_.value_or(""), kPasswordTextLimit, reply);
  WriteLinkGraph(reply);
  Send(peer, reply, packet.senderId);
  // Relays reach the requester from here on. They build on the reply, which went out first on the
  // same ordered channel.
  InsertParticipant(packet.senderId);
}

void ConnectionGraph::HandleGraphReply(NetPeerInterface* peer, const Packet& packet) {
  net::BitStream stream = PacketStream(packet);
  stream.SkipBits(8);
  if (!IsPasswordAccepted(stream)) return;

  const PlayerID sender = packet.senderId;
  net::BitStream update;
  update.Write(uint8_t{ID_LINKMAP_UPDATE});
  // Written before the reply is merged, so the update holds what this system knew itself and does
  // not echo the sender's graph.
  WriteLinkGraph(update);
  // A visited list of one entry, this system's address as the sender sees it, in the layout that
  // RelayToParticipants writes.
  WriteFields(update, uint16_t{1}, peer->GetExternalID(sender));
  Send(peer, update, sender);
  InsertParticipant(sender);

  MessageReader reader(stream);
  // Relayed only if the reply held an unknown link; the sender is listed as visited because the
  // news came from it.
  if (DeserializeWeightedGraph(peer, reader)) {
    VisitedList visited{sender};
    SendGraphUpdate(peer, visited);
  }
}

void ConnectionGraph::HandleGraphUpdate(NetPeerInterface* peer, const Packet& packet) {
  if (!IsParticipant(packet.senderId)) return;
  net::BitStream stream = PacketStream(packet);
  MessageReader reader(stream);
  reader.SkipBits(8);
  // False also when the update held nothing new, and then it goes no further.
  if (!DeserializeWeightedGraph(peer, reader)) return;
  VisitedList visited;
  DeserializeIgnoreList(reader, visited);
  AddVisited(visited, packet.senderId);
  SendGraphUpdate(peer, visited);
}

void ConnectionGraph::HandleNewLinkNotice(NetPeerInterface* peer, const Packet& packet) {
  if (!IsParticipant(packet.senderId)) return;
  net::BitStream stream = PacketStream(packet);
  MessageReader reader(stream);
  reader.SkipBits(8);
  const auto key1 = reader.Read<Key>();
  const auto key2 = reader.Read<Key>();
  const auto weight = reader.Read<uint16_t>();
  if (!reader.Ok() || !IsValidLink(key1, key2)) return;
  VisitedList visited;
  DeserializeIgnoreList(reader, visited);
  AddVisited(visited, packet.senderId);
  // Systems that join at once learn of each other only this way, and a mesh needs to hear of it.
  if (IsForeignLink(peer, key1, key2)) QueueLinkNotice(peer, key1, key2, weight);
  // Must follow the IsForeignLink test, which is false for a link already in the graph: linking
  // first would silence every notice.
  AddAndRelayConnection(peer, visited, key1, key2, weight);
}

bool ConnectionGraph::HandleLinkRemovedNotice(NetPeerInterface* peer, const Packet& packet) {
  if (!IsParticipant(packet.senderId)) return false;
  net::BitStream stream = PacketStream(packet);
  MessageReader reader(stream);
  const auto id = reader.Read<uint8_t>();
  const auto address1 = reader.Read<PlayerID>();
  const auto address2 = reader.Read<PlayerID>();
  if (!reader.Ok()) return false;
  VisitedList visited;
  DeserializeIgnoreList(reader, visited);
  AddVisited(visited, packet.senderId);
  return RemoveLinkAndRelay(peer, visited, id, address1, address2);
}

void ConnectionGraph::HandleDroppedConnection(NetPeerInterface* peer, PlayerID system, uint8_t id) {
  // Done even when no link was recorded, in which case the removal below stops early.
  DropParticipant(system);
  VisitedList visited;
  // If a drop is reported both by a packet and through closed_, the second call finds no link and
  // relays nothing.
  RemoveLinkAndRelay(peer, visited, id, system, peer->GetExternalID(system));
}

void ConnectionGraph::AddAndRelayConnection(NetPeerInterface* peer, VisitedList& visited, Key key1,
                                            Key key2, uint16_t ping) {
  // Stops a notice that comes round a ring of systems. The weight of a known link is not refreshed
  // here.
  if (graph_.IsLinked(key1, key2)) return;
  graph_.Link(key1, key2, ping == kNoPing ? 0 : ping);

  net::BitStream notice;
  WriteFields(notice, uint8_t{ID_LINKMAP_LINK_ADDED}, key1, key2,
              ping == kNoPing ? uint16_t{0} : ping);
  // Both ends count as visited, so neither is sent the notice of its own link.
  AddVisited(visited, key2.playerId);
  AddVisited(visited, key1.playerId);
  RelayToParticipants(peer, notice, visited);
}

bool ConnectionGraph::RemoveLinkAndRelay(NetPeerInterface* peer, VisitedList& visited, uint8_t id,
                                         PlayerID address1, PlayerID address2) {
  // Removal notices carry addresses without groups, so the lookup keys are built with group 0.
  const Key key1{address1, 0};
  const Key key2{address2, 0};
  if (!graph_.IsLinked(key1, key2)) return false;
  graph_.Unlink(key1, key2);

  net::BitStream notice;
  WriteFields(notice, id, address1, address2);
  AddVisited(visited, address1);
  AddVisited(visited, address2);
  RelayToParticipants(peer, notice, visited);
  return true;
}

void ConnectionGraph::RelayToParticipants(NetPeerInterface* peer, net::BitStream& message,
                                          VisitedList& visited) {
  VisitedList sendList;
  for (const PlayerID participant : participants_) {
    if (!IsVisited(visited, participant)) sendList.push_back(participant);
  }
  // Also guards the front() below, which needs at least one recipient.
  if (sendList.empty()) return;

  // Adds this system's own address, as the first recipient sees it, so that recipients do not send
  // the message back.
  AddVisited(visited, peer->GetExternalID(sendList.front()));
  // Recipients are listed along with the visited, so none forwards to another. With participants
  // A, B and C, A visited and this system S, the list is A, S, B, C with a count of 4, and it goes
  // to B and C.
  message.Write(static_cast<uint16_t>(visited.size() + sendList.size()));
  for (const PlayerID address : visited) message.Write(address);
  for (const PlayerID address : sendList) message.Write(address);
  for (const PlayerID address : sendList) Send(peer, message, address);
}

void ConnectionGraph::SendGraphUpdate(NetPeerInterface* peer, VisitedList& visited) {
  net::BitStream update;
  update.Write(uint8_t{ID_LINKMAP_UPDATE});
  WriteLinkGraph(update);
  RelayToParticipants(peer, update, visited);
}

// Every link is written once, under its lower end.
void ConnectionGraph::WriteLinkGraph(net::BitStream& stream) const {
  stream.WriteCompressed(static_cast<uint32_t>(graph_.VertexCount()));
  for (const auto& [key, links] : graph_.Vertices()) {
    stream.Write(key);
    // The compressed count can end inside a byte. The reader finds the same boundary from the
    // unread bits: with 83 left it skips 83 % 8 = 3.
    stream.AlignWrite();
    // For a link between A and B with A lower, A's entry carries it and B's does not; a vertex
    // with no higher neighbour is written with a count of 0.
    const auto higher = links.upper_bound(key);
    stream.Write(static_cast<uint16_t>(std::distance(higher, links.end())));
    for (auto link = higher; link != links.end(); ++link)
      WriteFields(stream, link->first, link->second);
  }
}

// What was merged before a cut stays.
bool ConnectionGraph::DeserializeWeightedGraph(NetPeerInterface* peer, MessageReader& reader) {
  bool isNew = false;
  const auto vertexCount = reader.ReadCompressed<uint32_t>();
  for (uint32_t vertex = 0; vertex < vertexCount && reader.Ok(); ++vertex) {
    const auto key1 = reader.Read<Key>();
    // Whole bytes from here: the whole stream is, so the unread rest shows the offset.
    reader.SkipBits(reader.UnreadBits() % 8);
    const auto linkCount = reader.Read<uint16_t>();
    for (uint16_t link = 0; link < linkCount; ++link) {
      const auto key2 = reader.Read<Key>();
      const auto weight = reader.Read<uint16_t>();
      // Reports links merged before the cut, so the caller still relays them.
      if (!reader.Ok()) return isNew;
      // Skipped only after key and weight are read, which keeps the stream in step for the next
      // link.
      if (!IsSubscribed(key1) || !IsSubscribed(key2) || !IsValidLink(key1, key2)) continue;
      if (IsForeignLink(peer, key1, key2)) QueueLinkNotice(peer, key1, key2, weight);
      // Tested before Link, which would make every link look known. A known link takes the new
      // weight but does not count as news.
      isNew |= !graph_.IsLinked(key1, key2);
      graph_.Link(key1, key2, weight);
    }
  }
  return isNew;
}

// A list cut short ends at its last complete address.
void ConnectionGraph::DeserializeIgnoreList(MessageReader& reader, VisitedList& visited) {
  const auto count = reader.Read<uint16_t>();
  for (uint16_t index = 0; index < count; ++index) {
    const auto address = reader.Read<PlayerID>();
    if (!reader.Ok()) break;
    visited.push_back(address);
  }
  // Sorted once at the end, since inserting each address in its place would move elements again
  // and again in a long list. IsVisited and AddVisited depend on this order.
  std::ranges::sort(visited);
  visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
}

bool ConnectionGraph::IsForeignLink(NetPeerInterface* peer, Key key1, Key key2) const {
  if (graph_.IsLinked(key1, key2) || !IsSubscribed(key1) || !IsSubscribed(key2)) return false;
  // If both ends are connected to this system, the application hears of them through its own
  // connections, so the link is not reported.
  if (peer->GetIndexFromPlayerID(key1.playerId) != -1 &&
      peer->GetIndexFromPlayerID(key2.playerId) != -1) {
    return false;
  }
  // This system may be known under a different address to each end, so both views are compared
  // before the link counts as one between others.
  for (const PlayerID self :
       {peer->GetExternalID(key1.playerId), peer->GetExternalID(key2.playerId)}) {
    if (self == key1.playerId || self == key2.playerId) return false;
  }
  return true;
}

void ConnectionGraph::QueueLinkNotice(NetPeerInterface* peer, Key key1, Key key2, uint16_t weight) {
  net::BitStream notice;
  WriteFields(notice, uint8_t{ID_REMOTE_PLAYER_JOINED}, key1, key2, weight);
  Packet* packet = NewPacket(kLinkNoticeBytes);
  std::memcpy(packet->bytes, notice.Bytes().data(), kLinkNoticeBytes);
  packet->bitLength = 8 * kLinkNoticeBytes;
  // The notice is made here and did not arrive from a peer, so it names neither a slot nor a
  // sender.
  packet->slotIndex = kNoSlotIndex;
  packet->senderId = UNASSIGNED_PLAYER_ID;
  // Queued at the back, behind packets that already wait for the application.
  peer->RequeuePacket(packet, /*atFront=*/false);
}
