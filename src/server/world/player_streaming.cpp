// What each player's client holds of the world: the scan that streams players, vehicles, labels,
// pickups and actors in and out by world and distance, the map markers, the checkpoints and the
// teleport hold. Main thread only.
//
// Every stream-in and stream-out that raises an event changes the flag and the count first, so a
// script that destroys the entity inside the event finds it streamed in and streams it out again.
// A scan re-tests each slot as it reaches it, and ends when a script has removed the player.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "protocol/message_ids.h"
#include "server/world/actor_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/place_grid.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"
#include "server/world/world_events.h"

namespace {

// A hold lasts until the client reports a place near its target, or this long.
constexpr NetTime kTeleportHoldMs = 4999;
constexpr NetTime kMarkersIntervalMs = 2500;

// Carriages follow their engine; clients never get them from the scan.
bool IsCarriage(int model) { return model == 569 || model == 570; }

bool IsHidden(PlayerState state) {
  return state == PlayerState::None || state == PlayerState::Spectating;
}

// Truncated toward zero and held to the 16 bits of a marker: a z of 200000 must not wrap.
int16_t MarkerCoordinate(float value) {
  if (std::isnan(value)) return 0;
  const float clamped = std::clamp(std::trunc(value), float{std::numeric_limits<int16_t>::min()},
                                   float{std::numeric_limits<int16_t>::max()});
  return static_cast<int16_t>(clamped);
}

float SquaredStreamDistance(const WorldHost& game) {
  const float distance = game.StreamDistance();
  return distance * distance;
}

// Where a player stands for the others' scans, or nothing when he is a passenger of a vehicle that
// is not there: then he keeps the stream state he has. A pointer rather than a copy: the scan asks
// this of every player, from the pool's copies, and reads his record only when he is a passenger.
const Vector3* StreamingPlace(const PlayerPool& players, int otherId, const Player& other,
                              const VehiclePool& vehicles) {
  if (players.StateOf(otherId) != PlayerState::Passenger) return &players.PositionOf(otherId);
  const Vehicle* vehicle = other.vehicle < kVehicleCapacity ? vehicles.Get(other.vehicle) : nullptr;
  return vehicle ? &vehicle->position : nullptr;
}

// The ids of one kind that a scan has to visit, in ascending order: those that the grid finds
// near the player, and those streamed in, which may have to go. At any other id nothing is wanted
// and nothing is in, so the scan would do nothing there. When the grid cannot bound the question,
// every id is near.
template <int Capacity>
class NearbyIds {
 public:
  explicit NearbyIds(const PlaceGrid<Capacity>& grid) : grid_(grid) {}

  // Marks again only when the grid or the player's place has changed since the last marking: the
  // scripts that a stream event runs may move anything, the player included.
  void Mark(Vector3 from, float squaredReach) {
    if (marked_ && grid_.Version() == version_ && from.x == from_.x && from.y == from_.y) return;
    marked_ = true;
    version_ = grid_.Version();
    from_ = from;
    near_.Clear();
    if (!grid_.MarkNear(from.x, from.y, squaredReach, near_)) near_.Fill();
  }

  int NextOf(const StreamedSet<Capacity>& streamed, int from) const {
    return near_.NextInEither(streamed.in, from);
  }

 private:
  const PlaceGrid<Capacity>& grid_;
  IdBits<Capacity> near_;
  bool marked_ = false;
  uint64_t version_ = 0;
  Vector3 from_;
};

// For the kinds that raise no event: in when wanted, out when not.
template <typename StreamIn, typename StreamOut>
void Apply(bool wanted, bool in, StreamIn streamIn, StreamOut streamOut) {
  if (wanted && !in) streamIn();
  if (!wanted && in) streamOut();
}

}  // namespace

