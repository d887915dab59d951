/*
 * Connects the network layer to the server: log lines go to the server log, limits and cookie
 * switches are read from the settings at each call, and queries and challenge answers go to the
 * functions set on the host.
 */
#include "server/game_net_host.h"

#include "server/console/settings.h"
#include "server/log.h"
#include "server/process_values.h"

void GameNetHost::WriteLog(std::string_view line) { ServerLogText(line); }

void GameNetHost::WriteLogFrom(PlayerID sender, std::string_view format, std::string_view line) {
  ServerLogTextFrom(sender.binaryAddress, format, line);
}

int GameNetHost::GetMessageHoleLimit() const { return Config().messageHoleLimit; }
int GameNetHost::GetMessagesLimit() const { return Config().messagesLimit; }
int GameNetHost::GetAcksLimit() const { return Config().acksLimit; }
int GameNetHost::GetPlayerTimeout() const { return Config().playerTimeoutMs; }
int GameNetHost::GetMinConnectionTime() const { return Config().minConnectionTimeMs; }
bool GameNetHost::GetConnCookies() const { return Config().connCookies > 0; }
bool GameNetHost::GetCookieLogging() const { return Config().cookieLogging > 0; }
uint32_t GameNetHost::GetCookieSeed() const { return CookieSeed; }

bool GameNetHost::QueryResponder(PlayerID sender, std::span<const uint8_t> datagram, int socket) {
  // Without a responder this gives false, just as when the responder itself returns false.
  return queryResponder_ && queryResponder_(sender, datagram, socket);
}

void GameNetHost::ConnectionAuthAnswer(std::string_view answer, ChallengedLink& link) {
  if (judge_) {
    judge_(answer, link);
  } else {
    // With no judge set, the base class decides about the link.
    NetHost::ConnectionAuthAnswer(answer, link);
  }
}
