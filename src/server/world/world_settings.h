// The settings of the world that every joining player is sent, and that the scripts change. A
// gamemode start and end put some of them back; each field says when it is reset.
#pragma once

#include <cstdint>

inline constexpr uint8_t kDefaultWorldHour = 12;
inline constexpr uint8_t kDefaultWeather = 1;
inline constexpr float kDefaultGravity = 0.008f;
inline constexpr float kUnlimitedRadius = 10000.0f;
inline constexpr float kDefaultNameTagDrawDistance = 70.0f;

struct WorldSettings {
  // Puts back what a gamemode start resets.
  void ResetForStart();
  // Puts back what a gamemode end resets.
  void ResetForEnd();

  bool lanMode = false;
  int32_t playerMarkerMode = 1;                // Start.
  bool showNameTags = true;                    // Start.
  uint8_t worldHour = kDefaultWorldHour;       // Start and end.
  bool interiorWeapons = false;                // End.
  bool stuntBonus = true;                      // Survives gamemode changes: scripts rely on it.
  bool objectsDefaultCameraCollision = false;  // Survives gamemode changes.
  uint8_t weather = kDefaultWeather;           // Start and end.
  float gravity = kDefaultGravity;             // End.
  int32_t deathDropAmount = 0;                 // End.
  bool reservedSetting = false;                // End; never set, but clients read the bit.
  uint8_t modByte = 1;                         // What a joining client's mod byte must be.
  bool chatRadiusLimited = false;              // Start.
  bool playerPedAnimations = false;            // Start.
  float chatRadius = kUnlimitedRadius;         // Start.
  float nameTagDrawDistance = kDefaultNameTagDrawDistance;  // Start.
  bool interiorEntrancesDisabled = false;                   // Start.
  bool nameTagLineOfSight = true;                           // Start.
  bool manualEngineAndLights = false;                       // Start and end.
  bool markerRadiusLimited = false;                         // Start.
  float markerRadius = kUnlimitedRadius;                    // Start.
  int32_t vehicleFriendlyFire = 0;                          // Survives gamemode changes.
};
