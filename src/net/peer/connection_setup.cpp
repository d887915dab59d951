// The messages that a link carries for the peer itself: the handshake, pings, goodbyes and static
// data. Everything else with an id of 20 or more goes to the peer's user. On the network thread.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"
#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"

namespace {

constexpr size_t kConnectRequestHeaderBytes = 229;
constexpr size_t kConnectCompleteBytes = 7;
constexpr size_t kConnectAcceptedBytes = 13;
constexpr size_t kPingBytes = 5;
constexpr size_t kPongBytes = 9;
constexpr size_t kSecureReplyBytes = 57;
constexpr size_t kSecureConfirmBytes = 53;
constexpr uint32_t kMaxAcceptedPingMs = 1199;
constexpr uint32_t kPingFilterFactor = 3;
// After a pong that stood out, the next ping goes out this soon, to tell a lone late pong from a
// link that has slowed down.
constexpr NetTime kConfirmingPingDelayMs = 1'000;

constexpr SendOptions kHandshakeOptions{PacketPriority::System, PacketReliability::Reliable, 0};

// Only the peer itself may say these; a remote system that sends one is ignored.
bool IsReservedNotice(uint8_t id) {
  return id == ID_OPEN_REQUEST || id == ID_ALREADY_OPEN || id == ID_CONNECTION_DROPPED ||
         id == ID_KEY_MISMATCH || id == ID_TAMPERED_PACKET || id == ID_SPLIT_PROGRESS;
}

PlayerID ReadPlayerID(const uint8_t* bytes) {
  PlayerID id;
  std::memcpy(&id.binaryAddress, bytes, sizeof id.binaryAddress);
  id.port = LoadLittleEndian<uint16_t>(bytes + 4);
  return id;
}

void WritePlayerID(net::BitStream& stream, PlayerID id) {
  stream.WriteBytes(&id.binaryAddress, sizeof id.binaryAddress);
  stream.Write(id.port);
}

// The text of a challenge message or of its answer: [id][length][text], ending at its first zero.
std::string_view ChallengeText(std::span<const uint8_t> message) {
  if (message.size() < 2) return {};
  const size_t length = std::min<size_t>(message[1], message.size() - 2);
  std::string_view text(reinterpret_cast<const char*>(message.data() + 2), length);
  return text.substr(0, text.find('\0'));
}

void WriteChallengeText(net::BitStream& message, std::string_view text) {
  message.Write(uint8_t{ID_CONNECT_CHALLENGE});
  message.Write(static_cast<uint8_t>(text.size() + 1));
  message.WriteBytes(text);
  message.Write(uint8_t{0});
}

class RecordLink final : public ChallengedLink {
 public:
  RecordLink(PeerCore& core, ConnectionRecord& record) : core_(core), record_(record) {}

  PlayerID Address() const override { return record_.Address(); }
  uint8_t ChallengeIndex() const override { return record_.challengeIndex; }

  void SendConnectionAccepted(AuthState verdict, uint32_t startupValue) override {
    record_.authState = verdict;
    net::BitStream accepted;
    accepted.Write(uint8_t{ID_CONNECT_ACCEPTED});
    WritePlayerID(accepted, record_.Address());
    accepted.Write(record_.index);
    accepted.Write(startupValue);
    const std::lock_guard lock(core_.deliveryLock);
    core_.SendNowTo(record_, accepted.Bytes(), static_cast<uint32_t>(accepted.numberOfBitsUsed),
                    kHandshakeOptions, GetClockUs());
    record_.connectState = ConnectState::AcceptSent;
  }

  void Refuse() override { record_.connectState = ConnectState::CloseSilently; }

 private:
  PeerCore& core_;
  ConnectionRecord& record_;
};

}  // namespace

bool PeerCore::HandleMessage(ConnectionRecord& record, ReceivedMessage& message, NetTime& nowMs) {
  // The layer's own notices never crossed the wire, so they were never coded.
  if (!incomingTree || message.isLinkNotice) {
    return HandleStateMessage(record, message.Bytes(), message.bitLength, message.isLinkNotice,
                              nowMs);
  }
  const std::span<const uint8_t> coded = message.Bytes();
  bytesReceivedBeforeDecoding += static_cast<uint32_t>(coded.size());
  net::BitStream decoded(SocketLayer::kMaxDatagramBytes);
  incomingTree->DecodeToStream(coded.data(), message.bitLength, decoded);
  bytesReceivedAfterDecoding += static_cast<uint32_t>(decoded.BytesUsed());
  return HandleStateMessage(record, decoded.Bytes(),
                            static_cast<uint32_t>(decoded.numberOfBitsUsed),
                            /*isLinkNotice=*/false, nowMs);
}

