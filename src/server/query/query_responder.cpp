#include "server/query/query_responder.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "server/console/rules_reply.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/log.h"
#include "server/query/query_replies.h"

namespace {

constexpr char kInvalidPasswordLine[] = "Invalid RCON password.";
constexpr int32_t kMsPerSecond = 1000;
// The header and the password's length.
constexpr size_t kMinRemoteConsoleLength = kQueryHeaderLength + 2;

uint16_t ClampToWord(int count) { return static_cast<uint16_t>(std::clamp(count, 0, 0xFFFF)); }

QueryServerInfo ServerInfo(const QueryPlayers& players) {
  const Settings& settings = Config();
  return {
      .hasPassword = !settings.password.empty(),
      .players = ClampToWord(players.GetPlayerCount()),
      .maxPlayers = ClampToWord(settings.maxPlayers - players.GetNpcCount()),
      .hostName = settings.hostName,
      .gameModeText = settings.gameModeText,
      .language = settings.language,
  };
}

}  // namespace

bool QueryResponder::Receive(PlayerID sender, std::span<const uint8_t> datagram, int socket) {
  if (datagram.size() <= kQueryMagic.size() || !HasQueryMagic(datagram)) return false;
  if (!game_.IsGameModeRunning()) return false;
  if (datagram.size() < kQueryHeaderLength) return true;

  const QueryOpcode opcode = OpcodeOf(HeaderOf(datagram));
  const Settings& settings = Config();
  if (settings.logQueries) {
    const char letter = static_cast<char>(opcode);
    ServerLogFrom(sender.binaryAddress, "[query:%s] from %s", OnOneLine({&letter, 1}).c_str(),
                  sender.FormatAddress(/*withPort=*/false).c_str());
  }

  // A request counts against the limiter once the settings let it through, before its length is
  // checked.
  const auto isAccepted = [&] {
    return !rateLimiter_.QueryRateLimited(sender.binaryAddress, GetClockMs());
  };
  switch (opcode) {
    case QueryOpcode::Info:
    case QueryOpcode::Rules:
    case QueryOpcode::Clients:
    case QueryOpcode::Detailed:
      if (settings.query && isAccepted()) Enqueue(sender, datagram, socket);
      break;
    case QueryOpcode::Ping:
      // Answered at once, since it measures the way there and back. Browsers ping a server that
      // hides itself from queries too.
      if (isAccepted() && datagram.size() == kQueryPingLength) {
        Reply(socket, datagram, sender);
      }
      break;
    case QueryOpcode::RemoteConsole:
      if (settings.query && settings.rcon && isAccepted() &&
          datagram.size() >= kMinRemoteConsoleLength) {
        Enqueue(sender, datagram, socket);
      }
      break;
  }
  return true;
}

void QueryResponder::Enqueue(PlayerID sender, std::span<const uint8_t> datagram, int socket) {
  if (queue_.Size() >= kQueueCapacity) return;
  datagram = datagram.first(std::min(datagram.size(), SocketLayer::kMaxDatagramBytes));
  Request& request = *queue_.WriteLock();
  request.sender = sender;
  request.socket = socket;
  request.length = datagram.size();
  std::copy(datagram.begin(), datagram.end(), request.bytes.begin());
  queue_.WriteUnlock();
}

void QueryResponder::AnswerQueued() {
  while (const Request* request = queue_.ReadLock()) {
    // A console line may end the gamemode; what is queued behind it is then dropped.
    if (game_.IsGameModeRunning()) Answer(*request);
    queue_.ReadUnlock();
  }
}

void QueryResponder::Reply(int socket, std::span<const uint8_t> reply, PlayerID to) {
  {
    const std::lock_guard lock(replyBytesMutex_);
    if (!replyBytes_.Take(static_cast<int64_t>(reply.size()), GetClockMs())) return;
  }
  SocketLayer::SendDatagram(socket, reply, to);
}

void QueryResponder::Answer(const Request& request) {
  const QueryHeader header = HeaderOf(request.Datagram());
  const QueryPlayers* players = game_.Players();
  // Above this many, a list would not fit a datagram that every browser reads.
  const bool canList = players && players->GetPlayerCount() <= kMaxListedPlayers;
  switch (OpcodeOf(header)) {
    case QueryOpcode::Info:
      if (players) Reply(request, InfoReply(header, ServerInfo(*players)));
      break;
    case QueryOpcode::Rules:
      Reply(request, RulesReply(header));
      break;
    case QueryOpcode::Clients:
      if (canList) Reply(request, ClientsReply(header, *players));
      break;
    case QueryOpcode::Detailed:
      if (canList) Reply(request, DetailedReply(header, *players));
      break;
    case QueryOpcode::RemoteConsole:
      AnswerRemoteConsole(request);
      break;
    case QueryOpcode::Ping:
      break;
  }
}

void QueryResponder::AnswerRemoteConsole(const Request& request) {
  const QueryHeader header = HeaderOf(request.Datagram());
  const std::optional<RemoteConsoleRequest> command = ReadRemoteConsoleRequest(request.Datagram());
  if (!command) return;
  const uint32_t address = request.sender.binaryAddress;
  const NetTime nowMs = GetClockMs();
  // A stopped address is not told whether it guessed right.
  if (logins_.StoppedForMs(address, nowMs) > 0) return;
  if (!IsRconPassword(command->password)) {
    const std::string dotted = request.sender.FormatAddress(/*withPort=*/false);
    ServerLogFrom(address, "BAD RCON ATTEMPT BY: %s", dotted.c_str());
    Reply(request, QueryRconReply(header, kInvalidPasswordLine));
    if (const int32_t stopMs = logins_.CountFailure(address, nowMs)) {
      ServerLogFrom(address,
                    "Refusing remote console logins from %s for %d seconds after repeated wrong "
                    "passwords.",
                    dotted.c_str(), stopMs / kMsPerSecond);
    }
    return;
  }
  logins_.CountSuccess(address);
  if (!command->command) return;

  // Everything that the line logs goes back to the administrator, one datagram a line, outside the
  // bound on reply bytes: he gave the password, so the address is his own.
  const LogEcho echo(LogEcho::Route::QueryPort, [&](std::string_view line) {
    SocketLayer::SendDatagram(request.socket, QueryRconReply(header, line), request.sender);
  });
  Console().RunConsoleLine(*command->command);
}
