/*
 * Judges a link twice before its owner becomes a player. ConnectionAuthAnswer accepts it as a bot
 * or as a client, and the join handlers then demand that same state in the link's record before
 * they weigh the rest of the join. Both handlers gather what they share in a Joiner and may end in
 * its Add, in Reject or in a close without a reason. RegisterGameRpcs has to come first, since the
 * handlers do nothing while GameNet() is null.
 */
#include "server/game_join.h"

#include <atomic>
#include <cstring>

#include "net/peer/connection_record.h"
#include "net/peer/net_server.h"
#include "net/wire/client_constants.h"
#include "net/wire/message_reader.h"
#include "protocol/channels.h"
#include "protocol/rpc_ids.h"
#include "server/chat_text.h"
#include "server/console/settings.h"
#include "server/game_rpcs.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/process_values.h"
#include "server/world/player_pool.h"

namespace {

std::atomic<NetServer*> g_net{nullptr};

constexpr size_t kMinNameLength = 3;
// Bots may have longer names than players, and scripts rely on both limits.
constexpr size_t kMaxJoiningPlayerNameLength = 20;
constexpr size_t kMaxJoiningBotNameLength = 24;
constexpr uint8_t kLoopbackFirstOctet = 127;
constexpr char kBotAnswer[] = "NPC";
constexpr char kUnknownVersion[] = "unknown";
// The join takes one character more than the pool keeps: a 24-character version passes the
// join's own checks and is then refused when the player is added.
constexpr size_t kMaxJoiningVersionLength = kMaxVersionLength + 1;

struct JoinRpc {
  RpcId id;
  RpcHandler handler;
};

constexpr JoinRpc kJoinRpcs[] = {
    {PlayerJoinRpc, HandlePlayerJoinRpc},
    {NpcJoinRpc, HandleNpcJoinRpc},
};

// The result points at the caller's own id, so that id must outlive every use of the pointer.
const char* RpcIdByte(const RpcId& id) { return reinterpret_cast<const char*>(&id); }

// What both joins share: the sender and the slot that the network gave his link.
struct Joiner {
  GameServer& game;
  NetServer& net;
  PlayerID sender;
  // As the network gives it; both handlers test it with PlayerPool::IsValidId before Add narrows
  // it to a PlayerIndex.
  int index;
  PlayerID slotAddress;
  std::string address;          // Dotted, without the port.
  std::string addressWithPort;  // Dotted, with it.

  void Close() const { net.DisconnectPlayer(sender); }

  // Looked up anew at each call and null when the link has no record, so callers test it before
  // use.
  ConnectionRecord* Record() const { return net.GetConnectionRecord(sender); }

  bool IsSlotTaken() const { return game.playerPool && game.playerPool->IsConnected(index); }

  // The slot's old holder goes; the joiner must open a new link.
  void KickOldHolder() const {
    ServerLogFrom(sender.binaryAddress, "Player slot (%u) is taken. Kicking %s.",
                  static_cast<unsigned>(index), addressWithPort.c_str());
    game.KickPlayer(index);
  }

  // Tells the client why and closes his link. The bot's reply is made reliable, the player's not;
  // each leaves before the link closes, which would discard a queued one.
  void Reject(JoinRejection reason, PacketReliability reliability) const {
    net::BitStream reply;
    reply.Write(static_cast<uint8_t>(reason));
    const RpcId id = JoinRejectedRpc;
    net.SendRpcNow(RpcIdByte(id), &reply, PacketPriority::High, reliability, kReplyChannel, sender,
                   false, false, NetworkObjectId{}, nullptr);
    Close();
  }