void Player::ApplyNewPosition(Vector3 newPosition, bool force) {
  const std::shared_ptr<Player> self = HoldSelf();
  SetPosition(newPosition);
  const NetTime now = GetClockMs();
  if (teleportHold.on) {
    const bool far = DistanceToPoint(teleportHold.target) > game_.StreamDistance();
    if (MsSince(teleportHold.startMs, now) <= kTeleportHoldMs && far) return;
    teleportHold.on = false;
    RefreshStreaming();
  } else if (force) {
    RefreshStreaming();
  } else if (const auto rateMs = static_cast<NetTime>(std::max(0, game_.StreamRateMs()));
             MsSince(lastStreamingMs, now) > rateMs) {
    RefreshStreaming();
    // Each player keeps his own beat, so that the scans that one long tick held up do not all
    // fall into the same later ticks. One who was silent for a while starts a new beat.
    lastStreamingMs += rateMs;
    if (MsSince(lastStreamingMs, now) > 2 * rateMs) lastStreamingMs = now;
  }
  if (!IsStillInGame()) return;

  if (checkpoint.on) {
    const bool inside = DistanceToPoint(checkpoint.position) < checkpoint.size;
    if (inside != checkpoint.inside) {
      checkpoint.inside = inside;
      RaiseInFilterScriptsThenGameMode(
          game_, inside ? events::OnPlayerEnterCheckpoint : events::OnPlayerLeaveCheckpoint, id);
      if (!IsStillInGame()) return;
    }
  }
  if (raceCheckpoint.on) {
    const bool inside = DistanceToPoint(raceCheckpoint.position) < raceCheckpoint.size;
    if (inside != raceCheckpoint.inside) {
      raceCheckpoint.inside = inside;
      RaiseInFilterScriptsThenGameMode(
          game_, inside ? events::OnPlayerEnterRaceCheckpoint : events::OnPlayerLeaveRaceCheckpoint,
          id);
    }
  }
}

void Player::SetTeleportTarget(Vector3 target) {
  teleportHold = {.on = true, .startMs = GetClockMs(), .target = target};
}

