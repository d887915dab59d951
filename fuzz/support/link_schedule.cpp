#include "fuzz/support/link_schedule.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fuzz/support/allocated_bytes.h"
#include "fuzz/support/clock_starts.h"
#include "fuzz/support/fuzz_input.h"
#include "net/peer/connection_record.h"
#include "net/peer/net_client.h"
#include "net/peer/net_server.h"
#include "net/peer/packet.h"
#include "net/peer/socket_layer.h"
#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/net/client_wire.h"
#include "support/net/memory_transport.h"

namespace {

// The messages of the run: [id][kind][channel][number of the message][its place on its channel],
// then filling.
constexpr uint8_t kMessageId = 200;
constexpr size_t kHeaderBytes = 11;
// Few channels, so that the messages of one meet.
constexpr size_t kChannels = 3;
constexpr size_t kMaxUnsplitBytes = 400;
constexpr size_t kMaxSplitBytes = 4000;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int kTimeoutMs = 10'000;
constexpr int kHandshakeSteps = 200;
constexpr int64_t kHandshakeStepUs = 20 * kMs;
// Once the link's round trip has held this long, the pings have measured it.
constexpr int64_t kPingsSettleUs = 30 * kSecond;
// A peer takes in no ping longer than this, so the resend delay follows only round trips below it.
constexpr int64_t kLongestTakenPingUs = 1199 * kMs;
// A link that has delivered everything in time for this long before it closes had no cause to die.
constexpr int64_t kCleanBeforeDeathUs = (kTimeoutMs + 15'000) * kMs;
// After the input: how long the link has to deliver what it holds, and then to close on both sides.
constexpr int64_t kSettleStepUs = 50 * kMs;
constexpr int64_t kMostSettleUs = 120 * kSecond;
constexpr int64_t kAfterSettleUs = 3 * kSecond;
constexpr int64_t kMostClosingUs = 60 * kSecond;
// What a peer keeps beyond a link's life, by design and within bounds: the buffers of the send
// queue's commands (at most `BufferedCommandStruct::kKeptBytes` each, for about twice the largest
// backlog of late) and the room of its lists of links. A link's own memory must all come back.
constexpr size_t kPeerCachesBytes = 32 * 1024;
// A datagram held back goes once this many later ones have gone, or after this long.
constexpr int64_t kMostHoldUs = 5 * kSecond;

constexpr std::array<int64_t, 8> kDelaysUs{0,         10 * kMs,  30 * kMs,  60 * kMs,
                                           100 * kMs, 200 * kMs, 400 * kMs, 700 * kMs};
constexpr std::array<int64_t, 7> kStepsUs{1 * kMs,  5 * kMs,   10 * kMs, 20 * kMs,
                                          50 * kMs, 100 * kMs, 250 * kMs};

enum class Kind : uint8_t { Reliable, ReliableOrdered, ReliableSequenced, Unreliable, Sequenced };
constexpr size_t kKindCount = 5;

PacketReliability ReliabilityOf(Kind kind) {
  switch (kind) {
    case Kind::Reliable:
      return PacketReliability::Reliable;
    case Kind::ReliableOrdered:
      return PacketReliability::ReliableOrdered;
    case Kind::ReliableSequenced:
      return PacketReliability::ReliableSequenced;
    case Kind::Unreliable:
      return PacketReliability::Unreliable;
    case Kind::Sequenced:
      return PacketReliability::UnreliableSequenced;
  }
  return PacketReliability::Reliable;
}

// Delivered exactly once while the link stays up.
bool IsOwed(Kind kind) { return kind == Kind::Reliable || kind == Kind::ReliableOrdered; }
bool IsSequencedKind(Kind kind) {
  return kind == Kind::ReliableSequenced || kind == Kind::Sequenced;
}

enum class Step : uint8_t { ServerSends, ClientSends, RunCycles, Conditions, Disconnect, kCount };

// What becomes of one datagram while the schedule is unsteady: most go.
enum class Fate : uint8_t { Deliver, Lose = 4, Duplicate, Delay, HoldBack, kCount };

using Arena = std::pmr::memory_resource;

// Counts what the bookkeeping's arena takes from the heap, which the memory check leaves out.
class CountingResource final : public std::pmr::memory_resource {
 public:
  size_t taken = 0;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    taken += bytes;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    taken -= bytes;
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

// The game's limits, so that floods are judged as they would be; the log is counted, not kept.
class ScheduleHost final : public NetHost {
 public:
  void WriteLog(std::string_view line) override {
    if (line.find("exceeded") != std::string_view::npos ||
        line.find("Too many") != std::string_view::npos) {
      ++floods;
    }
  }
  int GetMessageHoleLimit() const override { return 3000; }
  int GetMessagesLimit() const override { return 500; }
  int GetAcksLimit() const override { return 3000; }
  int GetPlayerTimeout() const override { return kTimeoutMs; }
  bool GetConnCookies() const override { return false; }
  uint32_t GetCookieSeed() const override { return 0x5EED; }

  int floods = 0;
};

struct SentMessage {
  Kind kind;
  uint8_t channel;
  uint32_t place;  // On its channel, among the ordered or the sequenced ones.
  bool isOwed;     // Sent while the link was up, so owed if it stays up.
  int deliveries = 0;
};

struct Flight {
  std::pmr::vector<uint8_t> bytes;
  int64_t dueUs;
  uint64_t order;
  int holdFor = 0;  // Later datagrams still to go first.
  int64_t heldUntilUs = 0;
};

// A record number's fortune, as the sender's datagrams and its peer's acknowledgements show it.
struct NumberFate {
  int64_t firstSentUs = -1;
  int stretch = -1;  // Of the first sending.
  int64_t ackedUs = -1;
  std::optional<uint32_t> message;  // One of ours, reliable.
  uint32_t partCount = 1;           // Of the message.
  int64_t lastResendUs = -1;
};

struct Side {
  Side(Arena* arena, const char* sideName)
      : name(sideName), transport(arena), sent(arena), fates(arena), splitMessages(arena) {}

  const char* name;
  MemoryTransport transport;
  std::pmr::vector<SentMessage> sent;
  std::array<uint32_t, kChannels> nextOrdered{};
  std::array<uint32_t, kChannels> nextSequenced{};
  // What has come of the other side's messages here.
  std::array<int64_t, kChannels> lastOrdered{-1, -1, -1};
  std::array<int64_t, kChannels> lastSequenced{-1, -1, -1};
  std::pmr::map<uint16_t, NumberFate> fates;        // Of this side's record numbers.
  std::pmr::map<uint16_t, uint32_t> splitMessages;  // Split id to message.
  bool saidClosed = false;
  bool silentCloseAsked = false;
  bool closedItself = false;  // In silence, as its user asked.
  int64_t saidClosedUs = -1;
  bool connected = false;
};

class Schedule {
 public:
  explicit Schedule(std::span<const uint8_t> data)
      : input_(data),
        arena_(kArenaBytes, &counting_),
        clock_(ClockStartUs(input_.TakeByte())),
        server_(host_),
        client_(clientHost_),
        serverSide_(&arena_, "server"),
        clientSide_(&arena_, "client"),
        flights_{std::pmr::vector<Flight>(&arena_), std::pmr::vector<Flight>(&arena_)} {}

  LinkScheduleVerdict Run();

 private:
  static constexpr size_t kArenaBytes = 1 << 20;

  void Break(std::string promise) {
    if (std::ranges::find(verdict_.brokenPromises, promise) == verdict_.brokenPromises.end()) {
      verdict_.brokenPromises.push_back(std::move(promise));
    }
  }
  int64_t Now() const { return GetClockUs(); }
  bool IsLinkUp() const {
    return clientSide_.connected && serverSide_.connected && !HasClosed(serverSide_) &&
           !HasClosed(clientSide_) && !disconnectAsked_;
  }
  static bool HasClosed(const Side& side) { return side.saidClosed || side.closedItself; }
  bool IsClosedOnBothSides() const { return HasClosed(serverSide_) && HasClosed(clientSide_); }

  bool Start();
  void Cycle(int64_t stepUs);
  void TakeStep();
  void Send(Side& from, bool isServer);
  // `unsteady` has a bit for each direction whose datagrams meet the input's fates.
  void SetConditions(int64_t serverToClientUs, int64_t clientToServerUs, int64_t stepUs,
                     uint8_t unsteady);
  void Collect(Side& from, Side& to, int direction);
  void Note(Side& from, Side& to, std::span<const uint8_t> plain, int64_t nowUs);
  void Deliver(int direction);
  void Arrive(Side& from, Side& to, std::span<const uint8_t> bytes, int64_t nowUs);
  void TakePackets(NetPeer& peer, Side& at, Side& from);
  void Receive(Side& at, Side& from, std::span<const uint8_t> message);
  void SayClosed(Side& side);
  void Settle();
  void Close();
  void CheckAfterwards();
  bool OwesMore() const;

  FuzzInput input_;
  CountingResource counting_;
  std::pmr::monotonic_buffer_resource arena_;
  ManualClock clock_;
  ScheduleHost host_;
  ScheduleHost clientHost_;
  NetServer server_;
  NetClient client_;
  Side serverSide_;
  Side clientSide_;
  PlayerID serverAddress_ = UNASSIGNED_PLAYER_ID;
  PlayerID clientAddress_ = UNASSIGNED_PLAYER_ID;
  Unscrambler unscrambler_;
  // Index 0 from the server to the client, 1 the other way.
  std::array<std::pmr::vector<Flight>, 2> flights_;
  std::array<int64_t, 2> delaysUs_{};
  int64_t stepUs_ = 20 * kMs;
  uint8_t unsteady_ = 0;
  int stretch_ = 0;
  int64_t stretchStartUs_ = 0;
  int64_t lastDisturbanceUs_ = 0;
  uint64_t nextOrder_ = 0;
  bool disconnectAsked_ = false;
  size_t memoryBefore_ = 0;
  size_t arenaBefore_ = 0;
  LinkScheduleVerdict verdict_;
};

bool Schedule::Start() {
  // The challenge comes from the process's generator.
  std::srand(1);
  if (!server_.DriveFromCaller(serverSide_.transport) ||
      !client_.DriveFromCaller(clientSide_.transport)) {
    return false;
  }
  if (!server_.StartListening(2, 0, 0, 0, "127.0.0.1")) return false;
  // The process's peers share their bans, and an earlier run's flood may have banned the client
  // for longer than the clock, which starts afresh, has run since.
  server_.ClearBanList();
  serverAddress_ = server_.GetInternalID();
  // The client scrambles for the port that it sends to.
  server_.SetUnscrambleKey(serverAddress_.port);
  unscrambler_.SetKey(serverAddress_.port);
  server_.SetOccasionalPing(true);
  // The system chooses both ports, and a peer refuses to connect to "127.0.0.1" on its own port.
  if (!client_.NetPeer::Initialize(1, 0, 0, "127.0.0.2")) return false;
  if (client_.GetInternalID().port == serverAddress_.port) {
    client_.NetPeer::Disconnect(0, 0);
    if (!client_.NetPeer::Initialize(1, 0, 0, "127.0.0.2")) return false;
  }
  client_.EnableOccasionalPing();
  clientAddress_ = client_.GetInternalID();
  return true;
}

LinkScheduleVerdict Schedule::Run() {
  if (!Start()) return verdict_;
  memoryBefore_ = AllocatedBytes();
  arenaBefore_ = counting_.taken;
  const std::string host = serverAddress_.FormatAddress(false);
  client_.NetPeer::Connect(host.c_str(), serverAddress_.port, nullptr, 0);
  SetConditions(0, 0, kHandshakeStepUs, 0);
  for (int step = 0; step < kHandshakeSteps && !(clientSide_.connected && serverSide_.connected);
       ++step) {
    Cycle(kHandshakeStepUs);
  }
  if (!clientSide_.connected || !serverSide_.connected) {
    Break("the handshake ends on a clean link");
    return verdict_;
  }
  verdict_.connected = true;
  // The game marks a player who has joined; the peer kicks one who has not.
  if (ConnectionRecord* record = server_.GetConnectionRecord(clientAddress_)) {
    record->loggedOn = true;
  }
  while (!input_.IsDone() && !IsClosedOnBothSides()) TakeStep();
  Settle();
  Close();
  CheckAfterwards();
  return verdict_;
}

void Schedule::SetConditions(int64_t serverToClientUs, int64_t clientToServerUs, int64_t stepUs,
                             uint8_t unsteady) {
  if (serverToClientUs == delaysUs_[0] && clientToServerUs == delaysUs_[1] && stepUs == stepUs_ &&
      unsteady == unsteady_ && stretch_ != 0) {
    return;
  }
  delaysUs_ = {serverToClientUs, clientToServerUs};
  stepUs_ = stepUs;
  unsteady_ = unsteady;
  ++stretch_;
  stretchStartUs_ = Now();
  lastDisturbanceUs_ = Now();
}

void Schedule::TakeStep() {
  switch (static_cast<Step>(input_.TakeChoice(static_cast<size_t>(Step::kCount)))) {
    case Step::ServerSends:
      Send(serverSide_, true);
      break;
    case Step::ClientSends:
      Send(clientSide_, false);
      break;
    case Step::RunCycles: {
      const size_t cycles = 1 + input_.TakeChoice(64);
      for (size_t i = 0; i < cycles && !IsClosedOnBothSides(); ++i) Cycle(stepUs_);
      break;
    }
    case Step::Conditions: {
      const int64_t toClient = kDelaysUs[input_.TakeChoice(kDelaysUs.size())];
      const int64_t toServer = kDelaysUs[input_.TakeChoice(kDelaysUs.size())];
      const int64_t step = kStepsUs[input_.TakeChoice(kStepsUs.size())];
      SetConditions(toClient, toServer, step, static_cast<uint8_t>(input_.TakeChoice(4)));
      break;
    }
    case Step::Disconnect: {
      disconnectAsked_ = true;
      const bool isClient = input_.TakeBool();
      const bool notify = input_.TakeBool();
      if (isClient) {
        client_.NetPeer::CloseConnection(serverAddress_, notify, 0);
      } else {
        server_.CloseConnection(clientAddress_, notify, 0);
      }
      // Closed without a notice, the link ends in silence on the side that asked, once that side
      // has carried the close out.
      if (!notify) (isClient ? clientSide_ : serverSide_).silentCloseAsked = true;
      break;
    }
    case Step::kCount:
      break;
  }
}

// Only the server splits: a game server refuses the split records of its clients.
void Schedule::Send(Side& from, bool isServer) {
  const auto kind = static_cast<Kind>(input_.TakeChoice(kKindCount));
  const auto channel = static_cast<uint8_t>(input_.TakeChoice(kChannels));
  const bool isSplit = isServer && input_.TakeBool();
  const size_t filling = isSplit ? kMaxUnsplitBytes + input_.TakeChoice(kMaxSplitBytes)
                                 : input_.TakeChoice(kMaxUnsplitBytes - kHeaderBytes);
  uint32_t place = 0;
  if (kind == Kind::ReliableOrdered) place = from.nextOrdered[channel]++;
  if (IsSequencedKind(kind)) place = from.nextSequenced[channel]++;
  const auto number = static_cast<uint32_t>(from.sent.size());
  from.sent.push_back({kind, channel, place, IsOwed(kind) && IsLinkUp()});
  std::vector<uint8_t> message(kHeaderBytes + filling, static_cast<uint8_t>(number));
  message[0] = kMessageId;
  message[1] = static_cast<uint8_t>(kind);
  message[2] = channel;
  StoreLittleEndian(number, &message[3]);
  StoreLittleEndian(place, &message[7]);
  const auto* bytes = reinterpret_cast<const char*>(message.data());
  const auto length = static_cast<int>(message.size());
  if (isServer) {
    server_.SendBytes(bytes, length, PacketPriority::High, ReliabilityOf(kind),
                      static_cast<char>(channel), clientAddress_, false);
  } else {
    client_.NetPeer::SendBytes(bytes, length, PacketPriority::High, ReliabilityOf(kind),
                               static_cast<char>(channel), serverAddress_, false);
  }
}

void Schedule::Cycle(int64_t stepUs) {
  Deliver(0);
  Deliver(1);
  server_.RunNetworkCycle();
  client_.RunNetworkCycle();
  Collect(serverSide_, clientSide_, 0);
  Collect(clientSide_, serverSide_, 1);
  TakePackets(server_, serverSide_, clientSide_);
  TakePackets(client_, clientSide_, serverSide_);
  if (serverSide_.silentCloseAsked && !server_.FindRecord(clientAddress_, true)) {
    serverSide_.closedItself = true;
  }
  if (clientSide_.silentCloseAsked && !client_.FindRecord(serverAddress_, true)) {
    clientSide_.closedItself = true;
  }
  clock_.AdvanceUs(stepUs);
}

// Gives each datagram that a side sent its fate, and notes what its link's ones carry.
void Schedule::Collect(Side& from, Side& to, int direction) {
  const int64_t nowUs = Now();
  std::array<uint8_t, SocketLayer::kMaxDatagramBytes> plain{};
  for (MemoryDatagram& datagram : from.transport.Sent()) {
    if (!datagram.isOutsideLinks && !datagram.bytes.empty()) {
      std::span<const uint8_t> bytes = datagram.bytes;
      if (&from == &clientSide_) {
        const std::optional<size_t> length = unscrambler_.UnscrambleDatagram(bytes, plain.data());
        bytes = length ? std::span<const uint8_t>(plain.data(), *length) : std::span<uint8_t>();
      }
      Note(from, to, bytes, nowUs);
    }
    Flight flight{std::move(datagram.bytes), nowUs + delaysUs_[direction], nextOrder_++};
    const bool isUnsteady = (unsteady_ >> direction & 1) != 0;
    const auto fate = static_cast<Fate>(isUnsteady ? input_.TakeChoice(8) : 0);
    if (fate != Fate::Deliver && fate < Fate::kCount) lastDisturbanceUs_ = nowUs;
    switch (fate) {
      case Fate::Lose:
        continue;
      case Fate::Duplicate: {
        Flight copy{std::pmr::vector<uint8_t>(flight.bytes, &arena_),
                    flight.dueUs + static_cast<int64_t>(input_.TakeChoice(8)) * 50 * kMs,
                    nextOrder_++};
        flights_[direction].push_back(std::move(copy));
        break;
      }
      case Fate::Delay:
        flight.dueUs += static_cast<int64_t>(1 + input_.TakeChoice(16)) * 50 * kMs;
        break;
      case Fate::HoldBack:
        flight.holdFor = 1 + static_cast<int>(input_.TakeChoice(4));
        flight.heldUntilUs = nowUs + kMostHoldUs;
        break;
      default:
        break;
    }
    flights_[direction].push_back(std::move(flight));
  }
  from.transport.Sent().clear();
}

// The sender's view of its link datagram: the acknowledgements that it carries for the other
// side, which count once delivered, and its records, each either sent for the first time or
// resent.
void Schedule::Note(Side& from, Side&, std::span<const uint8_t> plain, int64_t nowUs) {
  net::BitStream datagram(plain);
  std::vector<WireAckRange> acks;
  if (!ReadWireAcks(datagram, acks)) return;
  while (const std::optional<WireRecord> record = ReadWireRecord(datagram)) {
    if (!IsReliable(record->reliability)) continue;
    NumberFate& fate = from.fates[record->number];
    if (fate.firstSentUs < 0) {
      fate.firstSentUs = nowUs;
      fate.stretch = unsteady_ != 0 ? -1 : stretch_;
      if (record->split) fate.partCount = record->split->count;
      const bool isFirstPart = !record->split || record->split->index == 0;
      if (isFirstPart && record->bytes.size() >= kHeaderBytes && record->bytes[0] == kMessageId) {
        fate.message = LoadLittleEndian<uint32_t>(&record->bytes[3]);
        if (record->split) from.splitMessages[record->split->id] = *fate.message;
      } else if (record->split) {
        const auto found = from.splitMessages.find(record->split->id);
        if (found != from.splitMessages.end()) fate.message = found->second;
      }
      continue;
    }
    if (host_.floods != 0 || clientHost_.floods != 0) continue;
    if (fate.ackedUs >= 0 && fate.ackedUs <= nowUs) {
      Break(std::string("no message is resent once its acknowledgement has reached the ") +
            from.name);
    }
    fate.lastResendUs = nowUs;
  }
}

void Schedule::Deliver(int direction) {
  const int64_t nowUs = Now();
  std::pmr::vector<Flight>& flights = flights_[direction];
  Side& from = direction == 0 ? serverSide_ : clientSide_;
  Side& to = direction == 0 ? clientSide_ : serverSide_;
  const PlayerID sender = direction == 0 ? serverAddress_ : clientAddress_;
  std::ranges::stable_sort(flights, [](const Flight& a, const Flight& b) {
    return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.order < b.order;
  });
  size_t kept = 0;
  for (size_t i = 0; i < flights.size(); ++i) {
    Flight& flight = flights[i];
    const bool isHeld = flight.holdFor > 0 && nowUs < flight.heldUntilUs;
    if (flight.dueUs > nowUs || isHeld) {
      if (kept != i) flights[kept] = std::move(flight);
      ++kept;
      continue;
    }
    Arrive(from, to, flight.bytes, nowUs);
    to.transport.Deliver(flight.bytes, sender);
    for (Flight& held : flights) {
      if (held.holdFor > 0 && held.order < flight.order) --held.holdFor;
    }
  }
  flights.resize(kept);
}

// The acknowledgements that a datagram from `from` brings back to `to`'s sent records.
void Schedule::Arrive(Side& from, Side& to, std::span<const uint8_t> bytes, int64_t nowUs) {
  std::array<uint8_t, SocketLayer::kMaxDatagramBytes> plain{};
  if (&from == &clientSide_) {
    const std::optional<size_t> length = unscrambler_.UnscrambleDatagram(bytes, plain.data());
    if (!length) return;
    bytes = {plain.data(), *length};
  }
  if (bytes.empty()) return;
  net::BitStream datagram(bytes);
  std::vector<WireAckRange> acks;
  if (!ReadWireAcks(datagram, acks)) return;
  const int64_t inTimeUs = delaysUs_[0] + delaysUs_[1] + 3 * stepUs_;
  for (const WireAckRange& range : acks) {
    for (uint32_t number = range.lowest; number <= range.highest; ++number) {
      const auto found = to.fates.find(static_cast<uint16_t>(number));
      if (found == to.fates.end() || found->second.ackedUs >= 0) continue;
      NumberFate& fate = found->second;
      fate.ackedUs = nowUs;
      // An acknowledgement that came in time, on a link that has been steady for long enough for
      // its pings to have measured it, leaves no cause for a resend.
      const bool isSteady = fate.stretch == stretch_ && unsteady_ == 0 &&
                            fate.firstSentUs >= stretchStartUs_ + kPingsSettleUs &&
                            delaysUs_[0] + delaysUs_[1] + 4 * stepUs_ < kLongestTakenPingUs;
      if (isSteady && fate.lastResendUs >= 0 && nowUs - fate.firstSentUs <= inTimeUs &&
          host_.floods == 0 && clientHost_.floods == 0) {
        Break(std::string("the ") + to.name +
              "'s resend delay follows the round trip: no message is resent whose acknowledgement "
              "comes in time");
      }
    }
  }
}

void Schedule::TakePackets(NetPeer& peer, Side& at, Side& from) {
  while (Packet* packet = peer.PopPacket()) {
    const std::span<const uint8_t> bytes(packet->bytes, packet->byteLength);
    if (!bytes.empty()) {
      switch (bytes[0]) {
        case kMessageId:
          Receive(at, from, bytes);
          break;
        // Each side's last step of the handshake.
        case ID_CONNECT_ACCEPTED:
          if (&at == &clientSide_) at.connected = true;
          break;
        case ID_CONNECT_COMPLETE:
          if (&at == &serverSide_) at.connected = true;
          break;
        case ID_CONNECTION_DROPPED:
          if (!disconnectAsked_ && host_.floods == 0 && clientHost_.floods == 0 &&
              Now() - lastDisturbanceUs_ > kCleanBeforeDeathUs) {
            Break(std::string("the ") + at.name +
                  " drops no link that has delivered everything in time");
          }
          SayClosed(at);
          break;
        case ID_DISCONNECT_NOTICE:
          SayClosed(at);
          break;
        default:
          break;
      }
    }
    peer.FreePacket(packet);
  }
}

void Schedule::SayClosed(Side& side) {
  if (side.saidClosed) {
    Break(std::string("the ") + side.name + " says once that its link has closed");
    return;
  }
  side.saidClosed = true;
  side.saidClosedUs = Now();
}

void Schedule::Receive(Side& at, Side& from, std::span<const uint8_t> message) {
  if (message.size() < kHeaderBytes) {
    Break("every message arrives whole");
    return;
  }
  const uint32_t number = LoadLittleEndian<uint32_t>(&message[3]);
  if (number >= from.sent.size()) {
    Break("every message arrives whole");
    return;
  }
  SentMessage& sent = from.sent[number];
  if (++sent.deliveries > 1) Break("no message arrives twice");
  const std::string to = std::string(" to the ") + at.name;
  if (sent.kind == Kind::ReliableOrdered) {
    if (static_cast<int64_t>(sent.place) != at.lastOrdered[sent.channel] + 1) {
      Break("reliable ordered messages arrive in the order sent on their channel" + to);
    }
    at.lastOrdered[sent.channel] = std::max<int64_t>(at.lastOrdered[sent.channel], sent.place);
  } else if (IsSequencedKind(sent.kind)) {
    if (static_cast<int64_t>(sent.place) <= at.lastSequenced[sent.channel]) {
      Break("a sequenced message never arrives after a newer one of its channel" + to);
    }
    at.lastSequenced[sent.channel] = std::max<int64_t>(at.lastSequenced[sent.channel], sent.place);
  }
}

bool Schedule::OwesMore() const {
  for (const Side* side : {&serverSide_, &clientSide_}) {
    for (const SentMessage& sent : side->sent) {
      if (sent.isOwed && sent.deliveries == 0) return true;
    }
  }
  return false;
}

// The schedule turns steady and the link delivers what it holds, or dies.
void Schedule::Settle() {
  SetConditions(delaysUs_[0], delaysUs_[1], kSettleStepUs, 0);
  const int64_t endUs = Now() + kMostSettleUs;
  while (Now() < endUs && !IsClosedOnBothSides() &&
         (OwesMore() || !flights_[0].empty() || !flights_[1].empty())) {
    Cycle(kSettleStepUs);
  }
  const int64_t afterUs = Now() + kAfterSettleUs;
  while (Now() < afterUs && !IsClosedOnBothSides()) Cycle(kSettleStepUs);
  if (!IsLinkUp()) return;
  for (const Side* side : {&serverSide_, &clientSide_}) {
    for (const SentMessage& sent : side->sent) {
      if (sent.isOwed && sent.deliveries != 1) {
        Break(std::string("every reliable message that the ") + side->name +
              " sends while the link stays up arrives");
        return;
      }
    }
  }
}

// Ends a link that is still up, and gives both sides the time to say that it has closed.
void Schedule::Close() {
  if (!HasClosed(serverSide_) && !HasClosed(clientSide_) && !disconnectAsked_) {
    disconnectAsked_ = true;
    client_.NetPeer::CloseConnection(serverAddress_, true, 0);
  }
  const int64_t endUs = Now() + kMostClosingUs;
  while (Now() < endUs && !IsClosedOnBothSides()) {
    Cycle(kSettleStepUs);
  }
  if (HasClosed(serverSide_) != HasClosed(clientSide_)) {
    Break("once a link has closed, both sides say so");
  }
}

void Schedule::CheckAfterwards() {
  // A message whose every record was acknowledged has arrived, whatever came of the link later; an
  // ordered one, once the ones before it on its channel were acknowledged too. A sequenced one may
  // have been passed by a newer one.
  for (const Side* side : {&serverSide_, &clientSide_}) {
    const Side& other = side == &serverSide_ ? clientSide_ : serverSide_;
    // By message: its parts acknowledged, and how many it has.
    std::vector<std::pair<uint32_t, uint32_t>> parts(side->sent.size(), {0, 1});
    for (const auto& [number, fate] : side->fates) {
      if (!fate.message || *fate.message >= parts.size()) continue;
      parts[*fate.message].first += fate.ackedUs >= 0 ? 1 : 0;
      parts[*fate.message].second = fate.partCount;
    }
    std::vector<int> isAcknowledged(side->sent.size(), 0);
    for (size_t message = 0; message < parts.size(); ++message) {
      isAcknowledged[message] = parts[message].first == parts[message].second ? 1 : 0;
    }
    std::array<bool, kChannels> isOrderedPrefixAcknowledged;
    isOrderedPrefixAcknowledged.fill(true);
    for (size_t message = 0; message < side->sent.size(); ++message) {
      const SentMessage& sent = side->sent[message];
      bool isOwed = isAcknowledged[message] == 1 && sent.kind == Kind::Reliable;
      if (sent.kind == Kind::ReliableOrdered) {
        bool& isPrefix = isOrderedPrefixAcknowledged[sent.channel];
        isPrefix = isPrefix && isAcknowledged[message] == 1;
        isOwed = isPrefix;
      }
      if (isOwed && sent.deliveries == 0) {
        Break(std::string("a reliable message whose acknowledgement reached the ") + side->name +
              " arrives at the " + other.name);
      }
    }
  }
  // Each broken promise takes memory of its own, so one at a time.
  if (!IsClosedOnBothSides() || host_.floods != 0 || !verdict_.brokenPromises.empty()) return;
  for (std::pmr::vector<Flight>& flights : flights_) flights.clear();
  const size_t arenaGrowth = counting_.taken - arenaBefore_;
  const size_t memoryAfter = AllocatedBytes();
  if (memoryAfter > memoryBefore_ + arenaGrowth + kPeerCachesBytes) {
    Break("the peers hold no more memory once the link has closed than before it opened (" +
          std::to_string(memoryAfter - memoryBefore_ - arenaGrowth) + " bytes more)");
  }
}

}  // namespace

LinkScheduleVerdict RunLinkSchedule(std::span<const uint8_t> input) {
  Schedule schedule(input);
  return schedule.Run();
}