bool PeerCore::HandleStateMessage(ConnectionRecord& record, std::span<const uint8_t> message,
                                  uint32_t bitLength, bool isLinkNotice, NetTime& nowMs) {
  if (message.empty()) return true;
  const ConnectState state = record.State();
  const PlayerID address = record.Address();
  const uint8_t id = message[0];
  const size_t n = message.size();

  // A refused link is heard no more.
  if (state == ConnectState::CloseSilently) return true;

  if (state == ConnectState::Unverified) {
    if (id == ID_CONNECT_REQUEST) {
      HandleConnectRequest(record, message);
      return true;
    }
    if (id == ID_CONNECT_CHALLENGE && record.challengeSent) {
      if (ForwardChallengeAnswer(record, message)) return true;
    } else if (id == ID_SECURE_CONFIRM && security.isOn && security.privateKey &&
               record.secureReplySent && n == kSecureConfirmBytes) {
      HandleSecureConfirm(record, message);
      return true;
    }
    DropAndBan(record);
    return false;
  }

  const bool isTimePrefixed = id == ID_TIME_PREFIX && n > kTimePrefixBytes;
  const uint8_t innerId = isTimePrefixed ? message[kTimePrefixBytes] : id;
  // The layer reports the progress of a split message with an id that a remote system could send
  // as well; only the layer's own report goes on.
  if (IsReservedNotice(innerId) && !isLinkNotice) return true;
  if (isTimePrefixed && (innerId == ID_CONNECT_COMPLETE || innerId == ID_DISCONNECT_NOTICE ||
                         innerId == ID_CONNECT_ACCEPTED)) {
    return true;
  }

  switch (id) {
    case ID_CONNECT_REQUEST:
      if (state != ConnectState::Connected && !IsClosing(state)) {
        HandleConnectRequest(record, message);
      }
      return true;
    case ID_CONNECT_CHALLENGE:
      if (state == ConnectState::Requesting && record.initiatedLocally) {
        const std::string_view challenge = ChallengeText(message);
        const auto known = std::ranges::find_if(
            kChallenges, [&](const Challenge& entry) { return challenge == entry.text; });
        net::BitStream answer;
        WriteChallengeText(answer, known != kChallenges.end() ? known->answer : "");
        SendNowTo(record, answer.Bytes(), static_cast<uint32_t>(answer.numberOfBitsUsed),
                  kHandshakeOptions, GetClockUs());
      } else if (state == ConnectState::KeyPending) {
        ForwardChallengeAnswer(record, message);
      }
      return true;
    case ID_CONNECT_COMPLETE:
      if (n == kConnectCompleteBytes &&
          (state == ConnectState::AcceptSent || address == ownAddress)) {
        record.connectState = ConnectState::Connected;
        PingNow(address, /*now=*/true);
        SendStaticData(address, /*now=*/true);
        record.externalAddressKey = ReadPlayerID(&message[1]).Key();
        PushPacket(message, bitLength, address, record.index);
      }
      return true;
    case ID_PONG_ONLINE:
      if (n == kPongBytes) HandlePong(record, message, nowMs);
      return true;
    case ID_PING_ONLINE:
      if (n == kPingBytes) {
        net::BitStream pong;
        pong.Write(uint8_t{ID_PONG_ONLINE});
        pong.WriteBytes(message.subspan(1, 4));
        pong.Write(GetClockMs());
        SendNowTo(record, pong.Bytes(), static_cast<uint32_t>(pong.numberOfBitsUsed),
                  {PacketPriority::System, PacketReliability::Unreliable, 0}, GetClockUs());
      }
      return true;
    case ID_DISCONNECT_NOTICE:
      record.connectState = ConnectState::CloseWhenAcked;
      return true;
    case ID_STATIC_DATA_REQUEST:
      SendStaticData(address, /*now=*/true);
      return true;
    case ID_STATIC_DATA: {
      {
        const std::lock_guard lock(staticDataMutex);
        record.staticData.Clear();
        record.staticData.WriteBytes(message.subspan(1));
      }
      PushPacket(message, bitLength, address, record.index);
      return true;
    }
    case ID_SECURE_REPLY:
      if (n == kSecureReplyBytes && state == ConnectState::Requesting) {
        HandleSecureReply(record, message);
      }
      return true;
    case ID_KEEPALIVE:
      if (n != 1) PushPacket(message, bitLength, address, record.index);
      return true;
    case ID_CONNECT_ACCEPTED:
      if (n == kConnectAcceptedBytes) HandleConnectAccepted(record, message);
      return true;
    default:
      if (id >= ID_RPC_CALL) PushPacket(message, bitLength, address, record.index);
      return true;
  }
}

void PeerCore::HandleConnectRequest(ConnectionRecord& record, std::span<const uint8_t> message) {
  if (CountConnectedIncoming() < maxIncoming) {
    bool isPasswordRight;
    {
      const std::lock_guard lock(passwordMutex);
      const size_t expected = kConnectRequestHeaderBytes + std::max<size_t>(passwordLength, 1);
      isPasswordRight = message.size() == expected &&
                        std::equal(password.begin(), password.begin() + passwordLength,
                                   message.begin() + kConnectRequestHeaderBytes);
    }
    if (isPasswordRight) {
      if (security.isOn) {
        SendSecureReply(record);
      } else {
        SendChallenge(record);
      }
      return;
    }
    const uint8_t refusal = ID_BAD_PASSWORD;
    SendNowTo(record, {&refusal, 1}, 8, kHandshakeOptions, GetClockUs());
  } else {
    const uint8_t full = ID_SERVER_FULL;
    SendNowTo(record, {&full, 1}, 8, kHandshakeOptions, GetClockUs());
  }
  record.connectState = ConnectState::CloseSilently;
}