void Player::RefreshStreaming() {
  if (!game_.vehiclePool || !game_.playerPool || !game_.textLabelPool || !game_.pickupPool ||
      !PlayerPool::IsValidId(id)) {
    return;
  }
  const std::shared_ptr<Player> self = HoldSelf();
  const int32_t world = game_.playerPool->world[id];
  const float range = SquaredStreamDistance(game_);

  SendMarkers();

  NearbyIds<kVehicleCapacity> nearVehicles(game_.vehiclePool->Places());
  nearVehicles.Mark(position_, range);
  for (int vehicleId = nearVehicles.NextOf(streamedVehicles, 1);
       vehicleId <= game_.vehiclePool->HighestId();
       vehicleId = nearVehicles.NextOf(streamedVehicles, vehicleId + 1)) {
    const VehiclePool& vehicles = *game_.vehiclePool;
    const Vehicle* record = vehicles.Get(vehicleId);
    const bool there = record && vehicles.world[vehicleId] == world && !IsCarriage(record->model);
    const bool near = there && SquaredDistance2D(record->position.x, record->position.y) <= range;
    const bool in = streamedVehicles.Has(vehicleId);
    const auto vehicleIndex = static_cast<VehicleIndex>(vehicleId);
    // The vehicle he sits in stays with him however far it is.
    if (near && !in) {
      StreamInVehicle(vehicleIndex, false);
    } else if (!near && in && !(there && vehicleIndex == vehicle)) {
      StreamOutVehicle(vehicleIndex);
    } else {
      continue;
    }
    if (!IsStillInGame()) return;
    nearVehicles.Mark(position_, range);
  }

  // A leaver above the highest id is still flagged until this scan drops him.
  for (int otherId = 0; otherId < kPlayerCapacity; ++otherId) {
    const PlayerPool& players = *game_.playerPool;
    const bool in = streamedPlayers.Has(otherId);
    if (otherId == id || (otherId > players.HighestId() && !in)) continue;
    const Player* other = players.IsConnected(otherId) ? players.Get(otherId) : nullptr;
    bool wanted = false;
    if (other && !IsHidden(players.StateOf(otherId)) && players.world[otherId] == world) {
      const Vector3* place = StreamingPlace(players, otherId, *other, *game_.vehiclePool);
      if (!place) continue;
      wanted = SquaredDistance2D(place->x, place->y) <= range;
    }
    const auto otherIndex = static_cast<PlayerIndex>(otherId);
    if (wanted && !in) {
      StreamInPlayer(otherIndex);
    } else if (!wanted && in) {
      StreamOutPlayer(otherIndex);
    } else {
      continue;
    }
    if (!IsStillInGame()) return;
  }

  // Above the slots in use there are only free ids, where a label streamed in has to go.
  const auto nextLabel = [&](int from) {
    return from < game_.textLabelPool->SlotsInUse() ? from : streamedLabels.in.Next(from);
  };
  for (int labelId = nextLabel(0); labelId < kTextLabelCapacity; labelId = nextLabel(labelId + 1)) {
    const TextLabel* record = game_.textLabelPool->Get(labelId);
    const TextLabelEntry* label = record ? &record->Entry() : nullptr;
    bool wanted = false;
    if (label && label->attachedPlayer != kLabelNotAttached) {
      wanted = streamedPlayers.Has(label->attachedPlayer);
    } else if (label && label->attachedVehicle != kLabelNotAttached) {
      wanted = streamedVehicles.Has(label->attachedVehicle);
    } else if (label) {
      wanted = label->virtualWorld == world &&
               SquaredDistanceToPoint(label->position) <= label->drawDistance * label->drawDistance;
    }
    const auto labelIndex = static_cast<TextLabelIndex>(labelId);
    Apply(
        wanted, streamedLabels.Has(labelId), [&] { StreamInTextLabel(labelIndex); },
        [&] { StreamOutTextLabel(labelIndex); });
  }

  // Pickups raise no event, so nothing moves while they are scanned.
  NearbyIds<kPickupCapacity> nearPickups(game_.pickupPool->Places());
  nearPickups.Mark(position_, range);
  for (int pickupId = nearPickups.NextOf(streamedPickups, 0);
       pickupId <= game_.pickupPool->HighestId();
       pickupId = nearPickups.NextOf(streamedPickups, pickupId + 1)) {
    const PickupPool& pickups = *game_.pickupPool;
    bool wanted = false;
    if (pickups.IsUsed(pickupId)) {
      const int32_t pickupWorld = pickups.World(pickupId);
      const Vector3 place = pickups.Record(pickupId).position;
      wanted = (pickupWorld == kAllWorlds || pickupWorld == world) &&
               SquaredDistance2D(place.x, place.y) <= range;
    }
    Apply(
        wanted, streamedPickups.Has(pickupId), [&] { StreamInPickup(pickupId); },
        [&] { StreamOutPickup(pickupId); });
  }

  for (int actorId = 0; game_.actorPool && actorId <= game_.actorPool->HighestId(); ++actorId) {
    const ActorPool& actors = *game_.actorPool;
    const Actor* actor = actors.Get(actorId);
    if (!actor) continue;
    const bool wanted = actors.VirtualWorld(actorId) == world &&
                        SquaredDistance2D(actor->position.x, actor->position.y) <= range;
    const bool in = streamedActors.Has(actorId);
    const auto actorIndex = static_cast<ActorIndex>(actorId);
    if (wanted && !in) {
      StreamInActor(actorIndex);
    } else if (!wanted && in) {
      StreamOutActor(actorIndex);
    } else {
      continue;
    }
    if (!IsStillInGame()) return;
  }
}

