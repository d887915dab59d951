// Everything that the network layer asks of the program around it. The defaults suit peers that
// talk to each other; the game server overrides them. A peer calls its host from the network
// thread, so a host may read only what is safe to read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/wire/player_id.h"

// What the judge took a connecting system for.
enum class AuthState : uint8_t { None, Client, Bot };

// A link whose answer to the challenge is being judged. Valid only during the judge's call. A link
// that is neither accepted nor refused may answer again until its handshake times out.
class ChallengedLink {
 public:
  virtual PlayerID Address() const = 0;
  // The entry of `kChallenges` that was sent.
  virtual uint8_t ChallengeIndex() const = 0;
  // Records the verdict and sends the accept message, which carries `startupValue`.
  virtual void SendConnectionAccepted(AuthState verdict, uint32_t startupValue) = 0;
  // Closes the link without a notice to either side.
  virtual void Refuse() = 0;

 protected:
  ~ChallengedLink() = default;
};

class NetHost {
 public:
  virtual ~NetHost() = default;

  // The host of every peer that is given none.
  static NetHost& Default();

  // One line, without its line end. Discarded by default.
  virtual void WriteLog(std::string_view line);
  [[gnu::format(printf, 2, 3)]] void Log(const char* format, ...);
  // A line that `sender`'s traffic caused, which a stranger can repeat at will: a host may bound
  // such lines by their `format` and the sender's address. Written whole by default.
  virtual void WriteLogFrom(PlayerID sender, std::string_view format, std::string_view line);
  [[gnu::format(printf, 3, 4)]] void LogFrom(PlayerID sender, const char* format, ...);

  // By default the limits are as wide as they can be: a file transfer must pass them.
  virtual int GetMessageHoleLimit() const;
  virtual int GetMessagesLimit() const;      // Per second and link.
  virtual int GetAcksLimit() const;          // Per second and link.
  virtual int GetPlayerTimeout() const;      // Milliseconds; read when a peer starts.
  virtual int GetMinConnectionTime() const;  // Milliseconds between two open requests.
  // How many packets the receiving thread may leave waiting before what connected links send is
  // refused (`DeliveryLayer::HandleDatagram`); read when a peer starts.
  virtual size_t GetMaxWaitingPackets() const;
  virtual bool GetConnCookies() const;
  virtual bool GetCookieLogging() const;

  virtual uint32_t GetCookieSeed() const;

  // Sees every datagram first, as it arrived and with no lock held; true consumes it. Replies go
  // out with `SocketLayer::SendDatagram` on `socket`, which stays open until the peer stops.
  virtual bool QueryResponder(PlayerID sender, std::span<const uint8_t> datagram, int socket);

  // Judges the answer to a challenge; `answer` ends before its first zero byte. The peer's delivery
  // lock is held, and the judge may call the peer. By default the table's answer is accepted.
  virtual void ConnectionAuthAnswer(std::string_view answer, ChallengedLink& link);
};
