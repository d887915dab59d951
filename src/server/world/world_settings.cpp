/*
 * Puts the world settings back to their defaults, one set of fields when a gamemode starts and
 * another when it ends.
 */
#include "server/world/world_settings.h"

void WorldSettings::ResetForStart() {
  playerMarkerMode = 1;
  showNameTags = true;
  worldHour = kDefaultWorldHour;
  weather = kDefaultWeather;
  chatRadiusLimited = false;
  playerPedAnimations = false;
  chatRadius = kUnlimitedRadius;
  nameTagDrawDistance = kDefaultNameTagDrawDistance;
  interiorEntrancesDisabled = false;
  nameTagLineOfSight = true;
  manualEngineAndLights = false;
  markerRadiusLimited = false;
  markerRadius = kUnlimitedRadius;
}

// Gravity and interiorWeapons go back only here, so a value set before a start outlasts
// ResetForStart.
void WorldSettings::ResetForEnd() {
  worldHour = kDefaultWorldHour;
  interiorWeapons = false;
  weather = kDefaultWeather;
  gravity = kDefaultGravity;
  deathDropAmount = 0;
  reservedSetting = false;
  manualEngineAndLights = false;
}
