// The connected players of the world: one slot per player id 0..999, the same index that the
// network layer gives the connection. The pool owns each connected slot's `Player` and keeps beside
// it the values that scripts and reports read most. The game makes it when the first gamemode
// starts and keeps it across gamemode changes. Main thread only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/geometry.h"
#include "server/world/player.h"
#include "server/world/query_players.h"

class WorldHost;

inline constexpr size_t kMaxPlayerNameLength = 24;
inline constexpr size_t kMaxSerialLength = 99;
inline constexpr size_t kMaxVersionLength = 23;

class PlayerPool final : public QueryPlayers {
 public:
  explicit PlayerPool(WorldHost& game);
  // Removes every player, as timed out.
  ~PlayerPool();

  PlayerPool(const PlayerPool&) = delete;
  PlayerPool& operator=(const PlayerPool&) = delete;

  // False, with nothing changed, for an id out of range, a connected slot or a text too long; also
  // false when a script removed the newcomer inside `OnPlayerConnect`.
  bool AddPlayer(PlayerIndex id, std::string_view name, const std::string* serial,
                 const std::string* version, bool npc);
  // False for a slot that is not connected, or whose player is already leaving.
  bool RemovePlayer(PlayerIndex id, uint8_t reason);
  void Tick(float seconds);
  void SendServerTickToAll();
  void StreamInForPlayer(PlayerIndex player, PlayerIndex receiver);
  void StreamOutForPlayer(PlayerIndex player, PlayerIndex receiver);
  void SendPlayerListTo(PlayerIndex newcomer);
  // 3 for an invalid or free id, 2 for the same team, else 1.
  int CompareTeams(PlayerIndex first, PlayerIndex second) const;
  float DistanceBetween(PlayerIndex first, PlayerIndex second) const;
  // Inline, since a relay asks it of every recipient. A connected slot always has its record, and
  // that record's position in `positions_`.
  float SquaredDistanceBetween(PlayerIndex first, PlayerIndex second) const {
    if (!IsConnected(first) || !IsConnected(second)) return 0;
    return SquaredDistance(positions_[first], positions_[second]);
  }
  // Letters compared without regard to case.
  bool IsNameInUse(std::string_view name) const;
  void StreamOutVehicleForAll(VehicleIndex vehicle);
  void StreamInVehicleForAll(VehicleIndex vehicle);
  void StreamOutPlayerForAll(PlayerIndex player);
  void StreamOutActorForAll(ActorIndex actor);
  void ResetForGameModeChange();
  void SetVirtualWorld(PlayerIndex id, int32_t world);
  static bool IsValidId(int id) { return id >= 0 && id < kPlayerCapacity; }
  // Connected players that are not bots.
  int GetPlayerCount() const override;
  int GetNpcCount() const override;
  void ForEachListedPlayer(const std::function<void(const Listed&)>& visit) const override;
  bool IsConnectionReady(PlayerIndex id) const;

