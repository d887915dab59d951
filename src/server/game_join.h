// How a client becomes a player. The network layer opens the link and challenges it; the answer is
// judged here on the network thread, and the join RPC that follows is judged on the main thread,
// inside the packet pump: the version marker, the masked start-up value, the mod byte, the name
// and, for a game client, its key. A joiner who passes is added to the player pool; one who fails
// is told why with `JoinRejectedRpc` and closed, or closed in silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/net_host.h"

class NetServer;
class GameServer;
struct RpcInvocation;

// Why a join is refused, as `JoinRejectedRpc` tells the client.
enum class JoinRejection : uint8_t { WrongVersion = 1, BadName = 2, WrongMod = 3, NoSlot = 4 };

// Stores `net` for the handlers and the judge, then registers every incoming game RPC.
void RegisterGameRpcs(NetServer& net);
// Unregisters them and forgets the network server.
void UnregisterGameRpcs(NetServer& net);
// The network server of the registered RPCs; null outside their registration.
NetServer* GameNet();

// Network thread. Accepts the challenge's own answer from anybody and "NPC" from a bot that this
// machine runs, while fewer bots than `maxnpc` are connected; closes every other link silently.
void ConnectionAuthAnswer(const GameServer* game, std::string_view answer, ChallengedLink& link);

void HandlePlayerJoinRpc(RpcInvocation* invocation);
void HandleNpcJoinRpc(RpcInvocation* invocation);

// A bot is one that the server starts itself, so its link comes from this machine: from loopback
// or from the address that the server is bound to, if any.
bool IsBotAddress(uint32_t binaryAddress, std::optional<uint32_t> boundAddress);

// The serial of a game client's key: the hexadecimal number, read after leading blanks up to its
// first other character, divided by the key modulus, in upper-case hexadecimal. Nothing for a key
// that is no multiple of it or whose quotient has fewer than 2 or more than 40 digits.
std::optional<std::string> ClientKeySerial(std::string_view key);
