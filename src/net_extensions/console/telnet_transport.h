// The console transport for ordinary telnet clients: it listens on a TCP port, tells each client
// that the server echoes, echoes what the user types, handles backspace and delivers finished
// lines one at a time. Every line of a chunk is delivered, not only its first: a client that
// pastes several commands at once gets each of them run.
//
// It asks for no login and listens on every local address: whoever can reach the port has the
// console, so put it behind a firewall or give its parsers nothing dangerous. One thread, the
// console server's, calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net_extensions/console/transport_interface.h"
#include "net_extensions/tcp/tcp_interface.h"

class TelnetTransport final : public TransportInterface {
 public:
  TelnetTransport();
  ~TelnetTransport();
  TelnetTransport(const TelnetTransport&) = delete;
  TelnetTransport& operator=(const TelnetTransport&) = delete;

  // Only the server side exists.
  bool Start(uint16_t port, bool serverMode) override;
  void Shutdown() override;
  [[gnu::format(printf, 3, 4)]] void SendText(PlayerID target, const char* format, ...) override;
  void CloseConnection(PlayerID target) override;
  Packet* Receive() override;
  void DeallocatePacket(Packet* packet) override;
  PlayerID PollNewConnection() override;
  PlayerID PollLostConnection() override;
  CommandParserInterface* GetOwnCommandParser() override { return nullptr; }
  // Whether text sent still waits to be handed to the system.
  bool HasQueuedSends() const { return tcp_ && tcp_->HasQueuedSends(); }

 private:
  struct TelnetClient {
    PlayerID id;
    std::string line;
    // Bytes already echoed that followed a finished line; they are fed before any new chunk.
    std::string unread;
    // False while the record exists only because input came before its connection was polled.
    bool announced = false;
  };

  TelnetClient& ClientOf(PlayerID id);
  // Feeds the client's unread bytes until a line is finished; null when none is.
  Packet* FeedUnread(TelnetClient& client);
  void SendBytes(PlayerID target, std::string_view bytes);

  std::unique_ptr<TCPInterface> tcp_;
  std::vector<std::unique_ptr<TelnetClient>> clients_;
};

TelnetTransport* CreateTelnetTransport();
void DestroyTelnetTransport(TelnetTransport* transport);