void Player::SendMarkers() {
  const PlayerPool* players = game_.playerPool.get();
  if (game_.world.playerMarkerMode != 1 || !players || !PlayerPool::IsValidId(id)) return;
  const NetTime now = GetClockMs();
  if (MsSince(lastMarkersMs, now) <= kMarkersIntervalMs) return;
  lastMarkersMs = now;

  const auto listed = [&](int otherId) {
    return otherId != id && players->IsConnected(otherId) && !players->npc[otherId];
  };
  uint32_t count = 0;
  for (int otherId = 0; otherId <= players->HighestId(); ++otherId) count += listed(otherId);

  net::BitStream packet;
  packet.Write<uint8_t>(ID_MARKER_POSITIONS);
  packet.Write<uint32_t>(count);
  const int32_t world = players->world[id];
  const float radius = game_.world.markerRadius;
  {
    // Up to a thousand records of a few fields each, gathered a register at a time from the pool's
    // copies of the others' states and places.
    net::BitFieldWriter records(packet);
    for (int otherId = 0; otherId <= players->HighestId(); ++otherId) {
      if (!listed(otherId)) continue;
      const Vector3& place = players->PositionOf(otherId);
      records.Write<uint16_t>(static_cast<uint16_t>(otherId));
      const bool shown = players->Get(otherId) && !IsHidden(players->StateOf(otherId)) &&
                         players->world[otherId] == world &&
                         (!game_.world.markerRadiusLimited ||
                          SquaredDistance2D(place.x, place.y) <= radius * radius);
      records.Write(shown);
      if (!shown) continue;
      records.Write<int16_t>(MarkerCoordinate(place.x));
      records.Write<int16_t>(MarkerCoordinate(place.y));
      records.Write<int16_t>(MarkerCoordinate(place.z));
    }
  }
  game_.SendPacketToPlayer(packet, id);
}

void Player::StreamInPlayer(PlayerIndex other) {
  PlayerPool* players = game_.playerPool.get();
  if (!players || !PlayerPool::IsValidId(other) || streamedPlayers.Has(other) ||
      streamedPlayers.count > kMaxStreamedPlayers) {
    return;
  }
  AddStreamedPlayer(other);
  players->StreamInForPlayer(other, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerStreamIn, other, id);
}

void Player::AddStreamedPlayer(PlayerIndex other) { streamedPlayers.Add(other); }

void StreamedPlayerSet::Add(int other) {
  StreamedSet::Add(other);
  if (PlayerPool* players = owner_.Game().playerPool.get()) players->NoteStreamedIn(owner_, other);
}

void StreamedPlayerSet::Remove(int other) {
  StreamedSet::Remove(other);
  if (PlayerPool* players = owner_.Game().playerPool.get()) players->NoteStreamedOut(owner_, other);
}

void StreamedPlayerSet::Clear() {
  StreamedSet::Clear();
  if (PlayerPool* players = owner_.Game().playerPool.get()) players->NoteStreamsCleared(owner_);
}

void Player::AddStreamedVehicle(VehicleIndex vehicleId) {
  streamedVehicles.Add(vehicleId);
  VehiclePool* vehicles = game_.vehiclePool.get();
  if (Vehicle* watched = vehicles ? vehicles->Get(vehicleId) : nullptr) watched->NoteStreamedIn(id);
}

void Player::StreamOutPlayer(PlayerIndex other) {
  PlayerPool* players = game_.playerPool.get();
  if (!players || !streamedPlayers.Has(other)) return;
  streamedPlayers.Remove(other);
  players->StreamOutForPlayer(other, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerStreamOut, other, id);
}

void Player::StreamInVehicle(VehicleIndex vehicleId, bool distanceTest) {
  VehiclePool* vehicles = game_.vehiclePool.get();
  const Vehicle* target = vehicles ? vehicles->Get(vehicleId) : nullptr;
  if (!target || streamedVehicles.Has(vehicleId) || streamedVehicles.count > kMaxStreamedVehicles) {
    return;
  }
  if (distanceTest &&
      SquaredDistance2D(target->position.x, target->position.y) > SquaredStreamDistance(game_)) {
    return;
  }
  AddStreamedVehicle(vehicleId);
  vehicles->StreamInForPlayer(vehicleId, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnVehicleStreamIn, vehicleId, id);
}

void Player::StreamOutVehicle(VehicleIndex vehicleId) {
  if (!streamedVehicles.Has(vehicleId)) return;
  streamedVehicles.Remove(vehicleId);
  if (VehiclePool* vehicles = game_.vehiclePool.get()) vehicles->StreamOutForPlayer(vehicleId, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnVehicleStreamOut, vehicleId, id);
}

// Labels and pickups raise no event. Their primitives test the flag as well as their callers do,
// so that no caller can count one twice.
void Player::StreamInTextLabel(TextLabelIndex label) {
  TextLabelPool* labels = game_.textLabelPool.get();
  if (!labels || label >= kTextLabelCapacity || streamedLabels.Has(label)) return;
  streamedLabels.Add(label);
  labels->StreamInForPlayer(label, id);
}