  // Adds the player, then tells him the world, unless his own connect event has removed him.
  void Add(std::string_view name, const std::string* serial, const std::string* version,
           bool npc) const {
    // A missing pool counts as a failed add, and either one closes the link without a reason being
    // sent.
    if (!game.playerPool ||
        !game.playerPool->AddPlayer(static_cast<PlayerIndex>(index), name, serial, version, npc)) {
      Close();
      return;
    }
    game.RecountNpcs();
    // AddPlayer may have cost the player his link, so the record is fetched only now and may be
    // null.
    if (ConnectionRecord* record = Record()) record->loggedOn = true;
    game.InitPlayerWorld(static_cast<PlayerIndex>(index));
  }
};

// Gives nothing when the game, the network server or the invocation is absent; the handlers then
// return without an answer.
std::optional<Joiner> MakeJoiner(const RpcInvocation* invocation) {
  GameServer* game = TheGame();
  NetServer* net = GameNet();
  if (!game || !net || !invocation) return std::nullopt;
  const PlayerID sender = invocation->caller;
  const int index = net->GetIndexFromPlayerID(sender);
  return Joiner{*game,
                *net,
                sender,
                index,
                net->GetPlayerIDFromIndex(index),
                sender.FormatAddress(false),
                sender.FormatAddress(true)};
}

bool IsNameRefused(const GameServer& game, std::string_view name, size_t maxLength) {
  // A text read from the wire can hold a null character, which counts in its size but would end it
  // early wherever it is read as a C string. For the lengths, "ab" is too short for both kinds of
  // joiner, while 21 characters are too many for a player and still fit a bot.
  return name.find('\0') != name.npos || HasInvalidNameChar(name) || name.size() < kMinNameLength ||
         name.size() > maxLength || (game.playerPool && game.playerPool->IsNameInUse(name));
}

// Counts in the pool itself, for the main thread; the judge on the network thread asks the game
// for its own count instead.
int ConnectedNpcsNow(const GameServer& game) {
  return game.playerPool ? game.playerPool->GetNpcCount() : 0;
}

}  // namespace

NetServer* GameNet() { return g_net.load(); }

void RegisterGameRpcs(NetServer& net) {
  // Stored before any handler is registered, so that a handler finds it from its first call;
  // UnregisterGameRpcs clears it last for the same reason.
  g_net = &net;
  RegisterActionRpcs(net);
  for (const JoinRpc& rpc : kJoinRpcs) net.RegisterRpc(RpcIdByte(rpc.id), rpc.handler);
}

void UnregisterGameRpcs(NetServer& net) {
  for (const JoinRpc& rpc : kJoinRpcs) net.UnregisterRpc(RpcIdByte(rpc.id));
  UnregisterActionRpcs(net);
  g_net = nullptr;
}

bool IsBotAddress(uint32_t binaryAddress, std::optional<uint32_t> boundAddress) {
  return (binaryAddress & 0xFF) == kLoopbackFirstOctet || binaryAddress == boundAddress;
}

void ConnectionAuthAnswer(const GameServer* game, std::string_view answer, ChallengedLink& link) {
  // These cases neither accept nor refuse the link.
  if (!game || answer.empty() || link.Address() == UNASSIGNED_PLAYER_ID) return;
  // Tested before the challenge, so this answer can lead to the bot state or a refusal but not to
  // the client state.
  if (answer == kBotAnswer) {
    // Bots are processes that this server starts, so one from elsewhere is no bot.
    // The player pool lives from the first gamemode to the game's end, which the game state
    // tells on this thread.
    const bool hasPlayers = game->State() != GameState::BeforeFirstGameMode;
    if (IsBotAddress(link.Address().binaryAddress, game->BoundAddress()) && hasPlayers &&
        game->ConnectedNpcs() < Config().maxNpcs) {
      link.SendConnectionAccepted(AuthState::Bot, StartupValue);
    } else {
      link.Refuse();
    }
    return;
  }
  if (answer == kChallenges[link.ChallengeIndex()].answer) {
    link.SendConnectionAccepted(AuthState::Client, StartupValue);
  } else {
    link.Refuse();
  }
}

