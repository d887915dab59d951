// What the network layer asks of the game: its log, its limits from the console, the cookie seed,
// the first look at each datagram for the query port and the judge of the challenge's answer. The
// network thread calls it, so it reads only atomics and the log.
#pragma once

#include <functional>

#include "net/net_host.h"

class GameNetHost final : public NetHost {
 public:
  // Sees each datagram before the peer does; true when it was a query and is consumed. It must be
  // safe to call from the network thread.
  using QueryPort =
      std::function<bool(PlayerID sender, std::span<const uint8_t> datagram, int socket)>;

  // Judges a link's answer to its challenge, on the network thread.
  using ChallengeJudge = std::function<void(std::string_view answer, ChallengedLink& link)>;

  // An empty responder lets every datagram through to the peer; an empty judge takes the table's
  // answer alone.
  explicit GameNetHost(QueryPort queryResponder = {}, ChallengeJudge judge = {})
      : queryResponder_(std::move(queryResponder)), judge_(std::move(judge)) {}

  void WriteLog(std::string_view line) override;
  void WriteLogFrom(PlayerID sender, std::string_view format, std::string_view line) override;
  int GetMessageHoleLimit() const override;
  int GetMessagesLimit() const override;
  int GetAcksLimit() const override;
  int GetPlayerTimeout() const override;
  int GetMinConnectionTime() const override;
  bool GetConnCookies() const override;
  bool GetCookieLogging() const override;
  uint32_t GetCookieSeed() const override;
  bool QueryResponder(PlayerID sender, std::span<const uint8_t> datagram, int socket) override;
  void ConnectionAuthAnswer(std::string_view answer, ChallengedLink& link) override;

 private:
  const QueryPort queryResponder_;
  const ChallengeJudge judge_;
};
