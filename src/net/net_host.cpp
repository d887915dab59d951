#include "net/net_host.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "base/random.h"
#include "net/wire/client_constants.h"

namespace {

constexpr int kDefaultTimeoutMs = 10'000;
// Half a second of what a crowd of 1000 sends, each reporting thirty times a second, and a hundred
// times what one tick takes in at 180 ticks a second: a game that stalls for longer finds no more
// than that waiting when it comes back.
constexpr size_t kDefaultMaxWaitingPackets = 16'384;
constexpr size_t kMaxLogLineBytes = 512;

uint32_t DrawCookieSeed() {
  uint32_t seed = 0;
  const bool drawn = FillWithSystemRandom({reinterpret_cast<uint8_t*>(&seed), sizeof seed});
  return drawn ? seed : NextRandom();
}

}  // namespace

NetHost& NetHost::Default() {
  static NetHost host;
  return host;
}

void NetHost::WriteLog(std::string_view) {}

void NetHost::Log(const char* format, ...) {
  char line[kMaxLogLineBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  WriteLog(line);
}

void NetHost::WriteLogFrom(PlayerID, std::string_view, std::string_view line) { WriteLog(line); }

void NetHost::LogFrom(PlayerID sender, const char* format, ...) {
  char line[kMaxLogLineBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  WriteLogFrom(sender, format, line);
}

int NetHost::GetMessageHoleLimit() const { return std::numeric_limits<int16_t>::max(); }
int NetHost::GetMessagesLimit() const { return std::numeric_limits<int>::max(); }
int NetHost::GetAcksLimit() const { return std::numeric_limits<int>::max(); }
int NetHost::GetPlayerTimeout() const { return kDefaultTimeoutMs; }
int NetHost::GetMinConnectionTime() const { return 0; }
size_t NetHost::GetMaxWaitingPackets() const { return kDefaultMaxWaitingPackets; }
bool NetHost::GetConnCookies() const { return true; }
bool NetHost::GetCookieLogging() const { return false; }

uint32_t NetHost::GetCookieSeed() const {
  static const uint32_t seed = DrawCookieSeed();
  return seed;
}

bool NetHost::QueryResponder(PlayerID, std::span<const uint8_t>, int) { return false; }

void NetHost::ConnectionAuthAnswer(std::string_view answer, ChallengedLink& link) {
  if (answer == kChallenges[link.ChallengeIndex()].answer) {
    link.SendConnectionAccepted(AuthState::Client, /*startupValue=*/0);
  } else {
    link.Refuse();
  }
}
