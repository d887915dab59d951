// How the things of the world are numbered, and how many of them the game client can hold. A
// capacity counts slots, so every id lies below it; vehicles, objects and menus leave slot 0
// unused.
#pragma once

#include <cstdint>

// A player's number, which is also the slot of his connection. `PlayerID` is his network address.
using PlayerIndex = uint16_t;
using VehicleIndex = uint16_t;
using ObjectIndex = uint16_t;
using ActorIndex = uint16_t;
using TextDrawIndex = uint16_t;
using TextLabelIndex = uint16_t;
using GangZoneIndex = uint16_t;
using MenuIndex = uint8_t;
using PickupIndex = int32_t;

inline constexpr int kPlayerCapacity = 1000;
inline constexpr int kVehicleCapacity = 2000;
inline constexpr int kObjectCapacity = 1000;
inline constexpr int kActorCapacity = 1000;
inline constexpr int kTextDrawCapacity = 2048;
inline constexpr int kPlayerTextDrawCapacity = 256;
inline constexpr int kTextLabelCapacity = 1024;
inline constexpr int kPlayerTextLabelCapacity = 1024;
inline constexpr int kGangZoneCapacity = 1024;
inline constexpr int kMenuCapacity = 128;
inline constexpr int kPickupCapacity = 4096;
inline constexpr int kClassCapacity = 319;

inline constexpr PlayerIndex kNoPlayer = 0xFFFF;
inline constexpr VehicleIndex kNoVehicle = 0xFFFF;
inline constexpr ObjectIndex kNoObject = 0xFFFF;
inline constexpr ActorIndex kNoActor = 0xFFFF;
inline constexpr TextDrawIndex kNoTextDraw = 0xFFFF;
inline constexpr TextLabelIndex kNoTextLabel = 0xFFFF;
inline constexpr GangZoneIndex kNoGangZone = 0xFFFF;
inline constexpr MenuIndex kNoMenu = 0xFF;
inline constexpr PickupIndex kNoPickup = -1;

inline constexpr int kFirstVehicleModel = 400;
inline constexpr int kVehicleModelCount = 212;