void Player::StreamOutTextLabel(TextLabelIndex label) {
  TextLabelPool* labels = game_.textLabelPool.get();
  if (!labels || !streamedLabels.Has(label)) return;
  streamedLabels.Remove(label);
  labels->StreamOutForPlayer(label, id);
}

void Player::StreamInPickup(PickupIndex pickup) {
  PickupPool* pickups = game_.pickupPool.get();
  if (!pickups || pickup < 0 || pickup >= kPickupCapacity || streamedPickups.Has(pickup)) return;
  streamedPickups.Add(pickup);
  pickups->StreamInForPlayer(pickup, id);
}

void Player::StreamOutPickup(PickupIndex pickup) {
  PickupPool* pickups = game_.pickupPool.get();
  if (!pickups || !streamedPickups.Has(pickup)) return;
  streamedPickups.Remove(pickup);
  pickups->StreamOutForPlayer(pickup, id);
}

void Player::StreamOutAllPickups() {
  for (int pickup = 0; game_.pickupPool && pickup <= game_.pickupPool->HighestId(); ++pickup) {
    if (streamedPickups.Has(pickup)) StreamOutPickup(pickup);
  }
}

void Player::StreamInActor(ActorIndex actor) {
  ActorPool* actors = game_.actorPool.get();
  if (!actors || actor >= kActorCapacity || streamedActors.Has(actor) ||
      streamedActors.count > kMaxStreamedActors) {
    return;
  }
  streamedActors.Add(actor);
  actors->StreamInForPlayer(actor, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnActorStreamIn, actor, id);
}

void Player::StreamOutActor(ActorIndex actor) {
  ActorPool* actors = game_.actorPool.get();
  if (!actors || !streamedActors.Has(actor)) return;
  streamedActors.Remove(actor);
  actors->StreamOutForPlayer(actor, id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnActorStreamOut, actor, id);
}

void Player::StreamInForPlayer(PlayerIndex receiver) {
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint8_t>(spawnInfo.team);
  message.Write<int32_t>(spawnInfo.skin);
  message.Write(position_);
  message.Write(facingAngle);
  message.Write(colour);
  message.Write(fightingStyle);
  message.Write(skillLevels);
  game_.SendRpcToPlayer(StreamInPlayerRpc, message, receiver, kWorldChannel);
  for (int slot = 0; slot < kAttachedObjectSlots; ++slot) SendAttachedObject(receiver, slot);
}

void Player::SetCheckpoint(Vector3 checkpointPosition, float size) {
  checkpoint.position = checkpointPosition;
  checkpoint.size = size;
  ToggleCheckpoint(true);
}

void Player::ToggleCheckpoint(bool on) {
  checkpoint.inside = false;
  checkpoint.on = on;
  net::BitStream message;
  if (on) {
    message.Write(checkpoint.position);
    message.Write(checkpoint.size);
  }
  game_.SendRpcToPlayer(on ? SetPlayerCheckpointRpc : DisablePlayerCheckpointRpc, message, id,
                        kWorldChannel);
}

void Player::SetRaceCheckpoint(uint8_t type, Vector3 checkpointPosition, Vector3 next, float size) {
  raceCheckpoint.type = type;
  raceCheckpoint.position = checkpointPosition;
  raceCheckpoint.next = next;
  raceCheckpoint.size = size;
  ToggleRaceCheckpoint(true);
}

void Player::ToggleRaceCheckpoint(bool on) {
  raceCheckpoint.inside = false;
  raceCheckpoint.on = on;
  net::BitStream message;
  if (on) {
    message.Write(raceCheckpoint.type);
    message.Write(raceCheckpoint.position);
    message.Write(raceCheckpoint.next);
    message.Write(raceCheckpoint.size);
  }
  game_.SendRpcToPlayer(on ? SetPlayerRaceCheckpointRpc : DisablePlayerRaceCheckpointRpc, message,
                        id, kWorldChannel);
}
