#include "support/net/game_client.h"

#include <algorithm>
#include <array>

#include "net/wire/client_constants.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"
#include "support/base/wait_until.h"

namespace {

constexpr NetTime kOpenRequestIntervalMs = 1000;
constexpr size_t kConnectRequestPaddingBytes = 228;
constexpr uint8_t kTerminator = 0;

template <typename... Fields>
net::BitStream Message(Fields... fields) {
  net::BitStream message;
  WriteFields(message, fields...);
  return message;
}

// No record fits three bytes, and a datagram with acknowledgements starts with a one bit.
bool IsTooShortForLink(std::span<const uint8_t> datagram) {
  return datagram.size() <= 3 && datagram[0] < 0x80;
}

// The server's answers outside the link, each in the one length that it sends. A client started
// again on the port of its last life is still sent that life's link datagrams until the server
// drops it, and their first byte may be any of these ids: taken by it alone, one would open a
// link that the server never offered, or end the connecting.
bool IsServerAnswer(uint8_t id, size_t size) {
  constexpr size_t kCookieBytes = 3;
  constexpr size_t kAnswerBytes = 2;
  switch (id) {
    case ID_OPEN_COOKIE:
      return size == kCookieBytes;
    case ID_OPEN_REPLY:
    case ID_ALREADY_OPEN:
    case ID_SERVER_FULL:
    case ID_ADDRESS_BANNED:
      return size == kAnswerBytes;
    default:
      return false;
  }
}

std::string AnswerTo(std::string_view challenge) {
  for (const Challenge& known : kChallenges) {
    if (challenge == known.text) return known.answer;
  }
  return {};
}

template <typename Item, typename IdOf>
std::optional<Item> AwaitItem(GameClient& client, std::vector<Item>& items, uint8_t id, IdOf idOf) {
  const auto find = [&] { return std::ranges::find(items, id, idOf); };
  if (!client.PumpUntil([&] { return find() != items.end(); })) return std::nullopt;
  const auto found = find();
  Item item = std::move(*found);
  items.erase(found);
  return item;
}

}  // namespace

GameClient::GameClient(uint16_t serverPort, const char* localAddress, uint16_t localPort)
    : GameClient(MakePlayerID("127.0.0.1", serverPort), localAddress, localPort) {}

GameClient::GameClient(PlayerID server, const char* localAddress, uint16_t localPort)
    : socket_(localAddress, localPort),
      server_(server),
      scramblingPort_(server.port),
      link_(
          [this](std::span<const uint8_t> datagram) {
            isLinkOpen_ = true;
            SendDatagram(datagram);
          },
          [this](const MessageView& message) { HandleMessage(message); }) {}

void GameClient::Pump() {
  socket_.Drain([this](std::span<const uint8_t> datagram) { HandleDatagram(datagram); });
  Tend();
}

void GameClient::Tend() {
  link_.Flush();
  if (state_ == ClientState::Opening && options_.stopAt > state_ &&
      IsDue(nextOpenRequestTime_, GetClockMs())) {
    SendOpenRequest(cookie_);
  }
}

bool GameClient::PumpUntil(const std::function<bool()>& isDone) {
  return WaitUntil([&] {
    Pump();
    if (isDone()) return true;
    if (whileWaiting_) whileWaiting_();
    return false;
  });
}

void GameClient::StartConnecting(ConnectOptions options) {
  options_ = std::move(options);
  SendOpenRequest();
}

bool GameClient::Connect(ConnectOptions options) {
  StartConnecting(std::move(options));
  return PumpUntil([this] { return state_ >= options_.stopAt; }) && state_ != ClientState::Closed;
}

void GameClient::SendOpenRequest(std::optional<uint16_t> cookie) {
  state_ = std::max(state_, ClientState::Opening);
  nextOpenRequestTime_ = GetClockMs() + kOpenRequestIntervalMs;
  const auto proof = static_cast<uint16_t>(cookie ? *cookie ^ kCookieConstant : 0);
  SendDatagram(Message(ID_OPEN_REQUEST, proof).Bytes());
}

void GameClient::SendConnectRequest(std::string_view password) {
  Send(Message(ID_CONNECT_REQUEST, std::array<uint8_t, kConnectRequestPaddingBytes>{}, password,
               kTerminator));
}

void GameClient::SendChallengeAnswer(std::string_view answer) {
  Send(Message(ID_CONNECT_CHALLENGE, static_cast<uint8_t>(answer.size() + 1), answer, kTerminator));
}

void GameClient::SendConnectComplete() { Send(Message(ID_CONNECT_COMPLETE, server_)); }

void GameClient::SendDisconnectNotice() { Send(Message(ID_DISCONNECT_NOTICE)); }

void GameClient::Send(std::span<const uint8_t> message, PacketReliability reliability,
                      uint8_t channel) {
  link_.Send({message, 8 * static_cast<int>(message.size()), reliability, channel});
}

