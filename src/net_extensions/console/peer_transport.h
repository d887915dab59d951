// The console transport over this library's own reliable UDP: a private, secured peer carries
// console lines as `ID_CONSOLE_TEXT` messages, and its connection notices become the transport's
// new and lost connections. Its own parser reads and changes the password that remote consoles
// must give.
//
// One thread, the console server's, calls it; the peer's network thread does the socket work.
#pragma once

#include <array>
#include <cstdint>

#include "base/containers/ring_queue.h"
#include "net/peer/net_peer_interface.h"
#include "net_extensions/console/command_parser_interface.h"
#include "net_extensions/console/transport_interface.h"

class PeerTransport;

class PeerTransportCommandParser final : public CommandParserInterface {
 public:
  explicit PeerTransportCommandParser(PeerTransport& owner);

  const char* GetParserName() const override { return "PeerTransport"; }
  void SendParserHelp(TransportInterface* transport, PlayerID user) override;
  bool ExecuteCommand(const char* command, unsigned numParameters, char** parameterList,
                      TransportInterface* transport, PlayerID user, const char* lineCopy) override;

 private:
  PeerTransport& owner_;
};

class PeerTransport final : public TransportInterface {
 public:
  static constexpr uint16_t kMaxConnections = 8;

  PeerTransport();
  ~PeerTransport();
  PeerTransport(const PeerTransport&) = delete;
  PeerTransport& operator=(const PeerTransport&) = delete;

  // Makes the peer on first use. In server mode remote consoles may connect; either way every
  // connection is secured.
  bool Start(uint16_t port, bool serverMode) override;
  void Shutdown() override;
  // To every console for `UNASSIGNED_PLAYER_ID`.
  [[gnu::format(printf, 3, 4)]] void SendText(PlayerID target, const char* format, ...) override;
  void CloseConnection(PlayerID target) override;
  // Takes one packet of the peer; only console text is returned, as its text and terminator (the
  // length counts the terminator). A notice is noted and gives null.
  Packet* Receive() override;
  void DeallocatePacket(Packet* packet) override;
  PlayerID PollNewConnection() override;
  PlayerID PollLostConnection() override;
  CommandParserInterface* GetOwnCommandParser() override { return &parser_; }

  // The closing NUL of a text is part of the password; null clears it.
  void SetIncomingPassword(const char* text);
  // Valid until the next call.
  const char* GetIncomingPassword();

  // The peer, once started; for its owner's settings.
  NetPeerInterface* Peer() const { return peer_; }

 private:
  NetPeerInterface* peer_ = nullptr;
  DataStructures::RingQueue<PlayerID> newConnections_;
  DataStructures::RingQueue<PlayerID> lostConnections_;
  PeerTransportCommandParser parser_;
  std::array<char, 256> password_{};
};

PeerTransport* CreatePeerTransport();
void DestroyPeerTransport(PeerTransport* transport);