void HandlePlayerJoinRpc(RpcInvocation* invocation) {
  const std::optional<Joiner> joiner = MakeJoiner(invocation);
  if (!joiner) return;
  const char* address = joiner->address.c_str();
  MessageReader reader(invocation->payload, invocation->payloadBits);
  // The fields must be read in the order in which they were sent. One test of the reader below
  // covers them all, and none is used before it.
  const auto versionMarker = reader.Read<uint32_t>();
  const auto modByte = reader.Read<uint8_t>();
  const std::string name = reader.ReadText8();
  const auto response = reader.Read<uint32_t>();
  const auto keyLength = reader.Read<uint8_t>();
  if (!reader.Ok()) {
    ServerLogFrom(joiner->sender.binaryAddress, "Invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  if (keyLength == 0) {
    ServerLogFrom(joiner->sender.binaryAddress, "(0) Invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  // A link that was accepted as a bot, or has no record, cannot join as a player.
  const ConnectionRecord* record = joiner->Record();
  if (!record || record->authState != AuthState::Client) {
    ServerLogFrom(joiner->sender.binaryAddress, "(1) Invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  const std::string key = reader.ReadText(keyLength);
  // An old client ends its join with the key.
  std::string version;
  // Fewer than 8 bits left cannot hold even one byte, so they count as no version instead of
  // making the read fail.
  if (reader.Ok() && reader.UnreadBits() >= 8) {
    version = reader.ReadText8(kMaxJoiningVersionLength);
  }
  // Tests the reader again, now for the key and the version.
  if (!reader.Ok() || joiner->slotAddress == UNASSIGNED_PLAYER_ID) {
    ServerLogFrom(joiner->sender.binaryAddress, "Invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  if (version.empty()) version = kUnknownVersion;
  if (joiner->IsSlotTaken()) {
    joiner->KickOldHolder();
    return;
  }

  const auto reject = [&](JoinRejection reason) {
    joiner->Reject(reason, PacketReliability::Unreliable);
  };
  // Must precede Add, which casts the index without a check of its own.
  if (!joiner->net.HasActiveConnection(joiner->sender) || !PlayerPool::IsValidId(joiner->index)) {
    return reject(JoinRejection::NoSlot);
  }
  // XOR with the mask undoes the client's masking. Were the start-up value 0x35 and the mask 0x0F,
  // the client would have to send 0x3A, since 0x3A ^ 0x0F is 0x35.
  if (versionMarker != kPlayerVersionMarker || (response ^ kPlayerResponseMask) != StartupValue) {
    return reject(JoinRejection::WrongVersion);
  }
  if (modByte != joiner->game.world.modByte) return reject(JoinRejection::WrongMod);
  if (IsNameRefused(joiner->game, name, kMaxJoiningPlayerNameLength)) {
    return reject(JoinRejection::BadName);
  }
  // A key that fails here closes the link without a reason. A key of zeros divides evenly, yet its
  // serial "0" has a single digit and is refused as too short.
  const std::optional<std::string> serial = ClientKeySerial(key);
  if (!serial) {
    ServerLogFrom(joiner->sender.binaryAddress, "Invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  joiner->Add(name, &*serial, &version, /*npc=*/false);
}

void HandleNpcJoinRpc(RpcInvocation* invocation) {
  const std::optional<Joiner> joiner = MakeJoiner(invocation);
  if (!joiner) return;
  // A bot's join has the same first four fields as a player's but carries no key and no version.
  MessageReader reader(invocation->payload, invocation->payloadBits);
  const auto versionMarker = reader.Read<uint32_t>();
  const auto modByte = reader.Read<uint8_t>();
  const std::string name = reader.ReadText8();
  const auto response = reader.Read<uint32_t>();
  if (!reader.Ok()) {
    ServerLogFrom(joiner->sender.binaryAddress, "Invalid client connecting from %s",
                  joiner->address.c_str());
    joiner->Close();
    return;
  }
  // Points into the joiner's own string, so it can still be logged after Reject has closed the
  // link.
  const char* address = joiner->addressWithPort.c_str();
  if (joiner->slotAddress == UNASSIGNED_PLAYER_ID) {
    ServerLogFrom(joiner->sender.binaryAddress, "[connection:npc:error] (0) bad player ID (%s)",
                  address);
    return;
  }
  const auto reject = [&](JoinRejection reason) {
    joiner->Reject(reason, PacketReliability::Reliable);
  };
  if (!joiner->net.HasActiveConnection(joiner->sender) || !PlayerPool::IsValidId(joiner->index)) {
    reject(JoinRejection::NoSlot);
    ServerLogFrom(joiner->sender.binaryAddress, "[connection:npc:error] (1) bad player ID (%s)",
                  address);
    return;
  }
  const ConnectionRecord* record = joiner->Record();
  if (!record || record->authState != AuthState::Bot) {
    ServerLogFrom(joiner->sender.binaryAddress,
                  "[connection:npc:error] (2) invalid client connecting from %s", address);
    joiner->Close();
    return;
  }
  if (joiner->IsSlotTaken()) {
    joiner->KickOldHolder();
    return;
  }
  // The limit is tested again because several bots can pass the judge before the first of them is
  // added. With a limit of 2 and one bot connected, two more may pass there; the first to join
  // makes it 2, and the other is refused here.
  if (ConnectedNpcsNow(joiner->game) >= Config().maxNpcs) return reject(JoinRejection::NoSlot);
  if (versionMarker != kBotVersionMarker || (response ^ kBotResponseMask) != StartupValue) {
    return reject(JoinRejection::WrongVersion);
  }
  if (modByte != joiner->game.world.modByte) return reject(JoinRejection::WrongMod);
  if (IsNameRefused(joiner->game, name, kMaxJoiningBotNameLength))
    return reject(JoinRejection::BadName);
  // Null stands for the serial and the version that a bot does not send.
  joiner->Add(name, nullptr, nullptr, /*npc=*/true);
}
