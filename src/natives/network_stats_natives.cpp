/*
 * Answers scripts by going from a slot number to an address, from the address to a connection
 * record, and from there to the counters. `SlotRecord` and `SlotStatistics` take these steps and
 * give null when one fails, which the natives that take a bare slot turn into their own fallback:
 * 0, -1 or a shortened text. The two that take a `Player` leave that case to the binding, and
 * `GetNetworkStats` asks for the totals instead of a slot. No result is kept between calls.
 */
#include "natives/network_stats_natives.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "net/delivery/connection_statistics.h"
#include "net/delivery/statistics_text.h"
#include "net/peer/connection_record.h"

namespace {

constexpr int kStatisticsVerbosity = 1;
// The two lines of a slot, or the server's tick line, and one statistics text after them.
constexpr size_t kStatisticsBufferBytes = 4097;
// `statsToString` is given no buffer size, so the room must be settled here. The longest opening
// lines, with a state of 11 characters, take 45 characters, which fits in the 64 set aside.
static_assert(kStatisticsBufferBytes > kStatisticsTextBytes + 64);

// The address that a slot holds, a closing or closed connection's included: scripts ask about a
// slot before the join and in `OnPlayerDisconnect`. The whole cell is the slot.
PlayerID SlotAddress(GameServer& game, cell slot) { return game.Net().GetPlayerIDOfSlot(slot); }

// The record of the slot's address, or null.
ConnectionRecord* SlotRecord(cell slot) {
  GameServer* const game = TheGame();
  if (!game) return nullptr;
  const PlayerID address = SlotAddress(*game, slot);
  return address == UNASSIGNED_PLAYER_ID ? nullptr : game->Net().GetConnectionRecord(address);
}

// The slot's counters, or null when it has no connection record.
const ConnectionStatistics* SlotStatistics(cell slot) {
  GameServer* const game = TheGame();
  // The record is tested first because `CollectStatistics` answers the unassigned address with the
  // server's totals, as `GetNetworkStats` uses it. Without the test an empty slot would report
  // those as its own.
  if (!game || !SlotRecord(slot)) return nullptr;
  return game->Net().CollectStatistics(SlotAddress(*game, slot));
}

// Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2, and 0 bits give 0. The division is done
// in 64 bits, and only then are the low 32 bits kept.
uint32_t BytesOfBits(uint64_t bits) { return static_cast<uint32_t>((bits + 7) / 8); }

// The slot's address also after the link has left the connected state, as in
// `OnPlayerDisconnect`.
cell GetPlayerIp(const Player& player, StringRef destination, cell size) {
  const PlayerID address = player.Game().Net().GetPlayerIDOfSlot(player.id);
  return destination.Store(address.FormatAddress(/*withPort=*/false), size);
}

int GetPlayerPing(const Player& player) { return player.GetPing(); }

// Unlike `GetPlayerIp`, this needs a connection record and adds the port. Without a record it
// returns 0 and leaves the destination untouched.
cell GetIpPort(cell slot, StringRef destination, cell size) {
  const ConnectionRecord* const record = SlotRecord(slot);
  return record ? destination.Store(record->Address().FormatAddress(/*withPort=*/true), size) : 0;
}

cell ConnectionStatus(cell slot) {
  const ConnectionRecord* const record = SlotRecord(slot);
  // A slot without a record gives -1 here, but state 0 in the text of `GetPlayerNetworkStats`.
  return record ? static_cast<cell>(record->State()) : -1;
}

cell ConnectedTime(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  return statistics ? static_cast<cell>(MsSince(statistics->connectionStartTime, GetClockMs())) : 0;
}

cell MessagesReceived(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  if (!statistics) return 0;
  // Counts whatever arrived, usable or not: 10 good, 2 invalid and 1 duplicate message give 13.
  return static_cast<cell>(statistics->messagesReceived + statistics->invalidMessagesReceived +
                           statistics->duplicateMessagesReceived);
}

cell BytesReceived(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  if (!statistics) return 0;
  // The bits are added before rounding: 4 good and 4 bad bits make 1 byte, where rounding each
  // alone would make 2.
  return static_cast<cell>(BytesOfBits(statistics->bitsReceived + statistics->badBitsReceived));
}

cell MessagesSent(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  if (!statistics) return 0;
  uint32_t sum = 0;
  // The counter is kept as several entries, so the total is their sum. It is unsigned, so an
  // overflow wraps around instead of being undefined.
  for (const uint32_t count : statistics->messagesSent) sum += count;
  return static_cast<cell>(sum);
}

cell BytesSent(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  return statistics ? static_cast<cell>(BytesOfBits(statistics->totalBitsSent)) : 0;
}

cell MessagesRecvPerSecond(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  return statistics ? static_cast<cell>(statistics->messagesPerSecond.lastSecond) : 0;
}

// A link that has sent nothing has lost nothing: 0, never 0 / 0.
float PacketLossPercent(cell slot) {
  const ConnectionStatistics* const statistics = SlotStatistics(slot);
  if (!statistics || statistics->totalBitsSent == 0) return 0.0f;
  // The share is measured in bits, not packets: 50 bits resent out of 1000 sent give 5.0.
  return static_cast<float>(statistics->messageTotalBitsResent) * 100.0f /
         static_cast<float>(statistics->totalBitsSent);
}

// A slot without an address shows only its two 0 lines, never the server's totals as its own.
bool GetPlayerNetworkStats(cell slot, StringRef destination, cell size) {
  std::array<char, kStatisticsBufferBytes> text{};
  const ConnectionRecord* const record = SlotRecord(slot);
  const int length = std::snprintf(
      text.data(), text.size(), "Network Active: %d\nNetwork State: %d\n",
      record && record->IsActive() ? 1 : 0, record ? static_cast<int>(record->State()) : 0);
  // Without a record the counters are not asked for, and the text ends after the two lines above.
  if (const ConnectionStatistics* const statistics = record ? SlotStatistics(slot) : nullptr) {
    // `length` is the offset of the terminator just written, so the statistics overwrite it and
    // both parts form one string.
    statsToString(statistics, text.data() + length, kStatisticsVerbosity);
  }
  destination.Set(text.data(), size);
  return true;
}

bool GetNetworkStats(StringRef destination, cell size) {
  GameServer* const game = TheGame();
  // The unassigned address stands for the whole server here, which is why the slot helpers must
  // not pass it on.
  const ConnectionStatistics* const totals =
      game ? game->Net().CollectStatistics(UNASSIGNED_PLAYER_ID) : nullptr;
  // Fails before the destination is touched, whereas `GetPlayerNetworkStats` writes a text and
  // gives true even for an empty slot.
  if (!totals) return false;
  std::array<char, kStatisticsBufferBytes> text{};
  const int length = std::snprintf(text.data(), text.size(), "Server Ticks: %u\n",
                                   static_cast<unsigned>(game->TickRate()));
  statsToString(totals, text.data() + length, kStatisticsVerbosity);
  destination.Set(text.data(), size);
  return true;
}

int GetServerTickRate() {
  const GameServer* const game = TheGame();
  return game ? game->TickRate() : 0;
}

// Only the natives that take a `Player` name a failure value, since their bodies never run without
// one. Those that take a plain cell accept any number and choose their own answer for an empty
// slot.
constexpr ScriptNativeEntry kNetworkStatsNatives[] = {
    Native<GetPlayerNetworkStats>("GetPlayerNetworkStats"),
    Native<GetNetworkStats>("GetNetworkStats"),
    Native<GetServerTickRate>("GetServerTickRate"),
    Native<ConnectedTime>("NetStats_GetConnectedTime"),
    Native<MessagesReceived>("NetStats_MessagesReceived"),
    Native<BytesReceived>("NetStats_BytesReceived"),
    Native<MessagesSent>("NetStats_MessagesSent"),
    Native<BytesSent>("NetStats_BytesSent"),
    Native<MessagesRecvPerSecond>("NetStats_MessagesRecvPerSecond"),
    Native<PacketLossPercent>("NetStats_PacketLossPercent"),
    Native<ConnectionStatus>("NetStats_ConnectionStatus"),
    Native<GetIpPort>("NetStats_GetIpPort"),
    Native<GetPlayerIp, OnFailure<-1>>("GetPlayerIp"),
    Native<GetPlayerPing, OnFailure<-1>>("GetPlayerPing"),
};

}  // namespace

std::span<const ScriptNativeEntry> NetworkStatsNatives() { return kNetworkStatsNatives; }
