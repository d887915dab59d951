// The datagrams of the query port: what a request looks like, and the replies that the responder
// builds. Every reply begins with the request's header; numbers are little-endian. Pure functions,
// so any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/console/rules_reply.h"
#include "server/query/query_game.h"

inline constexpr std::string_view kQueryMagic = "VELK";
// A ping carries four bytes of its own after the header, and comes back whole.
inline constexpr size_t kQueryPingLength = kQueryHeaderLength + 4;
// Browsers that show a long list ask for it again in pieces; they get nothing above this.
inline constexpr int kMaxListedPlayers = 100;

enum class QueryOpcode : char {
  Info = 'i',
  Rules = 'r',
  Clients = 'c',
  Detailed = 'd',
  Ping = 'p',
  RemoteConsole = 'x',
};

// Whether `datagram` is meant for the query port. It may still be too short to answer.
bool HasQueryMagic(std::span<const uint8_t> datagram);

// Only for a datagram of at least `kQueryHeaderLength` bytes.
inline QueryHeader HeaderOf(std::span<const uint8_t> datagram) {
  return datagram.first<kQueryHeaderLength>();
}

// The last byte of the header; it may name no opcode at all.
inline QueryOpcode OpcodeOf(QueryHeader header) { return static_cast<QueryOpcode>(header.back()); }

struct QueryServerInfo {
  bool hasPassword;
  uint16_t players;
  uint16_t maxPlayers;
  std::string_view hostName;      // Cut to 50 bytes.
  std::string_view gameModeText;  // Cut to 30 bytes.
  std::string_view language;      // Cut to 30 bytes.
};

std::vector<uint8_t> InfoReply(QueryHeader header, const QueryServerInfo& info);
// The count, then each listed player's name and score.
std::vector<uint8_t> ClientsReply(QueryHeader header, const QueryPlayers& players);
// The count, then each listed player's id (its low byte), name, score and ping.
std::vector<uint8_t> DetailedReply(QueryHeader header, const QueryPlayers& players);
// One line of a remote console's output, after its length in 16 bits.
std::vector<uint8_t> QueryRconReply(QueryHeader header, std::string_view line);

// A remote console request: the password and the command, each after its length in 16 bits.
struct RemoteConsoleRequest {
  std::string password;
  // Nothing when the datagram ends before the command does.
  std::optional<std::string> command;
};

// Nothing when the datagram ends before the password does.
std::optional<RemoteConsoleRequest> ReadRemoteConsoleRequest(std::span<const uint8_t> datagram);
