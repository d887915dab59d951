// What the network layer asks of the game: its log, its limits from the console, the cookie seed
// and the first look at each datagram for the query port. The network thread calls it, so it reads
// only atomics and the log.
#pragma once

#include <functional>

#include "net/net_host.h"

class GameNetHost final : public NetHost {
 public:
  // Sees each datagram before the peer does; true when it was a query and is consumed. It must be
  // safe to call from the network thread.
  using QueryPort =
      std::function<bool(PlayerID sender, std::span<const uint8_t> datagram, int socket)>;

  // An empty responder lets every datagram through to the peer.
  explicit GameNetHost(QueryPort queryResponder = {})
      : queryResponder_(std::move(queryResponder)) {}

  void WriteLog(std::string_view line) override;
  int GetMessageHoleLimit() const override;
  int GetMessagesLimit() const override;
  int GetAcksLimit() const override;
  int GetPlayerTimeout() const override;
  int GetMinConnectionTime() const override;
  bool GetConnCookies() const override;
  bool GetCookieLogging() const override;
  uint32_t GetCookieSeed() const override;
  bool QueryResponder(PlayerID sender, std::span<const uint8_t> datagram, int socket) override;

 private:
  const QueryPort queryResponder_;
};