void GameClient::Send(const net::BitStream& message, PacketReliability reliability,
                      uint8_t channel) {
  link_.Send({message.Bytes(), message.numberOfBitsUsed, reliability, channel});
}

void GameClient::SendRpc(uint8_t id, const net::BitStream& payload, PacketReliability reliability,
                         uint8_t channel) {
  net::BitStream message;
  WriteWireRpc(message, id, payload.Bytes(), payload.numberOfBitsUsed);
  Send(message, reliability, channel);
}

void GameClient::SendDatagram(std::span<const uint8_t> datagram) {
  if (!isScrambling_) {
    SendUnscrambled(datagram);
    return;
  }
  net::BitStream scrambled;
  WriteScrambled(scrambled, datagram, scramblingPort_);
  SendUnscrambled(scrambled.Bytes());
}

std::optional<ClientMessage> GameClient::AwaitMessage(uint8_t id) {
  return AwaitItem(*this, messages_, id, [](const ClientMessage& item) { return item.bytes[0]; });
}

std::optional<ReceivedRpc> GameClient::AwaitRpc(uint8_t id) {
  return AwaitItem(*this, rpcs_, id, &ReceivedRpc::id);
}

std::optional<GameClient::Bytes> GameClient::AwaitRawDatagram(uint8_t id) {
  return AwaitItem(*this, rawDatagrams_, id, [](const Bytes& item) { return item[0]; });
}

void GameClient::HandleDatagram(std::span<const uint8_t> datagram) {
  if (datagram.empty()) return;
  if (isLinkOpen_ && !IsTooShortForLink(datagram)) {
    link_.HandleDatagram(datagram);
  } else {
    HandleRawDatagram(datagram);
  }
}

void GameClient::HandleRawDatagram(std::span<const uint8_t> datagram) {
  rawDatagrams_.emplace_back(datagram.begin(), datagram.end());
  MessageReader reader(datagram);
  const auto id = reader.Read<uint8_t>();
  if (!IsServerAnswer(id, datagram.size())) return;
  if (id == ID_ADDRESS_BANNED) Close(id);
  if (state_ != ClientState::Opening) return;

  if (id == ID_OPEN_COOKIE) {
    cookie_ = reader.Read<uint16_t>();
    if (options_.stopAt > state_) SendOpenRequest(cookie_);
  } else if (id == ID_OPEN_REPLY) {
    isLinkOpen_ = true;
    Reach(ClientState::Open);
  } else if (id == ID_SERVER_FULL || id == ID_ALREADY_OPEN) {
    Close(id);
  }
}

void GameClient::HandleMessage(const MessageView& message) {
  // Most of what a crowded server sends is the game's own, and is spared the closer look.
  if (message.bytes[0] <= ID_STATIC_DATA) React(message.bytes);
  if (messageHandler_ && messageHandler_(message)) return;

  if (std::optional<ReceivedRpc> rpc = ReadWireRpc(message.bytes)) {
    rpcs_.push_back(std::move(*rpc));
  } else {
    messages_.emplace_back(message);
  }
}

void GameClient::React(std::span<const uint8_t> message) {
  MessageReader reader(message);
  switch (const auto id = reader.Read<uint8_t>()) {
    case ID_PING_ONLINE:
      if (isAnsweringPings_) {
        Send(Message(ID_PONG_ONLINE, reader.Read<NetTime>(), GetClockMs()),
             PacketReliability::Unreliable);
      }
      break;
    case ID_CONNECT_CHALLENGE:
      rightAnswer_ = AnswerTo(reader.ReadText8().c_str());
      Reach(ClientState::Challenged);
      break;
    case ID_CONNECT_ACCEPTED:
      reader.SkipBits(8 * sizeof(PlayerID));
      reader.Read(playerIndex_, startupValue_);
      Reach(ClientState::Accepted);
      break;
    case ID_STATIC_DATA:
      if (state_ == ClientState::Accepted) Reach(ClientState::Connected);
      break;
    case ID_SERVER_FULL:
    case ID_BAD_PASSWORD:
    case ID_DISCONNECT_NOTICE:
      Close(id);
      break;
    default:
      break;
  }
}

void GameClient::Reach(ClientState state) {
  if (state <= state_) return;
  state_ = state;
  if (state >= options_.stopAt) return;

  if (state == ClientState::Open) {
    SendConnectRequest(options_.password);
  } else if (state == ClientState::Challenged) {
    SendChallengeAnswer(options_.answer.value_or(rightAnswer_));
  } else if (state == ClientState::Accepted) {
    SendConnectComplete();
  }
}

void GameClient::Close(uint8_t id) {
  if (state_ == ClientState::Closed) return;
  state_ = ClientState::Closed;
  closingId_ = id;
}
