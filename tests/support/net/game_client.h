// A game client for tests and benchmarks, on a real socket. It has no thread: nothing is received,
// answered or resent but inside `Pump`. One thread at a time.
//
//   GameClient client(port, "127.0.0.2");
//   ASSERT_TRUE(client.Connect());
//   client.SendRpc(id, payload);
//   const std::optional<ReceivedRpc> reply = client.AwaitRpc(replyId);
//
// A server paces its datagrams by the process's clock, so under a `ManualClock` give the client a
// `SetWhileWaiting` that advances it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/wire/player_id.h"
#include "support/net/client_link.h"
#include "support/net/udp_socket.h"

// The handshake, in order.
enum class ClientState {
  Idle,
  Opening,     // An open request has been sent.
  Open,        // The server has assigned a slot.
  Challenged,  // It has taken the password and sent its challenge.
  Accepted,    // It has accepted the answer.
  Connected,   // It has taken the completion, and shown that by sending its static data.
  Closed,      // It has refused or ended the connection; see `ClosingId`.
};

struct ConnectOptions {
  std::string password{};
  std::optional<std::string> answer{};  // In place of the right one, such as "NPC".
  // The client takes no step by itself from this state on.
  ClientState stopAt = ClientState::Connected;
};

class GameClient {
 public:
  using Bytes = std::vector<uint8_t>;

  // The server listens on 127.0.0.1. `localAddress` is any 127.x.y.z.
  explicit GameClient(uint16_t serverPort, const char* localAddress = "127.0.0.1",
                      uint16_t localPort = 0);
  GameClient(PlayerID server, const char* localAddress, uint16_t localPort = 0);

  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  // For a server whose configured port is not the one that it has bound.
  void SetScramblingPort(uint16_t port) { scramblingPort_ = port; }
  // Off, it speaks to a plain peer, which takes datagrams as they are.
  void SetScrambling(bool isOn) { isScrambling_ = isOn; }

  // Handles what has arrived, acknowledges it, answers pings and resends. It never blocks.
  void Pump();
  // The same in two steps, for a caller that reads the socket itself: each datagram from the
  // server, then what falls due.
  void HandleDatagram(std::span<const uint8_t> datagram);
  void Tend();
  // Pumps until `isDone`; false when it never held.
  [[nodiscard]] bool PumpUntil(const std::function<bool()>& isDone);
  // Runs between the pumps of every wait: the place to advance a clock or to tick a server.
  void SetWhileWaiting(std::function<void()> action) { whileWaiting_ = std::move(action); }

  // Starts the handshake, which `Pump` then carries on.
  void StartConnecting(ConnectOptions options = {});
  // Waits for `options.stopAt`; false when the server refuses first. A wrong answer is refused in
  // silence, so test that with `StartConnecting`.
  [[nodiscard]] bool Connect(ConnectOptions options = {});

  // The single steps, in any order. `cookie` is the one that the server has sent.
  void SendOpenRequest(std::optional<uint16_t> cookie = std::nullopt);
  void SendConnectRequest(std::string_view password = {});
  void SendChallengeAnswer(std::string_view answer);
  void SendConnectComplete();
  void SendDisconnectNotice();

  ClientState State() const { return state_; }
  uint8_t ClosingId() const { return closingId_; }
  // For the challenge that the server has sent; empty when it is not in the table.
  const std::string& RightAnswer() const { return rightAnswer_; }
  // From the server's accept message.
  uint16_t PlayerIndex() const { return playerIndex_; }
  uint32_t StartupValue() const { return startupValue_; }

  // Each goes out at once, in a datagram of its own.
  void Send(std::span<const uint8_t> message,
            PacketReliability reliability = PacketReliability::Reliable, uint8_t channel = 0);
  void Send(const net::BitStream& message,
            PacketReliability reliability = PacketReliability::Reliable, uint8_t channel = 0);
  void SendRpc(uint8_t id, const net::BitStream& payload = {},
               PacketReliability reliability = PacketReliability::ReliableOrdered,
               uint8_t channel = 0);
  // Scrambled, but outside the link. `MakeWireDatagram` makes one that looks like the link's.
  void SendDatagram(std::span<const uint8_t> datagram);
  void SendUnscrambled(std::span<const uint8_t> datagram) {
    if (sink_) return sink_(datagram);
    socket_.SendTo(server_, datagram);
  }
  // Takes every datagram in place of the socket, for a caller that holds or drops some on their
  // way, as a simulated internet would, and sends the others itself to `Server()`.
  void SetDatagramSink(std::function<void(std::span<const uint8_t>)> sink) {
    sink_ = std::move(sink);
  }

  // Sees each message once the client has reacted to it. One for which it returns true is not
  // collected, and then costs no allocation.
  void SetMessageHandler(std::function<bool(const MessageView&)> handler) {
    messageHandler_ = std::move(handler);
  }
  void SetAnsweringPings(bool isOn) { isAnsweringPings_ = isOn; }

  // What has been collected, oldest first; the caller may take from it. The messages are all but
  // the RPCs. The raw datagrams are those outside the link: any before it opens, short ones after.
  std::vector<ClientMessage>& Messages() { return messages_; }
  std::vector<ReceivedRpc>& Rpcs() { return rpcs_; }
  std::vector<Bytes>& RawDatagrams() { return rawDatagrams_; }

  // Each waits for the oldest with that id and takes it out; nothing when none comes.
  std::optional<ClientMessage> AwaitMessage(uint8_t id);
  std::optional<ReceivedRpc> AwaitRpc(uint8_t id);
  std::optional<Bytes> AwaitRawDatagram(uint8_t id);

  PlayerID Address() const { return socket_.Address(); }
  PlayerID Server() const { return server_; }
  const UdpSocket& Socket() const { return socket_; }
  ClientLink& Link() { return link_; }

 private:
  void HandleRawDatagram(std::span<const uint8_t> datagram);
  void HandleMessage(const MessageView& message);
  void React(std::span<const uint8_t> message);
  void Reach(ClientState state);
  void Close(uint8_t id);

  UdpSocket socket_;
  const PlayerID server_;
  uint16_t scramblingPort_;
  bool isScrambling_ = true;

  ConnectOptions options_{.stopAt = ClientState::Idle};
  ClientState state_ = ClientState::Idle;
  bool isLinkOpen_ = false;
  bool isAnsweringPings_ = true;
  std::optional<uint16_t> cookie_;
  NetTime nextOpenRequestTime_ = 0;
  std::string rightAnswer_;
  uint16_t playerIndex_ = UINT16_MAX;
  uint32_t startupValue_ = 0;
  uint8_t closingId_ = 0;

  std::function<void()> whileWaiting_;
  std::function<void(std::span<const uint8_t>)> sink_;
  std::function<bool(const MessageView&)> messageHandler_;
  std::vector<ClientMessage> messages_;
  std::vector<ReceivedRpc> rpcs_;
  std::vector<Bytes> rawDatagrams_;
  ClientLink link_;
};
