#include "natives/gang_zone_natives.h"

#include <cstdint>

#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "server/world/gang_zone_pool.h"

namespace {

// What `GangZoneCreate` gives when it made nothing; 0 is a real id.
constexpr cell kNoZoneResult = -1;

// A zone in use, below 1024.
using Zone = UsedId<GangZonePool, &GameServer::gangZonePool, GangZoneIndex>;

// Nothing tests that the minimum lies below the maximum.
cell GangZoneCreate(float minX, float minY, float maxX, float maxY) {
  GangZonePool* const pool = GamePool(&GameServer::gangZonePool);
  const GangZoneIndex id = pool ? pool->Create(minX, minY, maxX, maxY) : kNoGangZone;
  return id == kNoGangZone ? kNoZoneResult : id;
}

// Hidden for every connected player, whether he saw it or not.
bool GangZoneDestroy(Zone zone) { return zone.pool->Destroy(zone.id); }

bool GangZoneShowForPlayer(const Player& player, Zone zone, uint32_t colour) {
  return zone.pool->ShowForPlayer(player.id, zone.id, colour);
}

bool GangZoneShowForAll(Zone zone, uint32_t colour) {
  return zone.pool->ShowForAll(zone.id, colour);
}

// Sent also to a player who never saw it.
bool GangZoneHideForPlayer(const Player& player, Zone zone) {
  return zone.pool->HideForPlayer(player.id, zone.id);
}

bool GangZoneHideForAll(Zone zone) { return zone.pool->HideForAll(zone.id); }

bool GangZoneFlashForPlayer(const Player& player, Zone zone, uint32_t flashColour) {
  return zone.pool->FlashForPlayer(player.id, zone.id, flashColour);
}

bool GangZoneFlashForAll(Zone zone, uint32_t flashColour) {
  return zone.pool->FlashForAll(zone.id, flashColour);
}

bool GangZoneStopFlashForPlayer(const Player& player, Zone zone) {
  return zone.pool->StopFlashForPlayer(player.id, zone.id);
}

bool GangZoneStopFlashForAll(Zone zone) { return zone.pool->StopFlashForAll(zone.id); }

constexpr ScriptNativeEntry kGangZoneNatives[] = {
    Native<GangZoneCreate, OnFailure<kNoZoneResult>>("GangZoneCreate"),
    Native<GangZoneDestroy>("GangZoneDestroy"),
    Native<GangZoneShowForPlayer>("GangZoneShowForPlayer"),
    Native<GangZoneShowForAll>("GangZoneShowForAll"),
    Native<GangZoneHideForPlayer>("GangZoneHideForPlayer"),
    Native<GangZoneHideForAll>("GangZoneHideForAll"),
    Native<GangZoneFlashForPlayer>("GangZoneFlashForPlayer"),
    Native<GangZoneFlashForAll>("GangZoneFlashForAll"),
    Native<GangZoneStopFlashForPlayer>("GangZoneStopFlashForPlayer"),
    Native<GangZoneStopFlashForAll>("GangZoneStopFlashForAll"),
};

}  // namespace

std::span<const ScriptNativeEntry> GangZoneNatives() { return kGangZoneNatives; }
