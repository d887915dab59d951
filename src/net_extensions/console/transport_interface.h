// How console users reach the console server: a transport accepts their connections, hands over
// each finished input line as a packet and carries the answers back as text.
//
// A transport is driven from the one thread that runs its console server. One that needs a worker
// thread keeps it behind these operations.
#pragma once

#include <cstdint>

#include "net/peer/packet.h"
#include "net/wire/player_id.h"

class CommandParserInterface;

// The most characters that one `SendText` carries; the formatted text is cut after them.
inline constexpr int kConsoleTextCapacity = 511;

class TransportInterface {
 public:
  // Owners destroy the concrete class, so there is no virtual destructor.
  virtual bool Start(uint16_t port, bool serverMode) = 0;
  // Stops and forgets every connection.
  virtual void Shutdown() = 0;
  // printf into at most 511 characters, sent to one user (all of them for `UNASSIGNED_PLAYER_ID`
  // where the transport can broadcast).
  [[gnu::format(printf, 3, 4)]] virtual void SendText(PlayerID target, const char* format, ...) = 0;
  virtual void CloseConnection(PlayerID target) = 0;
  // The next finished line, or null. Its bytes hold the line and a NUL that `byteLength` does not
  // count, unless the transport says otherwise.
  virtual Packet* Receive() = 0;
  virtual void DeallocatePacket(Packet* packet) = 0;
  // `UNASSIGNED_PLAYER_ID` when nobody came or went since the last call.
  virtual PlayerID PollNewConnection() = 0;
  virtual PlayerID PollLostConnection() = 0;
  // A parser that comes with the transport and that the console server installs with it, or null.
  virtual CommandParserInterface* GetOwnCommandParser() = 0;

 protected:
  ~TransportInterface() = default;
};