void PeerCore::SendChallenge(ConnectionRecord& record) {
  const auto index = static_cast<uint8_t>(std::rand() % kChallenges.size());
  record.challengeIndex = index;
  record.challengeSent = true;
  net::BitStream challenge;
  WriteChallengeText(challenge, kChallenges[index].text);
  SendNowTo(record, challenge.Bytes(), static_cast<uint32_t>(challenge.numberOfBitsUsed),
            kHandshakeOptions, GetClockUs());
}

bool PeerCore::ForwardChallengeAnswer(ConnectionRecord& record, std::span<const uint8_t> message) {
  const std::string_view answer = ChallengeText(message);
  if (answer.empty() || record.Address() == UNASSIGNED_PLAYER_ID) return false;
  RecordLink link(*this, record);
  host.ConnectionAuthAnswer(answer, link);
  return true;
}

void PeerCore::HandleConnectAccepted(ConnectionRecord& record, std::span<const uint8_t> message) {
  const ConnectState state = record.State();
  const PlayerID address = record.Address();
  if (state != ConnectState::Requesting && state != ConnectState::AcceptSent && !allowIpMigration) {
    SendDisconnectNotice(address, /*now=*/true, 0);
    return;
  }
  // A server that never showed its key has not proved that it holds the expected one.
  if (security.isOn && security.expectedServerKey && !record.linkKeySet) {
    PushNotice(ID_KEY_MISMATCH, address, record.index);
    record.connectState = ConnectState::CloseSilently;
    return;
  }
  record.connectState = ConnectState::Connected;
  record.externalAddressKey = ReadPlayerID(&message[1]).Key();
  if (state != ConnectState::AcceptSent) {
    record.delivery.SetCipherKey(record.linkKeySet ? record.linkKey.data() : nullptr);
    record.isCipherOn = record.linkKeySet;
  }
  PushPacket(message, static_cast<uint32_t>(8 * message.size()), address, record.index);
  net::BitStream complete;
  complete.Write(uint8_t{ID_CONNECT_COMPLETE});
  WritePlayerID(complete, address);
  SendNowTo(record, complete.Bytes(), static_cast<uint32_t>(complete.numberOfBitsUsed),
            kHandshakeOptions, GetClockUs());
  if (state != ConnectState::AcceptSent) {
    PingNow(address, /*now=*/true);
    SendStaticData(address, /*now=*/true);
  }
}

// A pong more than 1199 ms after its ping never counts. Any other is judged against the latest
// ping taken in: one of three times that or more stands out, and is refused when it comes alone,
// for it waited somewhere on its way. When the next pong stands out too, the link itself has slowed
// down, and that pong is taken in, so that the ping and the resend delay follow within two pongs.
void PeerCore::HandlePong(ConnectionRecord& record, std::span<const uint8_t> message,
                          NetTime& nowMs) {
  const auto sentMs = LoadLittleEndian<uint32_t>(&message[1]);
  const auto remoteMs = LoadLittleEndian<uint32_t>(&message[5]);
  nowMs = GetClockMs();
  const uint32_t ping = MsBetween(sentMs, nowMs) > 0 ? nowMs - sentMs : 0;
  const int next = record.pingRingNext;
  const uint32_t latest = record.pingRing[(next + kPingRingSize - 1) % kPingRingSize].pingMs;
  // An empty ring holds no ping and lets anything in time through; a latest ping of 0 does too.
  if (latest != 0 && ping > kMaxAcceptedPingMs) return;
  const bool standsOut = latest != 0 && latest != kNoPing && ping >= kPingFilterFactor * latest;
  if (standsOut && !record.lastPongStoodOut) {
    record.lastPongStoodOut = true;
    const NetTime confirmAtMs = nowMs + kConfirmingPingDelayMs;
    if (MsBetween(confirmAtMs, record.nextPingTime) > 0) record.nextPingTime = confirmAtMs;
    return;
  }
  record.lastPongStoodOut = false;

  PingEntry& entry = record.pingRing[next];
  entry.pingMs = static_cast<uint16_t>(ping);
  entry.clockOffset = remoteMs - MsAfter(sentMs, ping / 2);
  if (record.lowestPing == kNoPing || record.lowestPing >= ping) {
    record.lowestPing = static_cast<uint16_t>(ping);
  }
  record.delivery.SetPingEstimate(ping);
  record.pingRingNext = (next + 1) % kPingRingSize;
}

void PeerCore::DropAndBan(ConnectionRecord& record) {
  const std::string ip = record.Address().FormatAddress(/*withPort=*/false);
  const uint32_t timeoutMs = record.delivery.GetTimeout();
  DropConnection(record);
  AddBan(ip.c_str(), timeoutMs);
}