  // Null for an id out of range or a free slot.
  Player* Get(int id) const { return players_.Get(id); }
  bool IsConnected(int id) const { return IsValidId(id) && connected[id]; }
  // Keeps a player's record alive across script calls; see `EntityPool`.
  std::shared_ptr<Player> Hold(int id) const { return players_.Hold(id); }
  bool Holds(int id, const Player* player) const { return players_.Holds(id, player); }
  bool IsLeaving(int id) const { return IsValidId(id) && leaving_[id]; }
  // The connected players who have `player` streamed in, ids ascending, written to `out`: a relay
  // costs time for these alone.
  std::span<const PlayerIndex> WatchersOf(PlayerIndex player,
                                          std::span<PlayerIndex, kPlayerCapacity> out) const {
    return ChooseWatchers(player, out, [](PlayerIndex) { return true; });
  }
  // The watchers of `player` that `take` accepts, written to `out`; `take` is asked of every
  // watcher once, ids ascending, so that what it draws at random comes in a fixed order.
  template <typename Take>
  std::span<const PlayerIndex> ChooseWatchers(PlayerIndex player,
                                              std::span<PlayerIndex, kPlayerCapacity> out,
                                              Take take) const;
  // Keep `WatchersOf` equal to the receivers' flags. They change nothing for a record that the
  // pool no longer holds under its id: a leaver's flags went with him.
  void NoteStreamedIn(const Player& receiver, int player);
  void NoteStreamedOut(const Player& receiver, int player);
  void NoteStreamsCleared(const Player& receiver);
  // Keep the pool's copies of a held record's position and state in step.
  void NoteMoved(const Player& player);
  void NoteStateChanged(const Player& player);
  // A connected player's `Position` and `State`, read from the copies side by side: the scans that
  // ask them of every other player then touch a few lines, not a thousand records.
  const Vector3& PositionOf(int id) const { return positions_[id]; }
  PlayerState StateOf(int id) const { return states_[id]; }
  // The highest connected id; 0 when nobody is connected.
  int HighestId() const { return highestId; }

  // Read and written by the natives as well.
  std::array<int32_t, kPlayerCapacity> world{};
  std::array<int32_t, kPlayerCapacity> score{};
  std::array<int32_t, kPlayerCapacity> money{};
  std::array<int32_t, kPlayerCapacity> drunkLevel{};
  std::array<uint32_t, kPlayerCapacity> lastScoresReplyMs{};
  std::array<std::string, kPlayerCapacity> serial;
  std::array<std::string, kPlayerCapacity> version;
  std::array<bool, kPlayerCapacity> connected{};
  std::array<std::string, kPlayerCapacity> name;
  std::array<bool, kPlayerCapacity> admin{};
  std::array<bool, kPlayerCapacity> npc{};
  int playerCount = 0;
  int highestId = 0;
  int distinctAddresses = 0;

 private:
  static constexpr size_t kWatcherWords = (kPlayerCapacity + 63) / 64;
  void UpdateHighestId();
  void CountDistinctAddresses();
  // Drops `receiver` from every player's watchers.
  void ForgetWatcher(PlayerIndex receiver);
  // What the world keeps under a leaver's id, which his successor must not inherit: his menu, his
  // place as a vehicle's driver and his per-player objects.
  void ReleaseWorldHolds(PlayerIndex id);
  // Every connected player, held across the visit and each slot tested as the loop reaches it.
  template <typename Visit>
  void ForEachConnected(Visit visit);

  WorldHost& game_;
  EntityPool<Player, kPlayerCapacity> players_;
  std::array<bool, kPlayerCapacity> leaving_{};
  // Who has each id streamed in: by watched id, a bit per receiver, exactly the connected
  // receivers' `streamedPlayers` flags, so that a relay reads this alone and no receiver's record.
  std::array<std::array<uint64_t, kWatcherWords>, kPlayerCapacity> watcherBits_{};
  // Each connected player's `Position`, side by side, so that the distances of a relay's recipients
  // read neither their records nor more than a few lines.
  std::array<Vector3, kPlayerCapacity> positions_{};
  std::array<PlayerState, kPlayerCapacity> states_{};
  float serverTickSeconds_ = 0;
};

template <typename Take>
std::span<const PlayerIndex> PlayerPool::ChooseWatchers(PlayerIndex player,
                                                        std::span<PlayerIndex, kPlayerCapacity> out,
                                                        Take take) const {
  if (!IsValidId(player)) return {};
  size_t count = 0;
  const std::array<uint64_t, kWatcherWords>& bits = watcherBits_[player];
  for (size_t word = 0; word < kWatcherWords; ++word) {
    for (uint64_t left = bits[word]; left != 0; left &= left - 1) {
      const auto receiver = static_cast<PlayerIndex>(word * 64 + std::countr_zero(left));
      if (take(receiver)) out[count++] = receiver;
    }
  }
  return out.first(count);
}
